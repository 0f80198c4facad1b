#include "python/series_read.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "metastock/date_text.h"
#include "metastock/file_buffer.h"
#include "metastock/price_files.h"
#include "metastock/warning_sink.h"
#include "number_text/float_whole.h"
#include "python/datetime_ns.h"

namespace {

void collect(void* context, const char* text) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

// The run's steps up to its output, in the program's order, so that the first failure is
// the program's: the directory, the columns, --fdat, --date-from, --exclude-older-than.
bool prepare(const SeriesRequest& request, DataDirectory& directory, ColumnSet& columns,
             int32_t& date_from, ErrorText& error) {
    if (!directory.setDataDirectory(request.path.c_str(), nullptr, error)) return false;
    if (!parse_output_format(request.columns ? request.columns->c_str() : nullptr, &columns,
                             error)) {
        return false;
    }
    if (request.fdat && !directory.selectDataFile(*request.fdat, error)) return false;
    if (request.date_from && !parse_date(request.date_from->c_str(), &date_from, error)) {
        return false;
    }
    if (request.exclude_older_than) {
        AgeLimit age{};
        if (!parse_date_time(request.exclude_older_than->c_str(), &age, error) ||
            !directory.excludeOlderThan(age, error)) {
            return false;
        }
    }
    return true;
}

// A 16-bit header count, the header record included.
constexpr size_t MAX_PRICE_RECORDS = 65534;

template <class T>
ColumnArray<T> allocate_if(bool wanted, size_t rows) {
    return wanted ? make_column<T>(rows) : nullptr;
}

// One file's records decoded into reused scratch columns of the decoder's own types; only
// the columns the result needs (the date always: the decoder's fast path reads it).
struct Scratch {
    std::vector<int32_t> date;
    std::vector<int32_t> time;
    std::vector<float> number[PRICE_NUMBER_COUNT];

    PriceColumns reserve(int32_t count, const SeriesColumns& r) {
        const size_t n = static_cast<size_t>(count);
        PriceColumns columns;
        columns.date = grown(date, n);
        if (r.time || r.datetime) columns.time = grown(time, n);
        for (int j = 0; j < PRICE_NUMBER_COUNT; ++j) {
            if (r.number[j] || (j >= 4 && r.whole[j - 4])) columns.number[j] = grown(number[j], n);
        }
        return columns;
    }

    template <class T>
    static T* grown(std::vector<T>& v, size_t n) {
        if (v.size() < n) v.resize(n);
        return v.data();
    }
};

constexpr uint8_t NUMBER_FIELD[PRICE_NUMBER_COUNT] = {FIELD_OPEN,  FIELD_HIGH,   FIELD_LOW,
                                                      FIELD_CLOSE, FIELD_VOLUME, FIELD_OPENINT};

// date_to_ns for dates that mostly stay within a month: the month's first day and length
// are looked up once, each day is then an addition. A month that does not lie wholly
// within datetime64[ns], or is none, takes the full rule for every date.
class DayCache {
public:
    int64_t at(int32_t yyyymmdd) {
        if (yyyymmdd <= 0) return NAT;
        const int32_t key = yyyymmdd / 100;
        if (key != month) fill(key);
        if (length == 0) return date_to_ns(yyyymmdd, 0);
        const int day = yyyymmdd - key * 100;
        return day >= 1 && day <= length ? first + (day - 1) * DAY : NAT;
    }

private:
    static constexpr int64_t DAY = 86400000000000;

    void fill(int32_t key) {
        month = key;
        first = date_to_ns(key * 100 + 1, 0);
        length = 0;
        if (first == NAT) return;
        for (int last = 31; last >= 28; --last) {
            if (date_to_ns(key * 100 + last, 0) != NAT) {
                length = last;
                return;
            }
        }
    }

