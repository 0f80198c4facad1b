#pragma once
#include <cstdint>

constexpr int MAX_INT32_TEXT = 11;    // "-2147483648"
constexpr int MAX_UINT64_TEXT = 20;   // "18446744073709551615"
constexpr int DATE_TEXT_LENGTH = 10;  // "YYYY-MM-DD"
constexpr int TIME_TEXT_LENGTH = 8;   // "HH:MM:SS"

// Each writer puts its text at out and returns the count written. No terminator; the byte
// after the text is left as it was. The caller provides room for the longest text.

// Canonical decimal: '-' for negative values, no leading zeros, no fill.
int32_t int32_to_dec(char* out, int32_t value);
int32_t uint64_to_dec(char* out, uint64_t value);

// YYYYMMDD as YYYY-MM-DD, fields not validated; values outside 1..99999999 give 0000-00-00.
int32_t date_to_text(char* out, int32_t yyyymmdd);

// HHMMSS as HH:MM:SS, fields not validated; values outside 1..999999 give 00:00:00.
int32_t time_to_text(char* out, int32_t hhmmss);
