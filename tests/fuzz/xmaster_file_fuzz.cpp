// XMASTER reader and its -x dump over arbitrary bytes; the dump's output
// stays linear in the image's size.
#include <cstdint>
#include <cstring>

#include "fuzz_target.h"
#include "ms_file/xmaster_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    counting_standard_streams();
    if (size > INT32_MAX) return 0;
    const int32_t length = static_cast<int32_t>(size);
    const XmasterFileReader reader(data, length);
    const int count = reader.countRecords();
    FUZZ_CHECK(count >= -1 && count <= 65535);
    // Record 0 takes up room as well, hence count + 1: two records need three record lengths of
    // input. A count of -1 claims nothing about the length.
    FUZZ_CHECK(count < 0 || int64_t{count + 1} * XmasterFileReader::record_length <= length);
    // With a count of -1 both probes ask for record 0.
    FUZZ_CHECK(reader.fileNumber(0) == -1 && reader.fileNumber(count + 1) == -1);
    for (int r = 1; r <= count; ++r) {
        const int n = reader.fileNumber(r);
        FUZZ_CHECK(n >= 0 && n <= 65535);
        MasterRecord mr{};
        reader.fillMasterRecord(mr, r);
        check_filled_record(mr, r, 'X', 45);
        FUZZ_CHECK(mr.file_number == n);
        check_rendering(mr);
    }
    // Numbers just outside 1..count must leave the record as it was, so after both calls it still
    // matches a fresh one byte for byte.
    MasterRecord outside{};
    reader.fillMasterRecord(outside, count + 1);
    reader.fillMasterRecord(outside, 0);
    const MasterRecord empty{};
    FUZZ_CHECK(std::memcmp(&outside, &empty, sizeof outside) == 0);
    check_dump_is_linear(reader, size);
    return 0;
}
