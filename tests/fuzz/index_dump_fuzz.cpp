// The -m, -e and -x dumps over large images grown from a small input, so that the fuzzer
// reaches record counts in the thousands at a few bytes of input; the output must stay
// linear in the image's size.
//
// Input: format (bits 0-1: 0 MASTER, 1 EMASTER, 2 and 3 XMASTER; bit 2: store the record
// count in the header), record count (uint16, little-endian), bytes beyond the last whole
// record, then a pattern repeated to fill the image (0xFF when empty).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_target.h"
#include "ms_file/emaster_file_reader.h"
#include "ms_file/master_file_reader.h"
#include "ms_file/xmaster_file_reader.h"

namespace {

// 3,495 XMASTER records: a run past the record's end would write gigabytes at that size.
constexpr size_t MAX_IMAGE = 512 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    counting_standard_streams();
    if (size < 4) return 0;
    const int format = data[0] & 3;
    const bool store_count = (data[0] & 4) != 0;
    const size_t count = static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8;
    const size_t record_length = format == 0   ? MasterFileReader::record_length
                                 : format == 1 ? EmasterFileReader::record_length
                                               : XmasterFileReader::record_length;
    const size_t length =
        std::min(MAX_IMAGE, (count + 1) * record_length + data[3] % record_length);

    std::vector<uint8_t> image(length);
    const uint8_t* const pattern = data + 4;
    const size_t pattern_length = size - 4;
    for (size_t i = 0; i < length; ++i) {
        image[i] = pattern_length == 0 ? 0xFF : pattern[i % pattern_length];
    }
    if (store_count && format < 2) {
        image[0] = static_cast<uint8_t>(count);
    } else if (store_count && length >= 12) {
        image[10] = static_cast<uint8_t>(count);
        image[11] = static_cast<uint8_t>(count >> 8);
    }

    const int32_t image_length = static_cast<int32_t>(length);
    if (format == 0) {
        check_dump_is_linear(MasterFileReader(image.data(), image_length), length);
    } else if (format == 1) {
        check_dump_is_linear(EmasterFileReader(image.data(), image_length), length);
    } else {
        check_dump_is_linear(XmasterFileReader(image.data(), image_length), length);
    }
    return 0;
}
