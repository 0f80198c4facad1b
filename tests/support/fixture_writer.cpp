/*
 * Builds the bytes of MASTER, EMASTER, XMASTER and price files in memory from lists of securities
 * and rows. In each image record 0 is the header and entry r starts at r times the record length;
 * the put_ functions place the fields, low byte first, and grow the buffer when needed. A value
 * that does not fit is reported with ADD_FAILURE, which does not return, so the image is still
 * completed with a cut or zero value.
 */
#include "support/fixture_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace fx {
namespace {

constexpr size_t MASTER_RECORD = 53;
constexpr size_t EMASTER_RECORD = 192;
constexpr size_t XMASTER_RECORD = 150;

// Only ever grows the image; bytes that are skipped over stay zero.
void reserve(Bytes& image, size_t end) {
    if (image.size() < end) image.resize(end, 0);
}

int popcount(uint8_t value) {
    int n = 0;
    for (int bit = 0; bit < 8; ++bit) n += (value >> bit) & 1;
    return n;
}

// A bit set given explicitly wins; 0 means derive it from the period and the field count.
uint8_t security_bitset(const Security& s) {
    return s.bitset != 0 ? s.bitset : master_bitset(s.period, s.fields);
}

// YYYYMMDD as the stored YYYMMDD number; 0 stays 0.
double yyymmdd(int32_t yyyymmdd_value) {
    // 20240102 becomes 1240102 and 19991231 becomes 991231. The smaller number also fits a float's
    // 24-bit significand exactly, which full dates above 16777216 need not.
    return yyyymmdd_value == 0 ? 0.0 : static_cast<double>(yyyymmdd_value) - 19000000.0;
}

// After the failure the low byte is still returned, so 256 is stored as 0.
uint8_t byte_of(int value, const char* what) {
    if (value < 0 || value > 255) ADD_FAILURE() << what << " " << value << " does not fit a byte";
    return static_cast<uint8_t>(value);
}

uint16_t u16_of(int value, const char* what) {
    if (value < 0 || value > 65535)
        ADD_FAILURE() << what << " " << value << " does not fit 16 bits";
    return static_cast<uint16_t>(value);
}

}  // namespace

// Goes through an IEEE single and rearranges its bits: exponent in the top byte, then the sign,
// then the 23 mantissa bits. 10.0 is 1.25 * 2^3, with IEEE exponent 130 and mantissa 0x200000, and
// gives 0x84200000.
uint32_t mbf_bits(double value) {
    // MBF holds 1.m * 2^(e-129) for e = 1..255, so magnitudes from 2^-128 up to below 2^127.
    if (std::isnan(value) || std::fabs(value) >= 0x1p127) {
        ADD_FAILURE() << "MBF cannot hold " << value;
        return 0;
    }
    const float single = static_cast<float>(value);
    // Also catches negative zero and doubles too small for a float; in MBF an exponent byte of 0
    // means zero.
    if (single == 0.0f) return 0;
    uint32_t ieee;
    std::memcpy(&ieee, &single, sizeof ieee);
    const uint32_t sign = ieee >> 31;
    const uint32_t exponent = (ieee >> 23) & 0xFF;
    const uint32_t mantissa = ieee & 0x7FFFFF;
    // A subnormal has no implied 1, so moving the exponent by two would give a different number.
    if (exponent == 0) {
        ADD_FAILURE() << "subnormal " << value << ": write its MBF bytes with put_u32";
        return 0;
    }
    // IEEE's bias is 127 with the point after the implied 1; MBF's is 129: two more.
    return ((exponent + 2) << 24) | (sign << 23) | mantissa;
}

void put_u8(Bytes& image, size_t offset, uint8_t value) {
    reserve(image, offset + 1);
    image[offset] = value;
}

