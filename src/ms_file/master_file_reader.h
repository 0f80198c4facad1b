#pragma once
#include <cstdint>

#include "ms_file/master_record.h"

// Reader of a MASTER image: 53-byte records, record 0 the header, F1..F255.DAT.
// Borrows the image; never reads outside it.
class MasterFileReader {
public:
    static constexpr int32_t record_length = 53;

    MasterFileReader(const uint8_t* image, int32_t length);

    // Number of records, or -1 when the image is shorter than its header announces.
    int countRecords() const;
    // Data-file number named by record r (1..countRecords()).
    int fileNumber(int r) const;
    // Fills every field but file_name from record r (1..countRecords()).
    void fillMasterRecord(MasterRecord& mr, int r) const;
    // The -m dump to standard output; rule breaks are warnings on standard error. Always true.
    bool dump() const;

private:
    const uint8_t* image;
    int32_t length;
};
