#pragma once
#include <cstdint>

constexpr int MAX_FIXED_TEXT = 27;  // sign, 20 integer digits, point, five decimals
constexpr int MAX_WHOLE_TEXT = 21;  // sign, 20 digits

// A number writer puts the text of value at out followed by a NUL and returns the count
// before the NUL. Both writers are exact (correctly rounded, ties to even) and use
// integer arithmetic only.
using NumberWriter = int32_t (*)(char* out, float value);

// Fixed point with exactly five decimals.
int32_t float_to_dec_fixed(char* out, float value);

// Rounded to a whole number.
int32_t float_to_dec_whole(char* out, float value);
