/*
 * Decodes MBF singles from bytes and applies the century rule to index date pairs, adding in 64
 * bits so the sums cannot overflow.
 */
#include "ms_file/mbf.h"

#include "ms_file/field_access.h"

float mbf_to_float(const uint8_t* bytes) { return mbf_word_to_float(read_uint32(bytes, 0)); }

void dates_with_century_rule(float first, float last, int32_t* from_date, int32_t* to_date) {
    // Stored 990104 and 950630 give 19990104 after 19950630, so the first date becomes 18990104.
    const int64_t f = truncate_to_int32(first);
    const int32_t from = saturate_to_int32(f + 19000000);
    const int32_t to = date_from_yyymmdd(last);
    *from_date = from > to ? saturate_to_int32(f + 18000000) : from;
    *to_date = to;
}
