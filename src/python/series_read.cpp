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

void drop(void*, const char*) {}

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

template <class T>
std::unique_ptr<T[]> allocate_if(bool wanted, int64_t rows) {
    // One element at least, so that a selected column is never null.
    return wanted ? std::unique_ptr<T[]>(new T[static_cast<size_t>(std::max<int64_t>(rows, 1))])
                  : nullptr;
}

// One file's records decoded into reused scratch columns of the decoder's own types.
struct Scratch {
    std::vector<int32_t> date;
    std::vector<int32_t> time;
    std::vector<float> number[PRICE_NUMBER_COUNT];

    PriceColumns reserve(int32_t count) {
        const size_t n = static_cast<size_t>(count);
        PriceColumns columns;
        date.resize(std::max(date.size(), n));
        time.resize(std::max(time.size(), n));
        columns.date = date.data();
        columns.time = time.data();
        for (int j = 0; j < PRICE_NUMBER_COUNT; ++j) {
            number[j].resize(std::max(number[j].size(), n));
            columns.number[j] = number[j].data();
        }
        return columns;
    }
};

constexpr uint8_t NUMBER_FIELD[PRICE_NUMBER_COUNT] = {FIELD_OPEN,  FIELD_HIGH,   FIELD_LOW,
                                                      FIELD_CLOSE, FIELD_VOLUME, FIELD_OPENINT};

// Moves n decoded records of a file with the field bit set into the result at row `at`.
void store(const Scratch& s, int32_t n, uint8_t bitset, SeriesColumns& r, int64_t at) {
    const bool has_date = (bitset & FIELD_DATE) != 0;
    const bool has_time = (bitset & FIELD_TIME) != 0;
    const size_t count = static_cast<size_t>(n);
    if (r.date) {
        int64_t* const out = r.date.get() + at;
        for (size_t i = 0; i < count; ++i) out[i] = has_date ? date_to_ns(s.date[i], 0) : NAT;
    }
    if (r.time) {
        int64_t* const out = r.time.get() + at;
        for (size_t i = 0; i < count; ++i) out[i] = has_time ? time_to_ns(s.time[i]) : NAT;
    }
    if (r.datetime) {
        int64_t* const out = r.datetime.get() + at;
        for (size_t i = 0; i < count; ++i) {
            const int64_t of_day = has_time ? time_to_ns(s.time[i]) : 0;
            out[i] = !has_date || of_day == NAT ? NAT : date_to_ns(s.date[i], of_day / 1000000000);
        }
    }
    for (int j = 0; j < PRICE_NUMBER_COUNT; ++j) {
        const bool present = (bitset & NUMBER_FIELD[j]) != 0;
        const float* const in = s.number[j].data();
        if (r.number[j]) {
            double* const out = r.number[j].get() + at;
            const double none = std::numeric_limits<double>::quiet_NaN();
            for (size_t i = 0; i < count; ++i) out[i] = present ? in[i] : none;
        }
        if (j >= 4 && r.whole[j - 4]) {
            int64_t* const out = r.whole[j - 4].get() + at;
            uint8_t* const missing = r.missing[j - 4].get() + at;
            for (size_t i = 0; i < count; ++i) {
                int64_t whole = 0;
                const bool held = present && float_to_whole_int64(in[i], &whole);
                out[i] = held ? whole : 0;
                missing[i] = held ? 0 : 1;
            }
        }
    }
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

    // The first walk counts the rows and gives the warnings; the second decodes into
    // arrays of the final length. A file that changes in between cannot overrun them.
    FileBuffer buffer;
    int64_t rows = 0;
    const bool default_threshold = date_from == 0;
    if (!for_each_price_file(directory, default_threshold, buffer, sink, error,
                             [&](const MasterRecord&, const DataFileReader& reader) {
                                 const int32_t passing = count_records_from(reader, date_from);
                                 rows += passing;
                                 return reader.countRecords() - passing;
                             })) {
        return false;
    }

    result.datetime = allocate_if<int64_t>(request.datetime, rows);
    result.date = allocate_if<int64_t>((ts & FIELD_DATE) != 0, rows);
    result.time = allocate_if<int64_t>((ts & FIELD_TIME) != 0, rows);
    const bool as_float[PRICE_NUMBER_COUNT] = {
        true, true, true, true, request.float_volume, request.float_openint};
    for (int j = 0; j < PRICE_NUMBER_COUNT; ++j) {
        const bool wanted = (ts & NUMBER_FIELD[j]) != 0;
        result.number[j] = allocate_if<double>(wanted && as_float[j], rows);
        if (j >= 4) {
            result.whole[j - 4] = allocate_if<int64_t>(wanted && !as_float[j], rows);
            result.missing[j - 4] = allocate_if<uint8_t>(wanted && !as_float[j], rows);
        }
    }

    const WarningSink silent{drop, nullptr};
    Scratch scratch;
    int64_t at = 0;
    const bool decoded = for_each_price_file(
        directory, default_threshold, buffer, silent, error,
        [&](const MasterRecord& mr, const DataFileReader& reader) {
            const int32_t count = reader.countRecords();
            const int32_t room = static_cast<int32_t>(std::min<int64_t>(count, rows - at));
            const int32_t n = decode_records(reader, date_from, scratch.reserve(count), room);
            store(scratch, n, reader.field_bitset, result, at);
            result.entries.push_back(SeriesEntry{mr, n});
            at += n;
            return 0;
        });
    result.rows = at;
    return decoded;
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
