#pragma once
#include <cstdint>
#include <cstring>

// Decodes the MBF single held in the little-endian word x. Exponent byte 0 gives +0.0;
// exponent bytes 1 and 2 (below 2^-126) give the correctly rounded subnormal, sign kept;
// the result is always finite.
inline float mbf_word_to_float(uint32_t x) {
    const uint32_t exponent = x >> 24;
    // MBF's bias is two more than IEEE's; MBF's sign sits at bit 23, IEEE's at bit 31.
    const uint32_t sign_and_mantissa = ((x & 0x800000u) << 8) | (x & 0x7FFFFFu);
    float value;
    if (exponent >= 3) {
        const uint32_t bits = sign_and_mantissa | ((exponent - 2) << 23);
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    if (exponent == 0) return 0.0f;
    // Build the value four times larger (a normal single), then scale: the multiply
    // rounds to the nearest subnormal.
    const uint32_t bits = sign_and_mantissa | (exponent << 23);
    std::memcpy(&value, &bits, sizeof value);
    return value * 0.25f;
}

// Decodes the 4-byte little-endian Microsoft Binary Format single at bytes. Exponent byte 0
// gives +0.0; the result is always finite.
float mbf_to_float(const uint8_t* bytes);

// Truncates toward zero, saturating to the int32 range; NaN gives 0. Defined for every value.
inline int32_t truncate_to_int32(float value) {
    if (value != value) return 0;
    // 2^31 is exact as a single; every single below it in magnitude truncates into range.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Saturates a 64-bit value to the int32 range.
inline int32_t saturate_to_int32(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// A stored YYYMMDD date (year - 1900) already decoded to a single, as YYYYMMDD: truncated,
// plus 19000000, saturating. Zero gives 19000000.
inline int32_t date_from_yyymmdd(float value) {
    return saturate_to_int32(static_cast<int64_t>(truncate_to_int32(value)) + 19000000);
}

// First/last date pair of an index record as YYYYMMDD: when the first date comes out after
// the last, it is taken one century earlier. The last date is never changed.
void dates_with_century_rule(float first, float last, int32_t* from_date, int32_t* to_date);
