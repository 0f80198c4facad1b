#include "ms_file/mbf.h"

#include "ms_file/field_access.h"

float mbf_to_float(const uint8_t* bytes) { return mbf_word_to_float(read_uint32(bytes, 0)); }

int32_t truncate_to_int32(float value) {
    if (value != value) return 0;
    // 2^31 is exact as a single; every single below it in magnitude truncates into range.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t date_from_yyymmdd(float value) {
    return saturate_to_int32(static_cast<int64_t>(truncate_to_int32(value)) + 19000000);
}

void dates_with_century_rule(float first, float last, int32_t* from_date, int32_t* to_date) {
    const int64_t f = truncate_to_int32(first);
    const int32_t from = saturate_to_int32(f + 19000000);
    const int32_t to = date_from_yyymmdd(last);
    *from_date = from > to ? saturate_to_int32(f + 18000000) : from;
    *to_date = to;
}
