#pragma once
#include <cstdint>

#include "ms_file/master_record.h"

// Reader of an XMASTER image: 150-byte records, record 0 the header, F256.MWD and above.
// Borrows the image; never reads outside it.
class XmasterFileReader {
public:
    static constexpr int32_t record_length = 150;

    XmasterFileReader(const uint8_t* image, int32_t length);

    // Number of records (0 allowed), or -1 when the image is shorter than its header
    // announces.
    int countRecords() const;
    // Data-file number named by record r (1..countRecords()); -1 for any other r.
    int fileNumber(int r) const;
    // Fills every field but file_name from record r; dates are taken as stored. Any r
    // outside 1..countRecords() leaves mr unchanged.
    void fillMasterRecord(MasterRecord& mr, int r) const;
    // The -x dump to standard output; rule breaks are warnings on standard error. Always true.
    bool dump() const;

private:
    // Writes record r's dump line, then a warning per broken rule.
    void checkRecord(int r) const;

    const uint8_t* image;
    int32_t length;
};
