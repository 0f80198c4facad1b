/*
 * Reads EMASTER records out of a borrowed image, either to fill or complete a MasterRecord or to
 * print a checked dump. countRecords is the gate for the rest: the record accessors compare r with
 * it, and the dump loops up to it. Its -1 for a short image therefore turns away each r and leaves
 * the dump without record lines. Field offsets are relative to the start of the record, found at r
 * * record_length.
 */
#include "ms_file/emaster_file_reader.h"

#include <cstdio>
#include <cstring>

#include "ms_file/dump_text.h"
#include "ms_file/field_access.h"
#include "ms_file/mbf.h"

namespace {

const char* const SUBJECT = "EMASTER";

constexpr int SHORT_NAME = 32;
constexpr int LONG_NAME = 139;

}  // namespace

// A null image gets length 0 whatever the caller passed, so countRecords returns -1 and no byte is
// read. The image must outlive the reader.
EmasterFileReader::EmasterFileReader(const uint8_t* image_bytes, int32_t image_length)
    : image(image_bytes), length(image_bytes != nullptr ? image_length : 0) {}

int EmasterFileReader::countRecords() const {
    if (length < record_length) return -1;
    const int c = image[0];
    // Room is needed for the header as well: a count of 2 requires 3 * 192 = 576 bytes. Extra
    // bytes at the end are accepted here and left to the dump to report.
    return length >= (c + 1) * record_length ? c : -1;
}

int EmasterFileReader::fileNumber(int r) const {
    if (r < 1 || r > countRecords()) return -1;
    return image[r * record_length + 2];
}

// Text widths match the record layout: 14 bytes from 11, 16 from 32 and 45 from 139. copy_trimmed
// adds a terminator, so c_long_name needs at least 46 bytes.
void EmasterFileReader::fillMasterRecord(MasterRecord& mr, int r) const {
    if (r < 1 || r > countRecords()) return;
    const uint8_t* rec = image + r * record_length;
    mr.record_number = static_cast<uint16_t>(r);
    mr.kind = 'E';
    mr.file_number = rec[2];
    mr.field_bitset = rec[7];
    mr.barsize = static_cast<char>(rec[60]);
    copy_trimmed(mr.c_symbol, rec + 11, 14);
    copy_trimmed(mr.c_long_name, rec + LONG_NAME, 45);
    // The short name stands in only when the long one is blank after trimming.
    if (mr.c_long_name[0] == '\0') copy_trimmed(mr.c_long_name, rec + SHORT_NAME, 16);
    // These dates are plain floats, unlike the price files' fields, which go through
    // mbf_word_to_float. Both are passed together because the century of one is settled with the
    // help of the other.
    dates_with_century_rule(read_float32(rec, 64), read_float32(rec, 72), &mr.from_date,
                            &mr.to_date);
}

void EmasterFileReader::mergeLongName(MasterRecord& mr, int r) const {
    if (r < 1 || r > countRecords()) return;
    // The name is trimmed into a local buffer first, so that a blank one cannot wipe out the name
    // already in mr.
    char lname[sizeof mr.c_long_name];
    copy_trimmed(lname, image + r * record_length + LONG_NAME, 45);
    if (lname[0] == '\0') return;
    std::memcpy(mr.c_long_name, lname, std::strlen(lname) + 1);
    // The kind changes only together with the name; the early returns above keep the old one.
    mr.kind = 'E';
}

bool EmasterFileReader::dump() const {
    // The header line and its rules read bytes 0-52; a shorter image has no header to show.
    // A longer one that still misses a record gets its header line and the size warning.
    if (length < 53) {
        warn_header(SUBJECT, "file shorter than its header fields");
        return true;
    }
    warn_size_rule(SUBJECT, length, record_length, countRecords());
    const int count = image[0];
    const int max_rec = image[2];
    // The text is bounded by the record or by the image, whichever ends first; the check above
    // ensures that offset 53 is not past either.
    const std::string text = raw_text(image, length < record_length ? length : record_length, 53);
    std::printf("EMASTER:\t%d\t%d\t%X\t'%s'\n", count, max_rec, read_uint32(image, 49),
                text.c_str());
    warn_count_header_rules(SUBJECT, image);
    // When countRecords is -1 the loop does not run, though the header line above still shows the
    // raw count byte.
    for (int r = 1; r <= countRecords(); ++r) checkRecord(r);
    return true;
}

