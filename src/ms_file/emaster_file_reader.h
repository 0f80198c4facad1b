#pragma once
#include <cstdint>

#include "ms_file/master_record.h"

// Reader of an EMASTER image: 192-byte records, record 0 the header, F1..F255.DAT.
// Borrows the image; never reads outside it.
class EmasterFileReader {
public:
    static constexpr int32_t record_length = 192;

    EmasterFileReader(const uint8_t* image, int32_t length);

    int countRecords() const;
    int fileNumber(int r) const;
    void fillMasterRecord(MasterRecord& mr, int r) const;
    // Takes the long name of record r into an entry that MASTER record r filled; a blank
    // long name leaves the entry unchanged.
    void mergeLongName(MasterRecord& mr, int r) const;
    bool dump() const;

private:
    const uint8_t* image;
    int32_t length;
};
