#pragma once
#include <cstdint>

#include "ms_file/master_record.h"

// Reader of an EMASTER image: 192-byte records, record 0 the header, F1..F255.DAT.
// Borrows the image; never reads outside it.
class EmasterFileReader {
public:
    static constexpr int32_t record_length = 192;

    EmasterFileReader(const uint8_t* image, int32_t length);

    // Number of records, or -1 when the image is shorter than its header announces.
    int countRecords() const;
    // Data-file number named by record r (1..countRecords()); -1 for any other r.
    int fileNumber(int r) const;
    // Fills every field but file_name from record r; any r outside 1..countRecords()
    // leaves mr unchanged, here and in mergeLongName.
    void fillMasterRecord(MasterRecord& mr, int r) const;
    // Takes the long name of record r into an entry that MASTER record r filled; a blank
    // long name leaves the entry unchanged.
    void mergeLongName(MasterRecord& mr, int r) const;
    // The -e dump to standard output; rule breaks are warnings on standard error. Always true.
    bool dump() const;

private:
    // Writes record r's dump line, then a warning per broken rule.
    void checkRecord(int r) const;

    const uint8_t* image;
    int32_t length;
};
