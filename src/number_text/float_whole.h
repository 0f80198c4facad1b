#pragma once
#include <cstdint>

// The whole number float_to_dec_whole writes for value, as an integer: rounded to nearest,
// ties to even. A negative value that rounds to zero gives 0 (the text keeps its '-').
// False for magnitudes of 2^63 and above, NaN and the infinities: their text is either
// beyond int64 or the writer's fixed 4294967295, which is no rounding of the value.
bool float_to_whole_int64(float value, int64_t* whole);
