#pragma once
#include <cstdint>
#include <cstring>

// The whole number float_to_dec_whole writes for value, as an integer: rounded to nearest,
// ties to even. A negative value that rounds to zero gives 0 (the text keeps its '-').
// False for magnitudes of 2^63 and above, NaN and the infinities: their text is either
// beyond int64 or the writer's fixed 4294967295, which is no rounding of the value.
inline bool float_to_whole_int64(float value, int64_t* whole) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t biased = (bits >> 23) & 0xFF;
    // Below 0.5 everything rounds to zero; from 2^63 on nothing fits.
    if (biased <= 125) {
        *whole = 0;
        return true;
    }
    if (biased >= 190) return false;

    const uint64_t m = (bits & 0x7FFFFF) | 0x800000;
    const int e = static_cast<int>(biased) - 127;
    uint64_t magnitude;
    if (e >= 23) {
        magnitude = m << (e - 23);
    } else {
        // The shifted-out bits as a 24-bit fraction h: 2^23 is exactly one half.
        magnitude = m >> (23 - e);
        const uint64_t h = (m << (e + 1)) & 0xFFFFFF;
        magnitude += static_cast<uint64_t>(h > 0x800000) |
                     (static_cast<uint64_t>(h == 0x800000) & magnitude);
    }
    const int64_t signed_magnitude = static_cast<int64_t>(magnitude);
    *whole = (bits >> 31) != 0 ? -signed_magnitude : signed_magnitude;
    return true;
}
