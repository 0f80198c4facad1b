#include "number_text/int_text.h"

#include <cstring>

#include "number_text/digit_groups.h"

int32_t int32_to_dec(char* out, int32_t value) {
    char* p = out;
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        *p++ = '-';
        // Negated in unsigned arithmetic, so INT32_MIN gives 2147483648.
        magnitude = 0u - magnitude;
    }
    return static_cast<int32_t>(put_uint32(p, magnitude) - out);
}

int32_t uint64_to_dec(char* out, uint64_t value) {
    // Groups come off the right with 64-bit divisions only while the quotient needs 64 bits;
    // the rest is the 32-bit writer. A 20-digit value takes three such divisions.
    if (value <= UINT32_MAX) {
        return static_cast<int32_t>(put_uint32(out, static_cast<uint32_t>(value)) - out);
    }
    const uint64_t q1 = value / 10000;
    const auto g1 = static_cast<uint32_t>(value - q1 * 10000);
    char* p = out;
    if (q1 <= UINT32_MAX) {
        p = put_uint32(p, static_cast<uint32_t>(q1));
    } else {
        const uint64_t q2 = q1 / 10000;
        const auto g2 = static_cast<uint32_t>(q1 - q2 * 10000);
        if (q2 <= UINT32_MAX) {
            p = put_uint32(p, static_cast<uint32_t>(q2));
        } else {
            // q2 < 2^64 / 10^8, so q3 < 2^32.
            const uint64_t q3 = q2 / 10000;
            p = put_uint32(p, static_cast<uint32_t>(q3));
            p = put_group(p, static_cast<uint32_t>(q2 - q3 * 10000));
        }
        p = put_group(p, g2);
    }
    return static_cast<int32_t>(put_group(p, g1) - out);
}

int32_t date_to_text(char* out, int32_t yyyymmdd) {
    if (yyyymmdd < 1 || yyyymmdd > 99999999) {
        std::memcpy(out, "0000-00-00", DATE_TEXT_LENGTH);
        return DATE_TEXT_LENGTH;
    }
    // Year and YYYYMM as two independent quotients keep the dependency chains short.
    const auto v = static_cast<uint32_t>(yyyymmdd);
    const uint32_t year = v / 10000;
    const uint32_t year_month = v / 100;
    put_group(out, year);
    out[4] = '-';
    put_pair(out + 5, year_month - year * 100);
    out[7] = '-';
    put_pair(out + 8, v - year_month * 100);
    return DATE_TEXT_LENGTH;
}

int32_t time_to_text(char* out, int32_t hhmmss) {
    if (hhmmss < 1 || hhmmss > 999999) {
        std::memcpy(out, "00:00:00", TIME_TEXT_LENGTH);
        return TIME_TEXT_LENGTH;
    }
    // Halves HHM and MSS, three digits each.
    const auto v = static_cast<uint32_t>(hhmmss);
    const uint32_t high = v / 1000;
    const uint32_t low = v - high * 1000;
    const uint32_t h1 = (high * 5243) >> 19;
    const uint32_t hm = high - h1 * 100;
    const uint32_t m2 = (low * 5243) >> 19;
    const uint32_t ss = low - m2 * 100;
    const uint32_t h2 = (hm * 6554) >> 16;
    out[0] = static_cast<char>('0' + h1);
    out[1] = static_cast<char>('0' + h2);
    out[2] = ':';
    out[3] = static_cast<char>('0' + (hm - h2 * 10));
    out[4] = static_cast<char>('0' + m2);
    out[5] = ':';
    put_pair(out + 6, ss);
    return TIME_TEXT_LENGTH;
}