// Needs r within 1..countRecords(), as it does no check of its own. The dump line shows the values
// as stored; the century adjustments further down affect only the rules.
void EmasterFileReader::checkRecord(int r) const {
    const int at = r * record_length;
    const uint8_t* rec = image + at;
    const int fields = rec[6];
    const int bitset = rec[7];
    const char period = static_cast<char>(rec[60]);
    const int32_t date1 = date_from_yyymmdd(read_float32(rec, 64));
    const int32_t time1 = truncate_to_int32(read_float32(rec, 68));
    const int32_t date2 = date_from_yyymmdd(read_float32(rec, 72));
    const int32_t time2 = truncate_to_int32(read_float32(rec, 76));
    const int32_t time_a = truncate_to_int32(read_float32(rec, 80));
    const int32_t time_b = truncate_to_int32(read_float32(rec, 84));
    const int32_t date_l = read_int32(rec, 126);
    const std::string symbol = raw_text(rec, record_length, 11);
    const std::string short_name = raw_text(rec, record_length, SHORT_NAME);
    const std::string long_name = raw_text(rec, record_length, LONG_NAME);
    std::printf("F%4d.dat\t%d\t%d\t%c\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%X\t%X\t'%s'\t'%s'\t'%s'\n",
                rec[2], bitset, fields, period, date1, time1, date2, time2, time_a, time_b, date_l,
                static_cast<unsigned>(rec[0]), static_cast<unsigned>(rec[1]), symbol.c_str(),
                short_name.c_str(), long_name.c_str());

    const unsigned version = read_uint16(rec, 0);
    // 0x3636 is the character '6' in both bytes, so byte order does not matter.
    if (version != 0 && version != 0x3636) warn_record(SUBJECT, r, "version is not 0 or 66");
    if (rec[2] == 0) warn_record(SUBJECT, r, "file number is 0");
    if (!all_zero(rec, 3, 5)) warn_record(SUBJECT, r, "bytes 3-5 are not 0");
    if (fields < 5 || fields > 8) warn_record(SUBJECT, r, "field count is not 5..8");
    if (count_bits(rec[7]) != fields) {
        warn_record(SUBJECT, r, "field bit set does not match the field count");
    }
    if (rec[8] != 0) warn_record(SUBJECT, r, "byte 8 is not 0");
    if (rec[9] != ' ' && rec[9] != '*') warn_record(SUBJECT, r, "flag is not blank or '*'");
    if (rec[10] != 0) warn_record(SUBJECT, r, "byte 10 is not 0");
    if (!all_zero(rec, 25, 31)) warn_record(SUBJECT, r, "bytes 25-31 are not 0");
    if (!all_zero(rec, 48, 59)) warn_record(SUBJECT, r, "bytes 48-59 are not 0");
    if (period != 'D' && period != 'I') warn_record(SUBJECT, r, "periodicity is not D or I");
    if (rec[61] != 0) warn_record(SUBJECT, r, "byte 61 is not 0");
    const int time_frame = read_uint16(rec, 62);
    // Zero suits any periodicity; a value such as 5 passes only with period I, and 61 fails even
    // there.
    if (time_frame != 0 && (period != 'I' || time_frame > 60)) {
        warn_record(SUBJECT, r, "time frame is not 0, or 1..60 for I");
    }
    if (!all_zero(rec, 88, 125)) warn_record(SUBJECT, r, "bytes 88-125 are not 0");
    if (!all_zero(rec, 130, 138)) warn_record(SUBJECT, r, "bytes 130-138 are not 0");
    if (rec[LONG_NAME] != 0) {
        // The short name up to its first NUL, within its 16 bytes, starts the long name.
        const size_t n = strnlen(reinterpret_cast<const char*>(rec + SHORT_NAME), 16);
        // With an empty short name n is 0, and comparing no bytes counts as a match, so no warning
        // follows.
        if (std::memcmp(rec + SHORT_NAME, rec + LONG_NAME, n) != 0) {
            warn_record(SUBJECT, r, "long name does not begin with the short name");
        }
    }
    if (rec[191] != 0) warn_record(SUBJECT, r, "byte 191 is not 0");

    // Date rules in 64 bits: the century adjustments and products cannot overflow there.
    int64_t first = date1;
    int64_t date_first = date_l;
    // Subtracting 1000000 takes 100 years off a YYYYMMDD number: a first date of 20300105 with a
    // last date of 20200105 becomes 19300105.
    if (first > date2) first -= 1000000;
    if (date2 < date_first) date_first -= 1000000;
    if (first <= 0 || date2 <= 0) warn_record(SUBJECT, r, "first or last date is not above 0");
    if (period == 'I') {
        if (time1 <= 0 || time2 <= 0 || time_a < 0 || time_b < 0) {
            warn_record(SUBJECT, r, "intraday times are not positive");
        }
    } else if (time1 != 0 || time2 != 0 || time_a != 0 || time_b != 0) {
        warn_record(SUBJECT, r, "times are not 0 for end-of-day data");
    }
    // Date and time merge into one sortable number: 20200105 and 93000 give 20200105093000, which
    // needs 64 bits. Equal moments pass.
    if (first * 1000000 + time1 > int64_t{date2} * 1000000 + time2) {
        warn_record(SUBJECT, r, "first date and time after the last");
    }
    // The century-adjusted dateL is the one compared, with the not-set value as well.
    if (date_first != 19000101 && date_first != first) {
        warn_record(SUBJECT, r, "dateL is neither 19000101 nor the first date");
    }
}
