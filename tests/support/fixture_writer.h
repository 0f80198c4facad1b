#pragma once
// Builds MetaStock index and price-file images for tests. Encodes every field with its own
// small code (the MBF encoder is not the decoder run backwards), so a symmetric bug cannot
// hide. Images are well-formed unless a test breaks them afterwards with the byte helpers.
// A value the format cannot hold (text wider than its field, a number outside MBF range)
// is reported as a test failure.
#include <cstdint>
#include <string>
#include <vector>

namespace fx {

using Bytes = std::vector<uint8_t>;

// MBF single of value (rounded to the nearest single first); 0 gives four zero bytes.
uint32_t mbf_bits(double value);

// Byte helpers: little-endian; an image shorter than offset + width grows with zero bytes.
void put_u8(Bytes& image, size_t offset, uint8_t value);
void put_u16(Bytes& image, size_t offset, uint16_t value);
void put_u32(Bytes& image, size_t offset, uint32_t value);  // raw bit patterns
void put_i32(Bytes& image, size_t offset, int32_t value);
void put_f32(Bytes& image, size_t offset, float value);  // IEEE single
void put_mbf(Bytes& image, size_t offset, double value);
void put_text(Bytes& image, size_t offset, const std::string& text, size_t width,
              uint8_t pad = ' ');

// One security as the index files describe it.
struct Security {
    int file_number = 1;
    std::string symbol{};
    std::string name{};  // MASTER short name (16 bytes), XMASTER name (45)
    char period = 'D';
    int fields = 7;         // MASTER field count; EMASTER byte 6 when bitset is 0
    uint8_t bitset = 0;     // EMASTER / XMASTER bit set; 0 = derived from period and fields
    int32_t from_date = 0;  // YYYYMMDD; 0 stores zero
    int32_t to_date = 0;
    std::string long_name{};  // EMASTER long name (45 of its 52 bytes); empty = blanks
    int32_t first_time = 0;   // EMASTER times (HHMMSS), for intraday securities
    int32_t last_time = 0;
    int time_frame = 0;  // intrTimeFrame of all three formats
};

// The bit set a MASTER record implies: low `fields` bits for 'D', low fields-1 plus 0x80
// for 'I' (0 when fields is 0).
uint8_t master_bitset(char period, int fields);

// Text padding: MASTER fields are blank-padded; EMASTER and XMASTER fields are NUL-padded
// (an empty EMASTER long name is 45 blanks). Header value/text fields are zero.
Bytes master_image(const std::vector<Security>& securities);
Bytes emaster_image(const std::vector<Security>& securities);
Bytes xmaster_image(const std::vector<Security>& securities);

// One price record: values in the file's field order (date, time, open, high, low, close,
// volume, openint, as present in the bit set). Dates are YYYYMMDD and stored as YYYMMDD;
// a date of 0 stores zero.
using Row = std::vector<double>;

// Header record (count = rows + 1 at offset 2) followed by the rows. Bit set 0 gives a
// lone 4-byte header.
Bytes price_image(uint8_t bitset, const std::vector<Row>& rows);

}  // namespace fx
