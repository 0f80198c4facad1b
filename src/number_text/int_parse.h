#pragma once
#include <cstdint>

// Reads text as strtoll with base 0 (leading blanks, sign, 0x and 0 prefixes) and clamps the
// value to the int32 range. True when the whole text was read; an empty text reads as 0.
// Whatever long's width, the result is the same.
bool parse_int32(const char* text, int32_t* value);
