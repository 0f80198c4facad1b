/*
 * Decodes an XMASTER index, held whole or as a header plus a window of records, into MasterRecord
 * values or a checked text dump. The record count comes from the header and the file length, while
 * record bytes come from the window; record() joins the two and gives null unless r satisfies
 * both. fileNumber() and fillMasterRecord() turn that null into -1 or an untouched result. dump()
 * needs the whole-image form, since it visits each record of the file.
 */
#include "ms_file/xmaster_file_reader.h"

#include <cassert>
#include <cstdio>

#include "ms_file/dump_text.h"
#include "ms_file/field_access.h"

namespace {

const char* const SUBJECT = "XMASTER";

}  // namespace

// The whole image is treated as a window that starts at record 0, so record r lies at r * 150; the
// header at index 0 stays out of reach because record() rejects r below 1. window_records is
// computed from the member length, which must stay declared before it. A null image gives length 0
// and an empty window.
XmasterFileReader::XmasterFileReader(const uint8_t* image_bytes, int32_t image_length)
    : header(image_bytes),
      length(image_bytes != nullptr ? image_length : 0),
      window(image_bytes),
      first_record(0),
      window_records(length / record_length) {}

// A null header makes the count -1, while a null window only leaves no record reachable and
// countRecords() still works.
XmasterFileReader::XmasterFileReader(const uint8_t* header_bytes, int32_t file_length,
                                     const uint8_t* window_bytes, int first, int count)
    : header(header_bytes),
      length(header_bytes != nullptr ? file_length : 0),
      window(window_bytes),
      first_record(first),
      window_records(window_bytes != nullptr ? count : 0) {
    // Starting at 1 or above also keeps first_record 0 as the mark of a whole image, which dump()
    // asserts.
    assert(first >= 1 && count >= 0);
}

int XmasterFileReader::countRecords() const {
    // Guards the read of the count at bytes 10-11 as well as rejecting an image without a full
    // header record.
    if (length < record_length) return -1;
    const int c = read_uint16(header, 10);
    // (65535 + 1) * 150 still fits an int32.
    return length >= (c + 1) * record_length ? c : -1;
}

const uint8_t* XmasterFileReader::record(int r) const {
    // The count test comes from the file and the other two from the window. With 100 records from
    // 201 on, r = 300 gives offset 99 and passes, while 301 gives 100 and is refused. Testing r <
    // first_record first keeps the offset from going negative.
    if (r < 1 || r > countRecords() || r < first_record || r - first_record >= window_records) {
        return nullptr;
    }
    return window + (r - first_record) * record_length;
}

int XmasterFileReader::fileNumber(int r) const {
    const uint8_t* const rec = record(r);
    return rec != nullptr ? read_uint16(rec, 65) : -1;
}

void XmasterFileReader::fillMasterRecord(MasterRecord& mr, int r) const {
    const uint8_t* const rec = record(r);
    if (rec == nullptr) return;
    mr.record_number = static_cast<uint16_t>(r);
    mr.kind = 'X';
    mr.file_number = read_uint16(rec, 65);
    // The bit set is stored as such in this format, so unlike a MASTER record nothing is derived
    // from a field count.
    mr.field_bitset = rec[70];
    mr.barsize = static_cast<char>(rec[62]);
    copy_trimmed(mr.c_symbol, rec + 1, 14);
    // 45 characters fill the 46-byte destination up to its terminator, so a wider stored name
    // would need a larger field in MasterRecord.
    copy_trimmed(mr.c_long_name, rec + 16, 45);
    // Dates are 32-bit integers here, not MBF singles, and no century rule is applied even when
    // the first is after the last.
    mr.from_date = read_int32(rec, 108);
    mr.to_date = read_int32(rec, 116);
}

