#pragma once
#include <cstdint>

// numpy's NaT: the one int64 that datetime64 and timedelta64 read as "not a time".
constexpr int64_t NAT = INT64_MIN;

// Nanoseconds since 1970-01-01 of the proleptic Gregorian day YYYYMMDD plus seconds, or NAT
// when yyyymmdd is no calendar date or the instant lies outside datetime64[ns]
// (1677-09-21 to 2262-04-11).
int64_t date_to_ns(int32_t yyyymmdd, int64_t seconds);

// Nanoseconds of the time of day HHMMSS, or NAT when it is none (hours 0..23, minutes and
// seconds 0..59).
int64_t time_to_ns(int32_t hhmmss);
