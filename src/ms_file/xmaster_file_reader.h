#pragma once
#include <cstdint>

#include "ms_file/master_record.h"

// Reader of an XMASTER image: 150-byte records, record 0 the header, F256.MWD and above.
// Borrows the image; never reads outside it.
class XmasterFileReader {
public:
    static constexpr int32_t record_length = 150;

    XmasterFileReader(const uint8_t* image, int32_t length);

    int countRecords() const;
    int fileNumber(int r) const;
    void fillMasterRecord(MasterRecord& mr, int r) const;
    bool dump() const;

private:
    const uint8_t* image;
    int32_t length;
};