    int32_t month = -1;  // YYYYMM
    int64_t first = NAT;
    int length = 0;  // days of the month, 0 when the full rule decides
};

// The date plus the time of day, both valid, within datetime64[ns]; NAT otherwise.
int64_t date_and_time(DayCache& days, int32_t yyyymmdd, int32_t hhmmss) {
    const int64_t of_day = time_to_ns(hhmmss);
    const int64_t day = days.at(yyyymmdd);
    if (of_day == NAT || day == NAT) return NAT;
    // Near the range's ends the sum may leave it: the full rule decides there.
    if (day > -9000000000000000000 && day < 9000000000000000000) return day + of_day;
    return date_to_ns(yyyymmdd, of_day / 1000000000);
}

// Moves n decoded records of a file with the field bit set into the result at row `at`.
void store(const Scratch& s, int32_t n, uint8_t bitset, SeriesColumns& r, int64_t at) {
    const bool has_date = (bitset & FIELD_DATE) != 0;
    const bool has_time = (bitset & FIELD_TIME) != 0;
    const size_t count = static_cast<size_t>(n);
    DayCache days;
    if (r.date) {
        int64_t* const out = r.date.get() + at;
        for (size_t i = 0; i < count; ++i) out[i] = has_date ? days.at(s.date[i]) : NAT;
    }
    if (r.time) {
        int64_t* const out = r.time.get() + at;
        for (size_t i = 0; i < count; ++i) out[i] = has_time ? time_to_ns(s.time[i]) : NAT;
    }
    if (r.datetime) {
        int64_t* const out = r.datetime.get() + at;
        if (!has_date) {
            std::fill(out, out + count, NAT);
        } else if (!has_time) {
            for (size_t i = 0; i < count; ++i) out[i] = days.at(s.date[i]);
        } else {
            for (size_t i = 0; i < count; ++i) out[i] = date_and_time(days, s.date[i], s.time[i]);
        }
    }
    for (int j = 0; j < PRICE_NUMBER_COUNT; ++j) {
        const bool present = (bitset & NUMBER_FIELD[j]) != 0;
        const float* const in = s.number[j].data();
        if (r.number[j]) {
            double* const out = r.number[j].get() + at;
            if (present) {
                for (size_t i = 0; i < count; ++i) out[i] = in[i];
            } else {
                std::fill(out, out + count, std::numeric_limits<double>::quiet_NaN());
            }
        }
        if (j >= 4 && r.whole[j - 4]) {
            int64_t* const out = r.whole[j - 4].get() + at;
            uint8_t* const missing = r.missing[j - 4].get() + at;
            if (!present) {
                std::fill(out, out + count, 0);
                std::fill(missing, missing + count, 1);
                continue;
            }
            for (size_t i = 0; i < count; ++i) {
                int64_t whole = 0;
                const bool held = float_to_whole_int64(in[i], &whole);
                out[i] = whole;
                missing[i] = held ? 0 : 1;
            }
        }
    }
}

void resize_all(SeriesColumns& r, size_t rows) {
    resize_column(r.datetime, rows);
    resize_column(r.date, rows);
    resize_column(r.time, rows);
    for (ColumnArray<double>& column : r.number) resize_column(column, rows);
    for (ColumnArray<int64_t>& column : r.whole) resize_column(column, rows);
    for (ColumnArray<uint8_t>& column : r.missing) resize_column(column, rows);
}

bool read_columns(const SeriesRequest& request, SeriesColumns& result,
                  std::vector<std::string>& warnings, ErrorText& error) {
    const WarningSink sink{collect, &warnings};
    DataDirectory directory(request.index_mask, sink);
    int32_t date_from = 0;
    if (!prepare(request, directory, result.columns, date_from, error)) return false;
    const uint8_t ts = result.columns.ts_columns;
    if (ts == 0 && result.columns.ts_symbol_columns == 0 && !request.datetime) {
        error.set("bad output format", "no columns given");
        return false;
    }

    // One walk: each file is read once and decoded straight to the end of the arrays. Where
    // only written pages take memory they start at the most rows the selected files can
    // hold and are cut to the rows read at the end; elsewhere they grow by each file's
    // header count.
    const bool as_float[PRICE_NUMBER_COUNT] = {
        true, true, true, true, request.float_volume, request.float_openint};
    size_t capacity = 4096;
    if (column_blocks_are_lazy()) {
        const MasterTable& table = directory.table();
        size_t bound = 1;
        for (int32_t i = 1; i < table.capacity(); ++i) {
            if (table.selected(i)) bound += MAX_PRICE_RECORDS;
        }
        capacity = bound;
    }
    result.datetime = allocate_if<int64_t>(request.datetime, capacity);
    result.date = allocate_if<int64_t>((ts & FIELD_DATE) != 0, capacity);
    result.time = allocate_if<int64_t>((ts & FIELD_TIME) != 0, capacity);
    for (int j = 0; j < PRICE_NUMBER_COUNT; ++j) {
        const bool wanted = (ts & NUMBER_FIELD[j]) != 0;
        result.number[j] = allocate_if<double>(wanted && as_float[j], capacity);
        if (j >= 4) {
            result.whole[j - 4] = allocate_if<int64_t>(wanted && !as_float[j], capacity);
            result.missing[j - 4] = allocate_if<uint8_t>(wanted && !as_float[j], capacity);
        }
    }

    FileBuffer buffer;
    Scratch scratch;
    int64_t at = 0;
    const bool default_threshold = date_from == 0;
    const bool read = for_each_price_file(
        directory, default_threshold, buffer, sink, error,
        [&](const MasterRecord& mr, const DataFileReader& reader) {
            const int32_t count = reader.countRecords();
            const size_t needed = static_cast<size_t>(at) + static_cast<size_t>(count);
            if (needed > capacity) {
                // Doubling keeps the regrowths few; a mapping regrows without copying.
                capacity = std::max(needed, 2 * capacity);
                resize_all(result, capacity);
            }
            const int32_t n =
                decode_records(reader, date_from, scratch.reserve(count, result), count);
            store(scratch, n, reader.field_bitset, result, at);
            result.entries.push_back(SeriesEntry{mr, n});
            at += n;
            return count - n;
        });
    result.rows = at;
    if (read) resize_all(result, static_cast<size_t>(std::max<int64_t>(at, 1)));
    return read;
}

}  // namespace

bool read_series(const SeriesRequest& request, SeriesColumns& result,
                 std::vector<std::string>& warnings, ErrorText& error) {
    try {
        return read_columns(request, result, warnings, error);
    } catch (const std::bad_alloc&) {
        error.set("Cannot allocate memory");
        return false;
    }
}

bool list_symbols(const SeriesRequest& request, std::vector<MasterRecord>& entries,
                  uint16_t* symbol_columns, std::vector<std::string>& warnings, ErrorText& error) {
    try {
        const WarningSink sink{collect, &warnings};
        DataDirectory directory(request.index_mask, sink);
        ColumnSet columns;
        int32_t date_from = 0;
        if (!prepare(request, directory, columns, date_from, error)) return false;
        if (columns.symbol_columns == 0) {
            error.set("bad output format", "no symbol columns given");
            return false;
        }
        *symbol_columns = columns.symbol_columns;
        const MasterTable& table = directory.table();
        for (int32_t i = 1; i < table.capacity(); ++i) {
            if (table.selected(i)) entries.push_back(table.entry(i));
        }
        return true;
    } catch (const std::bad_alloc&) {
        error.set("Cannot allocate memory");
        return false;
    }
}
