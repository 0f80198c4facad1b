/*
 * Decodes an in-memory MASTER index image, either into MasterRecord values or as a text dump with
 * rule checks. Record r starts at byte r * 53 and record 0 is the header, so the public accessors
 * first bound r by countRecords(), which takes the count from byte 0 and confirms that the length
 * covers that many records plus the header. checkRecord() makes no such test and relies on dump()
 * to pass it 1..countRecords(). Nothing changes after construction.
 */
#include "ms_file/master_file_reader.h"

#include <cstdio>

#include "ms_file/dump_text.h"
#include "ms_file/field_access.h"
#include "ms_file/mbf.h"

namespace {

const char* const SUBJECT = "MASTER";

}  // namespace

uint8_t master_field_bitset(int field_count, char periodicity) {
    // A count outside 0..8 would shift out of range; 0 or below gives the unusable set 0.
    const int n = field_count < 0 ? 0 : (field_count > 8 ? 8 : field_count);
    if (n == 0) return 0;
    // Time takes one of the n places, so the number of set bits stays n: 7 fields give 0x3F | 0x80
    // = 0xBF for 'I' and 0x7F otherwise.
    if (periodicity == 'I') return static_cast<uint8_t>(((1u << (n - 1)) - 1) | FIELD_TIME);
    return static_cast<uint8_t>((1u << n) - 1);
}

// A null image gets length 0, so countRecords() returns -1 and the accessors stop before they
// touch the pointer.
MasterFileReader::MasterFileReader(const uint8_t* image_bytes, int32_t image_length)
    : image(image_bytes), length(image_bytes != nullptr ? image_length : 0) {}

int MasterFileReader::countRecords() const {
    if (length < record_length) return -1;
    const int c = image[0];
    // The extra 1 is the header: a count of 3 needs 4 * 53 = 212 bytes. Surplus bytes are
    // accepted. A result of -1 makes the test r > countRecords() reject every r from 1 up.
    return length >= (c + 1) * record_length ? c : -1;
}

int MasterFileReader::fileNumber(int r) const {
    if (r < 1 || r > countRecords()) return -1;
    return image[r * record_length];
}

void MasterFileReader::fillMasterRecord(MasterRecord& mr, int r) const {
    if (r < 1 || r > countRecords()) return;
    const uint8_t* rec = image + r * record_length;
    mr.record_number = static_cast<uint16_t>(r);
    mr.kind = 'M';
    mr.file_number = rec[0];
    mr.barsize = static_cast<char>(rec[33]);
    // The record holds a field count rather than a bit set, so the set is derived; a count byte
    // that reads as negative ends up as 0.
    mr.field_bitset = master_field_bitset(readChar(rec, 4), mr.barsize);
    // The stored widths, 14 and 16, are smaller than the 15- and 46-byte destinations, which
    // leaves room for a terminator.
    copy_trimmed(mr.c_symbol, rec + 36, 14);
    copy_trimmed(mr.c_long_name, rec + 7, 16);
    dates_with_century_rule(mbf_to_float(rec + 25), mbf_to_float(rec + 29), &mr.from_date,
                            &mr.to_date);
}

bool MasterFileReader::dump() const {
    // The header line below reads up to byte 52, the last of record 0, so a shorter image has to
    // stop here.
    if (length < record_length) {
        warn_header(SUBJECT, "file shorter than one record");
        return true;
    }
    warn_size_rule(SUBJECT, length, record_length, countRecords());
    const int count = image[0];
    const int max_rec = image[2];
    std::printf("MASTER:\t%d\t%d\t%X\n", count, max_rec, read_uint32(image, 49));
    warn_count_header_rules(SUBJECT, image);
    // When the image is too short for its announced count, countRecords() is -1 and no record is
    // visited; the header line is still printed.
    for (int r = 1; r <= countRecords(); ++r) checkRecord(r);
    return true;
}

void MasterFileReader::checkRecord(int r) const {
    const uint8_t* rec = image + r * record_length;
    const int data_length = readChar(rec, 3);
    const int fields = readChar(rec, 4);
    const float first = mbf_to_float(rec + 25);
    const float last = mbf_to_float(rec + 29);
    const std::string symbol = raw_text(rec, record_length, 36);
    const std::string name = raw_text(rec, record_length, 7);
    std::printf("F%4d.dat\t%d\t%d\t%d\t%d\t'%s'\t'%s'\n", rec[0], data_length, fields,
                date_from_yyymmdd(first), date_from_yyymmdd(last), symbol.c_str(), name.c_str());

    const char period = static_cast<char>(rec[33]);
    const int time_frame = read_uint16(rec, 34);
    if (rec[0] == 0) warn_record(SUBJECT, r, "file number is 0");
    if (read_uint16(rec, 1) != 101) warn_record(SUBJECT, r, "format number is not 101");
    if (data_length != 4 * fields) warn_record(SUBJECT, r, "record length is not 4 x fields");
    if (fields < 5 || fields > 8) warn_record(SUBJECT, r, "field count is not 5..8");
    // For 0..8 the derived set has exactly that many bits, so this fires only when the count was
    // clamped: 9 fields give 8 bits.
    if (count_bits(master_field_bitset(fields, period)) != fields) {
        warn_record(SUBJECT, r, "field bit set does not match the field count");
    }
    if (rec[5] != 0) warn_record(SUBJECT, r, "byte 5 is not 0");
    if (rec[6] != 0) warn_record(SUBJECT, r, "byte 6 is not 0");
    if (read_uint16(rec, 23) != 0) warn_record(SUBJECT, r, "bytes 23-24 are not 0");
    // Compares the stored dates before any century correction, so a record whose first date
    // fillMasterRecord() would move back a century is reported here.
    if (truncate_to_int32(first) > truncate_to_int32(last)) {
        warn_record(SUBJECT, r, "first date after last date");
    }
    if (period != 'D' && period != 'I') warn_record(SUBJECT, r, "periodicity is not D or I");
    // 0 passes with either periodicity; 60 passes with 'I' but not with 'D', and 61 fails with
    // both.
    if (time_frame != 0 && (period != 'I' || time_frame > 60)) {
        warn_record(SUBJECT, r, "time frame is not 0, or 1..60 for I");
    }
    if (rec[50] != ' ' && rec[50] != 0) warn_record(SUBJECT, r, "byte 50 is not blank or NUL");
    if (rec[51] != ' ' && rec[51] != '*' && rec[51] != 0) {
        warn_record(SUBJECT, r, "flag is not blank, '*' or NUL");
    }
    if (rec[52] != 0) warn_record(SUBJECT, r, "byte 52 is not 0");
}
