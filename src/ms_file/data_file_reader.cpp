#include "ms_file/data_file_reader.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "ms_file/field_access.h"
#include "ms_file/mbf.h"
#include "number_text/int_text.h"

namespace {

// Record field order, which is also the output column order.
constexpr uint8_t FIELD_ORDER[8] = {FIELD_DATE, FIELD_TIME,  FIELD_OPEN,   FIELD_HIGH,
                                    FIELD_LOW,  FIELD_CLOSE, FIELD_VOLUME, FIELD_OPENINT};
const char* const COLUMN_NAMES[8] = {"date", "time",  "open",   "high",
                                     "low",  "close", "volume", "openint"};

// Column text of one line at its widest: date 10, time 8, six numbers of MAX_FIXED_TEXT,
// eight separators or line end, and the number writer's terminator.
constexpr int MAX_COLUMNS_TEXT = 10 + 8 + 6 * MAX_FIXED_TEXT + 8 + 1;
static_assert(MAX_TS_PREFIX + MAX_COLUMNS_TEXT <= MAX_SIZE_TS_LINE,
              "the longest prefix and the widest columns share one line buffer");

// Everything a row needs, resolved once per file. Values are held in output order
// (date, time, open, high, low, close, volume, openint), which is also the record's field
// order.
struct RowPlan {
    int32_t threshold;  // records dated below it are skipped
    int field_count;
    uint8_t slot[8];  // output position of the record's i-th field
    bool date_column;
    bool time_column;
    int number_count;  // selected number columns
    uint8_t number_position[6];
    NumberWriter number_writer[6];
};

RowPlan make_plan(const RenderSettings& s, uint8_t field_bitset) {
    const NumberWriter writers[8] = {nullptr,         nullptr,         s.price_writer,
                                     s.price_writer,  s.price_writer,  s.price_writer,
                                     s.volume_writer, s.openint_writer};
    RowPlan plan{};
    // The default threshold 0 lets every real date through; a damaged date field that
    // decodes below 0 is skipped like any date before the threshold.
    plan.threshold = s.date_from;
    for (uint8_t k = 0; k < 8; ++k) {
        if (field_bitset & FIELD_ORDER[k]) plan.slot[plan.field_count++] = k;
        if (!(s.ts_columns & FIELD_ORDER[k])) continue;
        if (k == 0) {
            plan.date_column = true;
        } else if (k == 1) {
            plan.time_column = true;
        } else {
            plan.number_position[plan.number_count] = k;
            plan.number_writer[plan.number_count++] = writers[k];
        }
    }
    return plan;
}

// The row loop, instantiated per file shape so that no row tests what the file fixes.
// HasDate: records carry a date (the threshold applies).
template <bool HasDate>
int32_t render_rows(const RenderSettings& s, FILE* stream, const DataFileReader& reader,
                    int32_t end, const char* prefix, int32_t prefix_length) {
    const char separator = s.separator;
    const RowPlan plan = make_plan(s, reader.field_bitset);

    char line[MAX_SIZE_TS_LINE];
    char* const columns = line + prefix_length;
    std::memcpy(line, prefix, static_cast<size_t>(prefix_length));

    // An absent field keeps its value for every row: 0 for date and time (-0.0 truncates
    // to 0), -0.0 for a number, whose writer shows the sign.
    float value[8];
    for (float& v : value) v = -0.0f;
    const int first_field = HasDate ? 1 : 0;

    bool ok = true;
    int32_t skipped = 0;
    for (int32_t at = reader.record_length; at < end; at += reader.record_length) {
        const uint8_t* rec = reader.buf + at;
        int32_t date = 0;
        if (HasDate) {
            date = date_from_yyymmdd(mbf_word_to_float(read_uint32(rec, 0)));
            if (date < plan.threshold) {
                ++skipped;
                continue;
            }
        }
        for (int i = first_field; i < plan.field_count; ++i) {
            value[plan.slot[i]] = mbf_word_to_float(read_uint32(rec, 4 * i));
        }
        char* out = columns;
        if (plan.date_column) {
            out += date_to_text(out, date);
            *out++ = separator;
        }
        if (plan.time_column) {
            out += time_to_text(out, truncate_to_int32(value[1]));
            *out++ = separator;
        }
        for (int j = 0; j < plan.number_count; ++j) {
            out += plan.number_writer[j](out, value[plan.number_position[j]]);
            *out++ = separator;
        }
        if (out == columns) {
            *out++ = '\n';
        } else {
            out[-1] = '\n';
        }
        const size_t n = static_cast<size_t>(out - line);
        if (std::fwrite(line, 1, n, stream) != n) ok = false;
    }
    return ok ? skipped : -1;
}

}  // namespace

DataFileReader::DataFileReader(const uint8_t* image, int32_t image_size, uint8_t bitset)
    : field_bitset(bitset),
      record_length(4 * count_bits(bitset)),
      buf(image),
      size(image != nullptr ? image_size : 0) {}

int32_t DataFileReader::countRecords() const {
    // A zero-length record cannot hold the header count: the file is unusable.
    if (record_length == 0 || size < record_length) return -1;
    const int32_t n = read_uint16(buf, 2);
    return size < n * record_length ? -1 : n - 1;
}

int32_t DataFileReader::extraRecords() const {
    const int32_t count = countRecords();
    return count < 0 ? 0 : size / record_length - 1 - count;
}

int32_t DataFileReader::printRecords(const RenderSettings& settings, FILE* out, const char* prefix,
                                     int32_t prefix_length) const {
    assert(prefix_length >= 0 && prefix_length <= MAX_TS_PREFIX);
    const int32_t count = countRecords();
    if (count < 0) return 0;
    const int32_t end = (count + 1) * record_length;
    const int32_t skipped =
        (field_bitset & FIELD_DATE) != 0
            ? render_rows<true>(settings, out, *this, end, prefix, prefix_length)
            : render_rows<false>(settings, out, *this, end, prefix, prefix_length);
    // No flush: rows leave in whole buffers. A write that failed, now or in an earlier
    // buffer, shows in the stream's error flag.
    if (std::ferror(out) != 0) return -1;
    return skipped;
}

void print_ts_header(const RenderSettings& s, FILE* stream, const char* prefix,
                     int32_t prefix_length) {
    assert(prefix_length >= 0 && prefix_length <= MAX_TS_PREFIX);
    char line[MAX_SIZE_TS_LINE];
    std::memcpy(line, prefix, static_cast<size_t>(prefix_length));
    char* out = line + prefix_length;
    char* const columns = out;
    for (int k = 0; k < 8; ++k) {
        if (!(s.ts_columns & FIELD_ORDER[k])) continue;
        const size_t n = std::strlen(COLUMN_NAMES[k]);
        std::memcpy(out, COLUMN_NAMES[k], n);
        out += n;
        *out++ = s.separator;
    }
    if (out == columns) {
        *out++ = '\n';
    } else {
        out[-1] = '\n';
    }
    std::fwrite(line, 1, static_cast<size_t>(out - line), stream);
}