void put_u16(Bytes& image, size_t offset, uint16_t value) {
    reserve(image, offset + 2);
    image[offset] = static_cast<uint8_t>(value & 0xFF);
    image[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// 0x84200000 is stored as 00 00 20 84, so an MBF number's exponent is its last byte.
void put_u32(Bytes& image, size_t offset, uint32_t value) {
    reserve(image, offset + 4);
    for (size_t i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void put_i32(Bytes& image, size_t offset, int32_t value) {
    put_u32(image, offset, static_cast<uint32_t>(value));
}

// Stores the IEEE bits unchanged, unlike put_mbf; the two encodings are not interchangeable.
void put_f32(Bytes& image, size_t offset, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put_u32(image, offset, bits);
}

void put_mbf(Bytes& image, size_t offset, double value) { put_u32(image, offset, mbf_bits(value)); }

// Fills exactly width bytes: longer text is cut after the failure, and text of full width gets no
// terminator.
void put_text(Bytes& image, size_t offset, const std::string& text, size_t width, uint8_t pad) {
    if (text.size() > width) ADD_FAILURE() << "'" << text << "' is wider than " << width;
    reserve(image, offset + width);
    for (size_t i = 0; i < width; ++i) {
        image[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : pad;
    }
}

// Sets one bit per field from bit 0 up, so 4 gives 0x0F and 7 gives 0x7F. For period 'I' one of
// the fields is bit 7 instead: 6 gives 0x9F and 8 gives 0xFF. Counts above 8 are treated as 8.
uint8_t master_bitset(char period, int fields) {
    if (fields <= 0) return 0;
    if (fields > 8) fields = 8;
    uint8_t bits = 0;
    if (period == 'I') {
        for (int i = 0; i < fields - 1; ++i) bits = static_cast<uint8_t>(bits | (1u << i));
        return static_cast<uint8_t>(bits | 0x80);
    }
    for (int i = 0; i < fields; ++i) bits = static_cast<uint8_t>(bits | (1u << i));
    return bits;
}

Bytes master_image(const std::vector<Security>& securities) {
    const size_t count = securities.size();
    Bytes image((count + 1) * MASTER_RECORD, 0);
    put_u8(image, 0, byte_of(static_cast<int>(count), "MASTER record count"));
    // An empty list stores 1 here although its count is 0.
    put_u8(image, 2, byte_of(count == 0 ? 1 : static_cast<int>(count), "MASTER maxRec"));
    for (size_t r = 1; r <= count; ++r) {
        const Security& s = securities[r - 1];
        const size_t at = r * MASTER_RECORD;
        put_u8(image, at + 0, byte_of(s.file_number, "MASTER file number"));
        put_u16(image, at + 1, 101);
        // Four bytes per field, the layout price_image uses: 7 fields give 28. This image takes
        // only s.fields into account, not s.bitset.
        put_u8(image, at + 3, static_cast<uint8_t>(4 * s.fields));
        put_u8(image, at + 4, static_cast<uint8_t>(s.fields));
        put_text(image, at + 7, s.name, 16);
        put_mbf(image, at + 25, yyymmdd(s.from_date));
        put_mbf(image, at + 29, yyymmdd(s.to_date));
        put_u8(image, at + 33, static_cast<uint8_t>(s.period));
        put_u16(image, at + 34, u16_of(s.time_frame, "time frame"));
        put_text(image, at + 36, s.symbol, 14);
        put_u8(image, at + 50, ' ');
        put_u8(image, at + 51, ' ');
    }
    return image;
}

Bytes emaster_image(const std::vector<Security>& securities) {
    const size_t count = securities.size();
    Bytes image((count + 1) * EMASTER_RECORD, 0);
    put_u8(image, 0, byte_of(static_cast<int>(count), "EMASTER record count"));
    put_u8(image, 2, byte_of(count == 0 ? 1 : static_cast<int>(count), "EMASTER maxRec"));
    for (size_t r = 1; r <= count; ++r) {
        const Security& s = securities[r - 1];
        const size_t at = r * EMASTER_RECORD;
        const uint8_t bitset = security_bitset(s);
        put_u8(image, at + 2, byte_of(s.file_number, "EMASTER file number"));
        // With an explicit bit set the count comes from its bits, so that this byte and the next
        // agree even if s.fields differs.
        put_u8(image, at + 6, static_cast<uint8_t>(s.bitset != 0 ? popcount(bitset) : s.fields));
        put_u8(image, at + 7, bitset);
        put_u8(image, at + 9, ' ');
        put_text(image, at + 11, s.symbol, 14, 0);
        put_text(image, at + 32, s.name, 16, 0);
        put_u8(image, at + 60, static_cast<uint8_t>(s.period));
        put_u16(image, at + 62, u16_of(s.time_frame, "time frame"));
        // Dates are IEEE floats in this file, where MASTER holds them as MBF.
        put_f32(image, at + 64, static_cast<float>(yyymmdd(s.from_date)));
        put_f32(image, at + 68, static_cast<float>(s.first_time));
        put_f32(image, at + 72, static_cast<float>(yyymmdd(s.to_date)));
        put_f32(image, at + 76, static_cast<float>(s.last_time));
        // A second copy of the first date, as a whole YYYYMMDD integer; an unset date becomes
        // 19000101 here, not 0.
        put_i32(image, at + 126, s.from_date != 0 ? s.from_date : 19000101);
        // A missing long name is stored as 45 spaces, while a given one is padded with zeros.
        if (s.long_name.empty()) {
            put_text(image, at + 139, "", 45, ' ');
        } else {
            put_text(image, at + 139, s.long_name, 45, 0);
        }
    }
    return image;
}

Bytes xmaster_image(const std::vector<Security>& securities) {
    const size_t count = securities.size();
    Bytes image((count + 1) * XMASTER_RECORD, 0);
    put_u8(image, 0, 0x5D);
    put_u8(image, 1, 0xFE);
    put_u8(image, 2, 'X');
    put_u8(image, 3, 'M');
    const uint16_t n = u16_of(static_cast<int>(count), "XMASTER record count");
    put_u16(image, 10, n);
    put_u16(image, 14, n);
    // One more than the count, so 65535 securities pass the check above but fail here.
    put_u16(image, 18, u16_of(static_cast<int>(count) + 1, "XMASTER offset 18"));
    for (size_t r = 1; r <= count; ++r) {
        const Security& s = securities[r - 1];
        const size_t at = r * XMASTER_RECORD;
        put_u8(image, at + 0, 0x01);
        put_text(image, at + 1, s.symbol, 14, 0);
        put_text(image, at + 16, s.name, 45, 0);
        put_u8(image, at + 62, static_cast<uint8_t>(s.period));
        put_u16(image, at + 63, u16_of(s.time_frame, "time frame"));
        // Two bytes wide, so file numbers above 255, which the other two master images reject, fit
        // here.
        put_u16(image, at + 65, u16_of(s.file_number, "XMASTER file number"));
        put_u8(image, at + 70, security_bitset(s));
        // Stored as plain YYYYMMDD integers, without the shift by 19000000.
        put_i32(image, at + 108, s.from_date);
        put_i32(image, at + 116, s.to_date);
    }
    return image;
}

Bytes price_image(uint8_t bitset, const std::vector<Row>& rows) {
    const int fields = popcount(bitset);
    const size_t record = 4 * static_cast<size_t>(fields);
    // Bit set 0 has records of no length, but the header still needs four bytes to hold the count
    // at offset 2.
    Bytes image(record == 0 ? 4 : record, 0);
    // The count includes the header record: three rows store 4.
    put_u16(image, 2, u16_of(static_cast<int>(rows.size()) + 1, "price record count"));
    if (record == 0) {
        if (!rows.empty()) ADD_FAILURE() << "bit set 0 holds no fields";
        return image;
    }
    image.reserve(record * (rows.size() + 1));
    for (const Row& row : rows) {
        // The failure does not end the loop: missing values stay zero and surplus ones are
        // dropped.
        if (row.size() != static_cast<size_t>(fields)) {
            ADD_FAILURE() << "row of " << row.size() << " values for " << fields << " fields";
        }
        const size_t at = image.size();
        image.resize(at + record, 0);
        for (size_t i = 0; i < row.size() && i < static_cast<size_t>(fields); ++i) {
            // The date is always the first field when present.
            const double value =
                (i == 0 && (bitset & 0x01)) ? yyymmdd(static_cast<int32_t>(row[i])) : row[i];
            put_mbf(image, at + 4 * i, value);
        }
    }
    return image;
}

}  // namespace fx
