// EMASTER reader, its long-name merge and its -e dump over arbitrary bytes; the dump's output
// stays linear in the image's size.
#include <cstdint>
#include <cstring>

#include "fuzz_target.h"
#include "ms_file/emaster_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    counting_standard_streams();
    if (size > INT32_MAX) return 0;
    const int32_t length = static_cast<int32_t>(size);
    const EmasterFileReader reader(data, length);
    const int count = reader.countRecords();
    FUZZ_CHECK(count >= -1 && count <= 255);
    FUZZ_CHECK(count < 0 || (count + 1) * EmasterFileReader::record_length <= length);
    FUZZ_CHECK(reader.fileNumber(0) == -1 && reader.fileNumber(count + 1) == -1);
    for (int r = 1; r <= count; ++r) {
        const int n = reader.fileNumber(r);
        FUZZ_CHECK(n >= 0 && n <= 255);
        MasterRecord mr{};
        reader.fillMasterRecord(mr, r);
        check_filled_record(mr, r, 'E', 45);
        FUZZ_CHECK(mr.file_number == n);
        check_rendering(mr);

        // An entry as MASTER record r left it: the merge changes only the name and kind.
        MasterRecord merged{};
        merged.record_number = static_cast<uint16_t>(r);
        merged.kind = 'M';
        std::memcpy(merged.c_long_name, "ABC", 4);
        reader.mergeLongName(merged, r);
        FUZZ_CHECK(merged.kind == 'M' || merged.kind == 'E');
        check_filled_record(merged, r, merged.kind, 45);
        FUZZ_CHECK(merged.kind == 'E' || std::strcmp(merged.c_long_name, "ABC") == 0);
        check_rendering(merged);
    }
    MasterRecord outside{};
    reader.fillMasterRecord(outside, count + 1);
    reader.mergeLongName(outside, count + 1);
    reader.fillMasterRecord(outside, 0);
    const MasterRecord empty{};
    FUZZ_CHECK(std::memcmp(&outside, &empty, sizeof outside) == 0);
    check_dump_is_linear(reader, size);
    return 0;
}