bool XmasterFileReader::dump() const {
    assert(first_record == 0);  // a window would leave records out
    // The header line and its rules read bytes 0-21; a shorter image has no header to show.
    // A longer one that still misses a record gets its header line and the size warning.
    if (length < 22) {
        warn_header(SUBJECT, "file shorter than its header fields");
        return true;
    }
    warn_size_rule(SUBJECT, length, record_length, countRecords());
    const int count = read_uint16(header, 10);
    const int count_again = read_uint16(header, 14);
    const int above_count = read_uint16(header, 18);
    // Only 22 bytes are assured at this point, so an image below 150 bytes limits the text to its
    // own length.
    const std::string text = raw_text(header, length < record_length ? length : record_length, 22);
    std::printf("XMASTER:\t%d\t%d\t%d\t'%s'\n", count, count_again, above_count, text.c_str());
    // Every signature byte and every zero byte is a rule of its own: one warning each.
    const auto byte_rule = [this](int offset, unsigned value, const char* rule) {
        if (header[offset] != value) warn_header(SUBJECT, rule);
    };
    byte_rule(0, 0x5D, "signature byte 0 is not 5D");
    byte_rule(1, 0xFE, "signature byte 1 is not FE");
    byte_rule(2, 'X', "signature byte 2 is not 'X'");
    byte_rule(3, 'M', "signature byte 3 is not 'M'");
    byte_rule(12, 0, "byte 12 is not 0");
    byte_rule(13, 0, "byte 13 is not 0");
    if (count_again != count) warn_header(SUBJECT, "repeated record count differs");
    byte_rule(16, 0, "byte 16 is not 0");
    byte_rule(17, 0, "byte 17 is not 0");
    // Equality is a break too: with 12 records, 12 at offset 18 is reported and 13 is not.
    if (above_count <= count) warn_header(SUBJECT, "offset 18 is not above the record count");
    byte_rule(20, 0, "byte 20 is not 0");
    byte_rule(21, 0, "byte 21 is not 0");
    // A count of -1 skips the loop, so a truncated image yields its header line and warnings but
    // no records.
    for (int r = 1; r <= countRecords(); ++r) checkRecord(r);
    return true;
}

void XmasterFileReader::checkRecord(int r) const {
    // Used without a null test, which holds because dump() passes 1..countRecords() on a whole
    // image: a count of 3 requires 600 bytes, so the window holds 4 records and r = 3 is inside
    // it.
    const uint8_t* const rec = record(r);
    const int file_number = read_uint16(rec, 65);
    const char period = static_cast<char>(rec[62]);
    const std::string symbol = raw_text(rec, record_length, 1);
    const std::string name = raw_text(rec, record_length, 16);
    // Four stored integers are shown, but only those at 108 and 116 reach a MasterRecord, as its
    // from and to dates.
    std::printf("F%4d.mwd\t%c\t%d\t%d\t%d\t%d\t%d\t'%s'\t'%s'\n", file_number, period, rec[70],
                read_int32(rec, 80), read_int32(rec, 104), read_int32(rec, 108),
                read_int32(rec, 116), symbol.c_str(), name.c_str());

    if (readChar(rec, 0) != 0x01) warn_record(SUBJECT, r, "record marker is not 1");
    if (rec[15] != 0) warn_record(SUBJECT, r, "byte 15 is not 0");
    if (rec[61] != 0) warn_record(SUBJECT, r, "byte 61 is not 0");
    if (period != 'D' && period != 'I') warn_record(SUBJECT, r, "periodicity is not D or I");
    const int time_frame = read_uint16(rec, 63);
    // 0 is accepted with either periodicity; any other value needs 'I' and a limit of 60, so 5
    // with 'D' is reported.
    if (time_frame != 0 && (period != 'I' || time_frame > 60)) {
        warn_record(SUBJECT, r, "time frame is not 0, or 1..60 for I");
    }
    // Numbers up to 255 are the range of the MASTER index and its .DAT files.
    if (file_number <= 255) warn_record(SUBJECT, r, "file number is not above 255");
    if (!all_zero(rec, 67, 69)) warn_record(SUBJECT, r, "bytes 67-69 are not 0");
    if (!all_zero(rec, 71, 79)) warn_record(SUBJECT, r, "bytes 71-79 are not 0");
    if (!all_zero(rec, 87, 103)) warn_record(SUBJECT, r, "bytes 87-103 are not 0");
    if (!all_zero(rec, 112, 115)) warn_record(SUBJECT, r, "bytes 112-115 are not 0");
    // The zero checks step around the stored values. Bytes 84-86 and 120-123 are neither printed
    // nor checked, so unusual content there goes unreported.
    if (!all_zero(rec, 124, 149)) warn_record(SUBJECT, r, "bytes 124-149 are not 0");
}
