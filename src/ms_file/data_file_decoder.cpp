/*
 * Turns the packed records of a price file into separate arrays, one per column. Both entry points
 * walk the image behind a DataFileReader, where record 0 is the header and price records follow.
 * decode_records first tries a column-by-column pass that works only if no record it covers is
 * dated below the threshold, and otherwise starts again record by record. Callers can size the
 * arrays with count_records_from, which applies the same date test.
 */
#include "ms_file/data_file_decoder.h"

#include <cassert>

#include "ms_file/field_access.h"
#include "ms_file/mbf.h"

namespace {

// Record field order, which is also the output column order.
constexpr uint8_t FIELD_ORDER[8] = {FIELD_DATE, FIELD_TIME,  FIELD_OPEN,   FIELD_HIGH,
                                    FIELD_LOW,  FIELD_CLOSE, FIELD_VOLUME, FIELD_OPENINT};

// Reads offset 0 because the date, when present, is the first field; call it only for files whose
// bit set has FIELD_DATE.
int32_t record_date(const uint8_t* record) {
    return date_from_yyymmdd(mbf_word_to_float(read_uint32(record, 0)));
}

}  // namespace

int32_t count_records_from(const DataFileReader& reader, int32_t date_from) {
    const int32_t count = reader.countRecords();
    assert(count >= 0);
    if ((reader.field_bitset & FIELD_DATE) == 0) return count;
    int32_t passing = 0;
    // The header takes one record length, hence count + 1: with 3 records of 28 bytes, end is 112
    // and the records start at 28, 56 and 84.
    const int32_t end = (count + 1) * reader.record_length;
    for (int32_t at = reader.record_length; at < end; at += reader.record_length) {
        if (record_date(reader.buf + at) >= date_from) ++passing;
    }
    return passing;
}

namespace {

// Field by field over records that all pass the threshold: one tight loop per column.
// Returns false, having written only dates, when a record falls below the threshold.
bool decode_columns(const DataFileReader& reader, int32_t date_from, const PriceColumns& columns,
                    int32_t n) {
    const uint8_t* const first = reader.buf + reader.record_length;
    const size_t length = static_cast<size_t>(reader.record_length);
    const size_t count = static_cast<size_t>(n);
    int offset = 0;
    for (int k = 0; k < 8; ++k) {
        const bool present = (reader.field_bitset & FIELD_ORDER[k]) != 0;
        const uint8_t* const field = first + offset;
        // Only fields the file has take up space, so the offset moves on even when the caller did
        // not ask for the column.
        if (present) offset += 4;
        if (k == 0) {
            int32_t* const out = columns.date;
            if (!present) {
                for (size_t r = 0; r < count; ++r) out[r] = 0;
                continue;
            }
            bool passing = true;
            for (size_t r = 0; r < count; ++r) {
                out[r] = record_date(field + r * length);
                // The result is gathered without leaving the loop, so the dates of all n records
                // are written even when one fails.
                passing &= out[r] >= date_from;
            }
            // Dates come first in the order, so a failure is known before any other column has
            // been touched.
            if (!passing) return false;
        } else if (k == 1) {
            int32_t* const out = columns.time;
            if (out == nullptr) continue;
            for (size_t r = 0; r < count; ++r) {
                out[r] =
                    present
                        ? truncate_to_int32(mbf_word_to_float(read_uint32(field + r * length, 0)))
                        : 0;
            }
        } else {
            float* const out = columns.number[k - 2];
            if (out == nullptr) continue;
            if (!present) {
                for (size_t r = 0; r < count; ++r) out[r] = -0.0f;
                continue;
            }
            for (size_t r = 0; r < count; ++r) {
                out[r] = mbf_word_to_float(read_uint32(field + r * length, 0));
            }
        }
    }
    return true;
}

}  // namespace

// Neither count nor capacity may be negative, since the smaller one becomes an unsigned loop bound
// in decode_columns.
int32_t decode_records(const DataFileReader& reader, int32_t date_from, const PriceColumns& columns,
                       int32_t capacity) {
    const int32_t count = reader.countRecords();
    assert(count >= 0);
    // Commonly no record is skipped: then the records decode column by column.
    const int32_t first_n = count < capacity ? count : capacity;
    // If the first first_n records all pass, they are exactly the ones wanted, and later records
    // need no look. After a failure the loop below overwrites the dates from index 0.
    if (columns.date != nullptr && decode_columns(reader, date_from, columns, first_n)) {
        return first_n;
    }

    int field_count = 0;
    int slot[8];  // output position of the record's i-th field
    for (int k = 0; k < 8; ++k) {
        // A file with date, high, low, close and volume gets slots 0, 3, 4, 5, 6: its second
        // field, at byte 4, is the high and lands in value[3], which feeds number[1].
        if (reader.field_bitset & FIELD_ORDER[k]) slot[field_count++] = k;
    }
    const bool has_date = (reader.field_bitset & FIELD_DATE) != 0;
    const int first_field = has_date ? 1 : 0;

    // Absent fields keep these for every record; -0.0 truncates to a time of 0.
    float value[8];
    for (float& v : value) v = -0.0f;

    int32_t decoded = 0;
    const int32_t end = (count + 1) * reader.record_length;
    for (int32_t at = reader.record_length; at < end && decoded < capacity;
         at += reader.record_length) {
        const uint8_t* const record = reader.buf + at;
        int32_t date = 0;
        if (has_date) {
            date = record_date(record);
            // A skipped record leaves decoded alone, so the output arrays have no gaps.
            if (date < date_from) continue;
        }
        for (int i = first_field; i < field_count; ++i) {
            value[slot[i]] = mbf_word_to_float(read_uint32(record, 4 * i));
        }
        if (columns.date != nullptr) columns.date[decoded] = date;
        if (columns.time != nullptr) columns.time[decoded] = truncate_to_int32(value[1]);
        for (int j = 0; j < PRICE_NUMBER_COUNT; ++j) {
            if (columns.number[j] != nullptr) columns.number[j][decoded] = value[2 + j];
        }
        ++decoded;
    }
    return decoded;
}
