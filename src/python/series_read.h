#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "metastock/data_directory.h"
#include "metastock/error_text.h"
#include "metastock/output_settings.h"
#include "ms_file/data_file_decoder.h"
#include "ms_file/master_record.h"
#include "python/column_block.h"

// The command-line options of one read, by name; an empty optional is an option not given.
struct SeriesRequest {
    std::string path;
    std::optional<std::string> columns;  // the -f text
    bool datetime = false;               // a datetime column too: the date plus the time of day
    std::optional<std::string> date_from;
    std::optional<int32_t> fdat;
    std::optional<std::string> exclude_older_than;
    int index_mask = INDEX_ALL;
    bool float_volume = false;
    bool float_openint = false;
};

// A security of the result; its rows follow those of the entry before it.
struct SeriesEntry {
    MasterRecord record;
    int64_t rows;
};

// The time-series export as columns, each array only when its column is selected, with
// room for `rows` values; times are nanoseconds with NAT for none.
struct SeriesColumns {
    ColumnSet columns;  // what the -f text selected
    int64_t rows = 0;
    std::vector<SeriesEntry> entries;
    ColumnArray<int64_t> datetime;
    ColumnArray<int64_t> date;
    ColumnArray<int64_t> time;  // time of day
    // open, high, low, close, volume, openint as the exact single, NaN where the file lacks
    // the field; volume and open interest only when asked for as floats.
    ColumnArray<double> number[PRICE_NUMBER_COUNT];
    // Volume and open interest rounded as the program writes them otherwise, with a flag
    // (1) where the file lacks the field or the value holds no int64.
    ColumnArray<int64_t> whole[2];
    ColumnArray<uint8_t> missing[2];
};

// Reads the directory as the program's export with the same options does: the same
// securities, the same rows, the same warnings in the same order (appended to warnings)
// and the same error. Safe to run on several threads at once.
bool read_series(const SeriesRequest& request, SeriesColumns& result,
                 std::vector<std::string>& warnings, ErrorText& error);

// The entries the program's symbol listing (-s) writes, and its symbol columns.
bool list_symbols(const SeriesRequest& request, std::vector<MasterRecord>& entries,
                  uint16_t* symbol_columns, std::vector<std::string>& warnings, ErrorText& error);
