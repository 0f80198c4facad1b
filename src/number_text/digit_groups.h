#pragma once
#include <cstdint>

// Digit writers shared by the integer and float writers: left to right, straight into the
// output. Every quotient by 10 or 100 is a multiply and shift on a value below 10000.

// Two digits of x < 100, a leading zero included.
inline char* put_pair(char* p, uint32_t x) {
    // x * 6554 >> 16 == x / 10 for x <= 16388.
    const uint32_t tens = (x * 6554) >> 16;
    p[0] = static_cast<char>('0' + tens);
    p[1] = static_cast<char>('0' + (x - tens * 10));
    return p + 2;
}

// Four digits of g < 10000, zeros included.
inline char* put_group(char* p, uint32_t g) {
    // g * 5243 >> 19 == g / 100 for g <= 43698.
    const uint32_t hundreds = (g * 5243) >> 19;
    put_pair(p, hundreds);
    return put_pair(p + 2, g - hundreds * 100);
}

// The leading group g <= 9999 with as many digits as it has. Tested shortest first: for
// lengths spread evenly, a chain mispredicts less often than a balanced tree.
inline char* put_lead(char* p, uint32_t g) {
    if (g < 10) {
        *p = static_cast<char>('0' + g);
        return p + 1;
    }
    if (g < 100) return put_pair(p, g);
    if (g < 1000) {
        const uint32_t hundreds = (g * 5243) >> 19;
        *p = static_cast<char>('0' + hundreds);
        return put_pair(p + 1, g - hundreds * 100);
    }
    return put_group(p, g);
}

// Canonical decimal of v: the leading group, then up to two full groups.
inline char* put_uint32(char* p, uint32_t v) {
    if (v <= 9999) return put_lead(p, v);
    const uint32_t q = v / 10000;
    const uint32_t low = v - q * 10000;
    if (q <= 9999) {
        p = put_lead(p, q);
    } else {
        // q <= 429496, so its leading group is at most 42.
        const uint32_t lead = q / 10000;
        p = put_lead(p, lead);
        p = put_group(p, q - lead * 10000);
    }
    return put_group(p, low);
}
