#include "number_text/float_text.h"

#include <cstring>

#include "number_text/digit_groups.h"
#include "number_text/int_text.h"

namespace {

uint32_t bits_of(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Copies the literal text with its NUL and returns the end of the text.
template <size_t N>
char* put_text(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N);
    return p + (N - 1);
}

// The fifth decimal at last has just been raised past '9': carries leftwards through the
// nines and over the point; when every integer digit was 9, a 1 goes in front of them and the
// text grows by one. Returns the end of the text.
char* carry(char* digits, char* last) {
    *last = '0';
    for (char* q = last; q != digits;) {
        --q;
        if (*q == '.') continue;
        if (*q != '9') {
            ++*q;
            return last + 1;
        }
        *q = '0';
    }
    std::memmove(digits + 1, digits, static_cast<size_t>(last + 2 - digits));
    *digits = '1';
    return last + 2;
}

}  // namespace

int32_t float_to_dec_fixed(char* out, float value) {
    const uint32_t bits = bits_of(value);
    char* p = out;
    if (bits >> 31) *p++ = '-';
    const uint32_t biased = (bits >> 23) & 0xFF;
    // Below 2^-36 a value is far under half of the fifth decimal.
    if (biased <= 90) return static_cast<int32_t>(put_text(p, "0.00000") - out);
    if (biased >= 191) return static_cast<int32_t>(put_text(p, "4294967295.00000") - out);

    const uint64_t m = (bits & 0x7FFFFF) | 0x800000;
    const int e = static_cast<int>(biased) - 127;
    if (e >= 23) {
        // Below 2^32 the integer part needs no 64-bit division.
        if (e >= 32) {
            p += uint64_to_dec(p, m << (e - 23));
        } else {
            p = put_uint32(p, static_cast<uint32_t>(m << (e - 23)));
        }
        return static_cast<int32_t>(put_text(p, ".00000") - out);
    }

    // k fraction bits, 1 to 59: ten times a fraction below 2^k stays below 2^63. From k = 24
    // on (e < 0) the shift leaves no integer part and the mask keeps all of m.
    const auto k = static_cast<unsigned>(23 - e);
    const uint64_t mask = (uint64_t{1} << k) - 1;
    const auto integer = static_cast<uint32_t>(m >> k);
    uint64_t f = m & mask;
    if (f == 0) {
        p = put_uint32(p, integer);
        return static_cast<int32_t>(put_text(p, ".00000") - out);
    }

    char* const digits = p;
    p = put_uint32(p, integer);
    p[0] = '.';
    for (int i = 1; i <= 5; ++i) {
        f *= 10;
        p[i] = static_cast<char>('0' + (f >> k));
        f &= mask;
    }
    f *= 10;
    const auto sixth = static_cast<uint32_t>(f >> k);
    f &= mask;
    p[6] = '\0';

    // Half to even: after a sixth digit of 5 or more, a zero remainder means exactly 5, the
    // tie; '0' is even, so a digit's parity is its character's. (sixth + 3) >> 3 is 1 for 5 to
    // 9: no branch on what is a coin toss for real prices.
    const uint32_t half_or_more = (sixth + 3) >> 3;
    const uint32_t above_or_odd = static_cast<uint32_t>(f != 0) | (static_cast<uint32_t>(p[5]) & 1);
    p[5] = static_cast<char>(static_cast<uint32_t>(p[5]) + (half_or_more & above_or_odd));
    if (p[5] > '9') return static_cast<int32_t>(carry(digits, p + 5) - out);
    return static_cast<int32_t>(p + 6 - out);
}

int32_t float_to_dec_whole(char* out, float value) {
    const uint32_t bits = bits_of(value);
    char* p = out;
    if (bits >> 31) *p++ = '-';
    const uint32_t biased = (bits >> 23) & 0xFF;
    // Below 0.5 everything rounds to zero.
    if (biased <= 125) return static_cast<int32_t>(put_text(p, "0") - out);
    if (biased >= 191) return static_cast<int32_t>(put_text(p, "4294967295") - out);

    const uint32_t m = (bits & 0x7FFFFF) | 0x800000;
    const int e = static_cast<int>(biased) - 127;
    if (e >= 32) {
        p += uint64_to_dec(p, uint64_t{m} << (e - 23));
    } else if (e >= 23) {
        p = put_uint32(p, m << (e - 23));
    } else {
        // The shifted-out bits as a 24-bit fraction h: 2^23 is exactly one half.
        uint32_t whole = m >> (23 - e);
        const uint32_t h = (m << (e + 1)) & 0xFFFFFF;
        whole +=
            static_cast<uint32_t>(h > 0x800000) | (static_cast<uint32_t>(h == 0x800000) & whole);
        p = put_uint32(p, whole);
    }
    *p = '\0';
    return static_cast<int32_t>(p - out);
}
