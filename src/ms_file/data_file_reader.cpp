#include "ms_file/data_file_reader.h"

#include <cstdio>
#include <cstring>

#include "ms_file/field_access.h"
#include "ms_file/mbf.h"
#include "ms_file/render_settings.h"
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
// Longest prefix that shares the line buffer with the columns.
constexpr int MAX_INLINE_PREFIX = MAX_SIZE_TS_LINE - MAX_COLUMNS_TEXT;

enum class ColumnKind : uint8_t { date, time, number, constant };

struct Column {
    ColumnKind kind;
    uint8_t length;  // constant: text length
    int16_t offset;  // field offset in the record
    NumberWriter writer;
    char text[MAX_FIXED_TEXT + 1];  // constant: the text of an absent field
};

// Everything a row needs, resolved once per file.
struct RowPlan {
    Column columns[8];
    int count;
    int32_t threshold;  // records dated below it are skipped
};

RowPlan make_plan(uint8_t field_bitset) {
    const RenderSettings& s = render_settings();
    const NumberWriter writers[8] = {nullptr,         nullptr,         s.price_writer,
                                     s.price_writer,  s.price_writer,  s.price_writer,
                                     s.volume_writer, s.openint_writer};
    RowPlan plan{};
    // No threshold must not skip a negative date either.
    plan.threshold = s.date_from == 0 ? INT32_MIN : s.date_from;
    int offset = 0;
    for (int k = 0; k < 8; ++k) {
        const bool present = (field_bitset & FIELD_ORDER[k]) != 0;
        const int field_offset = offset;
        if (present) offset += 4;
        if (!(s.ts_columns & FIELD_ORDER[k])) continue;
        Column& c = plan.columns[plan.count++];
        c.offset = static_cast<int16_t>(field_offset);
        c.writer = writers[k];
        if (present) {
            c.kind = k == 0 ? ColumnKind::date : (k == 1 ? ColumnKind::time : ColumnKind::number);
            continue;
        }
        // An absent date or time is 0; an absent number is -0.0, written with its sign.
        c.kind = ColumnKind::constant;
        int32_t n;
        if (k == 0) {
            n = date_to_text(c.text, 0);
        } else if (k == 1) {
            n = time_to_text(c.text, 0);
        } else {
            n = c.writer(c.text, -0.0f);
        }
        c.length = static_cast<uint8_t>(n);
    }
    return plan;
}

inline int32_t decode_date(const uint8_t* field) {
    return date_from_yyymmdd(mbf_word_to_float(read_uint32(field, 0)));
}

// Writes the planned columns of one record at out, each followed by the separator, and
// returns the end. date is the record's decoded date (unused when the file has none).
inline char* render_columns(char* out, const RowPlan& plan, const uint8_t* rec, int32_t date,
                            char separator) {
    for (int i = 0; i < plan.count; ++i) {
        const Column& c = plan.columns[i];
        switch (c.kind) {
            case ColumnKind::date:
                out += date_to_text(out, date);
                break;
            case ColumnKind::time:
                out += time_to_text(
                    out, truncate_to_int32(mbf_word_to_float(read_uint32(rec, c.offset))));
                break;
            case ColumnKind::number:
                out += c.writer(out, mbf_word_to_float(read_uint32(rec, c.offset)));
                break;
            case ColumnKind::constant:
                std::memcpy(out, c.text, c.length);
                out += c.length;
                break;
        }
        *out++ = separator;
    }
    return out;
}

// The row loop, instantiated per file shape so that no row tests what the file fixes.
// HasDate: records carry a date (the threshold applies). SplitPrefix: the prefix is too
// long for the line buffer and goes out in its own write before each line.
template <bool HasDate, bool SplitPrefix>
bool render_rows(const DataFileReader& reader, int32_t end, const char* prefix,
                 int32_t prefix_length) {
    const RenderSettings& s = render_settings();
    FILE* const stream = s.out_stream;
    const char separator = s.separator;
    const RowPlan plan = make_plan(reader.field_bitset);
    const size_t prefix_size = static_cast<size_t>(prefix_length);

    char line[MAX_SIZE_TS_LINE];
    char* const columns = SplitPrefix ? line : line + prefix_length;
    if (!SplitPrefix) std::memcpy(line, prefix, prefix_size);

    bool ok = true;
    for (int32_t at = reader.record_length; at < end; at += reader.record_length) {
        const uint8_t* rec = reader.buf + at;
        int32_t date = 0;
        if (HasDate) {
            date = decode_date(rec);
            if (date < plan.threshold) continue;
        }
        char* out = render_columns(columns, plan, rec, date, separator);
        if (out == columns) {
            *out++ = '\n';
        } else {
            out[-1] = '\n';
        }
        if (SplitPrefix && std::fwrite(prefix, 1, prefix_size, stream) != prefix_size) {
            ok = false;
        }
        const size_t n = static_cast<size_t>(out - line);
        if (std::fwrite(line, 1, n, stream) != n) ok = false;
    }
    return ok;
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

int DataFileReader::printRecords(const char* prefix, int32_t prefix_length) const {
    const int32_t count = countRecords();
    if (count < 0) return 0;
    if (prefix_length < 0) prefix_length = 0;
    const int32_t end = (count + 1) * record_length;
    const bool has_date = (field_bitset & FIELD_DATE) != 0;
    const bool split = prefix_length > MAX_INLINE_PREFIX;
    bool ok;
    if (has_date) {
        ok = split ? render_rows<true, true>(*this, end, prefix, prefix_length)
                   : render_rows<true, false>(*this, end, prefix, prefix_length);
    } else {
        ok = split ? render_rows<false, true>(*this, end, prefix, prefix_length)
                   : render_rows<false, false>(*this, end, prefix, prefix_length);
    }
    FILE* const stream = render_settings().out_stream;
    if (std::fflush(stream) != 0 || std::ferror(stream)) ok = false;
    return ok ? 0 : -1;
}

void print_ts_header(const char* prefix, int32_t prefix_length) {
    const RenderSettings& s = render_settings();
    if (prefix_length < 0) prefix_length = 0;
    char line[MAX_SIZE_TS_LINE];
    char* out = line;
    if (prefix_length <= MAX_INLINE_PREFIX) {
        std::memcpy(out, prefix, static_cast<size_t>(prefix_length));
        out += prefix_length;
    } else {
        std::fwrite(prefix, 1, static_cast<size_t>(prefix_length), s.out_stream);
    }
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
    std::fwrite(line, 1, static_cast<size_t>(out - line), s.out_stream);
}
