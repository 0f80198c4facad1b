#pragma once
#include <cstdint>

#include "ms_file/master_record.h"

// Reader of an XMASTER image: 150-byte records, record 0 the header, F256.MWD and above.
// Borrows the image, or the header and a window of records of a file read in parts; never
// reads outside what it borrows.
class XmasterFileReader {
public:
    static constexpr int32_t record_length = 150;

    // Over the whole image.
    XmasterFileReader(const uint8_t* image, int32_t length);
    // Over a file of length bytes read in parts: header holds its first bytes (a whole
    // record when length allows), window holds records first..first + count - 1 (first >= 1,
    // count >= 0, every record whole).
    XmasterFileReader(const uint8_t* header, int32_t length, const uint8_t* window, int first,
                      int count);

    // Number of records (0 allowed), or -1 when the length is shorter than the header
    // announces. Taken from the header and the length alone, whatever the window holds.
    int countRecords() const;
    // Data-file number named by record r (1..countRecords(), inside the window); -1 for any
    // other r.
    int fileNumber(int r) const;
    // Fills every field but file_name from record r; dates are taken as stored. Any r
    // outside 1..countRecords() or outside the window leaves mr unchanged.
    void fillMasterRecord(MasterRecord& mr, int r) const;
    // The -x dump of a whole image to standard output; rule breaks are warnings on standard
    // error. Always true.
    bool dump() const;

private:
    // Record r when it is one of the file's records and lies in the window; else null.
    const uint8_t* record(int r) const;
    // Writes record r's dump line, then a warning per broken rule.
    void checkRecord(int r) const;

    const uint8_t* header;
    int32_t length;
    const uint8_t* window;
    int first_record;    // record number of the window's first record
    int window_records;  // records the window holds
};
