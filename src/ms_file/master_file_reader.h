#pragma once
#include <cstdint>

#include "ms_file/master_record.h"

// Field bit set of a MASTER record from its field count (byte 4, read signed, taken as
// 0..8) and periodicity: low n bits, or for 'I' the low n - 1 bits and time; 0 when n is 0.
uint8_t master_field_bitset(int field_count, char periodicity);

// Reader of a MASTER image: 53-byte records, record 0 the header, F1..F255.DAT.
// Borrows the image; never reads outside it.
class MasterFileReader {
public:
    static constexpr int32_t record_length = 53;

    MasterFileReader(const uint8_t* image, int32_t length);

    // Number of records, or -1 when the image is shorter than its header announces.
    int countRecords() const;
    // Data-file number named by record r (1..countRecords()); -1 for any other r.
    int fileNumber(int r) const;
    // Fills every field but file_name from record r (1..countRecords()); any other r
    // leaves mr unchanged.
    void fillMasterRecord(MasterRecord& mr, int r) const;
    // The -m dump to standard output; rule breaks are warnings on standard error. Always true.
    bool dump() const;

private:
    // Writes record r's dump line, then a warning per broken rule.
    void checkRecord(int r) const;

    const uint8_t* image;
    int32_t length;
};
