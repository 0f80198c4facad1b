#pragma once
#include <cstdint>

// Decodes the 4-byte little-endian Microsoft Binary Format single at bytes. Exponent byte 0
// gives +0.0; the result is always finite.
float mbf_to_float(const uint8_t* bytes);

// Truncates toward zero, saturating to the int32 range; NaN gives 0. Defined for every value.
int32_t truncate_to_int32(float value);

// A stored YYYMMDD date (year - 1900) already decoded to a single, as YYYYMMDD: truncated,
// plus 19000000, saturating. Zero gives 19000000.
int32_t date_from_yyymmdd(float value);

// First/last date pair of an index record as YYYYMMDD: when the first date comes out after
// the last, it is taken one century earlier. The last date is never changed.
void dates_with_century_rule(float first, float last, int32_t* from_date, int32_t* to_date);
