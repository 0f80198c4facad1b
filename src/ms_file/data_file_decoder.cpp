#include "ms_file/data_file_decoder.h"

#include <cassert>

#include "ms_file/field_access.h"
#include "ms_file/mbf.h"

namespace {

// Record field order, which is also the output column order.
constexpr uint8_t FIELD_ORDER[8] = {FIELD_DATE, FIELD_TIME,  FIELD_OPEN,   FIELD_HIGH,
                                    FIELD_LOW,  FIELD_CLOSE, FIELD_VOLUME, FIELD_OPENINT};

int32_t record_date(const uint8_t* record) {
    return date_from_yyymmdd(mbf_word_to_float(read_uint32(record, 0)));
}

}  // namespace

int32_t count_records_from(const DataFileReader& reader, int32_t date_from) {
    const int32_t count = reader.countRecords();
    assert(count >= 0);
    if ((reader.field_bitset & FIELD_DATE) == 0) return count;
    int32_t passing = 0;
    const int32_t end = (count + 1) * reader.record_length;
    for (int32_t at = reader.record_length; at < end; at += reader.record_length) {
        if (record_date(reader.buf + at) >= date_from) ++passing;
    }
    return passing;
}

int32_t decode_records(const DataFileReader& reader, int32_t date_from, const PriceColumns& columns,
                       int32_t capacity) {
    const int32_t count = reader.countRecords();
    assert(count >= 0);
    int field_count = 0;
    int slot[8];  // output position of the record's i-th field
    for (int k = 0; k < 8; ++k) {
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
