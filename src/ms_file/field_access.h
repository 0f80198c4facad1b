#pragma once
#include <cstdint>
#include <cstring>

// Field readers over a record of a file image. All numbers are little-endian; offsets need
// no alignment. No bounds checks: callers pass offsets inside a record that lies wholly
// within the image.

inline int8_t readChar(const uint8_t* record, int offset) {
    return static_cast<int8_t>(record[offset]);
}

inline uint8_t readUnsignedChar(const uint8_t* record, int offset) { return record[offset]; }

inline uint16_t read_uint16(const uint8_t* record, int offset) {
    return static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8));
}

inline uint32_t read_uint32(const uint8_t* record, int offset) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // One unaligned load; the byte-wise form below is not always merged into one.
    uint32_t value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
#else
    return static_cast<uint32_t>(record[offset]) |
           (static_cast<uint32_t>(record[offset + 1]) << 8) |
           (static_cast<uint32_t>(record[offset + 2]) << 16) |
           (static_cast<uint32_t>(record[offset + 3]) << 24);
#endif
}

inline int32_t read_int32(const uint8_t* record, int offset) {
    return static_cast<int32_t>(read_uint32(record, offset));
}

inline float read_float32(const uint8_t* record, int offset) {
    const uint32_t bits = read_uint32(record, offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Number of 1-bits of a byte value, 0..8.
int count_bits(uint8_t value);

// Copies a fixed-width text field of `width` bytes: stops before the first NUL, drops
// trailing blanks (0x20 only), and terminates. destination has room for width + 1 bytes.
void copy_trimmed(char* destination, const uint8_t* source, int width);
