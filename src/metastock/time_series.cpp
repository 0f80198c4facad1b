/*
 * Runs the time-series export: it rejects an empty column selection, writes an optional header
 * row, then has for_each_price_file call back with an entry's master record and a reader of its
 * price file. The symbol text becomes a prefix that printRecords repeats in front of each row of
 * that file. Write failures give the same error text whether seen at the header, in the rows or at
 * the final flush.
 */
#include "metastock/time_series.h"

#include <cstdint>
#include <cstdio>

#include "metastock/file_buffer.h"
#include "metastock/price_files.h"
#include "ms_file/data_file_reader.h"
#include "ms_file/master_record.h"

bool printTimeSeries(const DataDirectory& directory, const OutputSettings& settings, FILE* out,
                     const WarningSink& warnings, ErrorText& error) {
    const RenderSettings& render = settings.render;
    const uint16_t symbol_columns = settings.ts_symbol_columns;
    const char separator = render.separator;
    if (render.ts_columns == 0 && symbol_columns == 0) {
        error.set("bad output format", "no columns given");
        return false;
    }
    // A separator joins the two parts only when both exist; with symbol columns alone, the row
    // must not end in one.
    const bool joined = symbol_columns != 0 && render.ts_columns != 0;

    // Room for the widest symbol row, its separator and the terminator mr_to_string writes.
    char prefix[MAX_SIZE_MR_STRING + 1];
    if (settings.print_header) {
        int32_t length = mr_header_to_string(prefix, symbol_columns, separator);
        if (joined) prefix[length++] = separator;
        print_ts_header(render, out, prefix, length);
        // print_ts_header returns nothing, so a failed write shows only in the stream's error
        // flag.
        if (std::ferror(out) != 0) {
            error.set("writing interrupted");
            return false;
        }
    }

    FileBuffer d_buf;
    const bool default_threshold = render.date_from == 0;
    const bool written = for_each_price_file(
        directory, default_threshold, d_buf, warnings, error,
        [&](const MasterRecord& mr, const DataFileReader& reader) {
            int32_t length = mr_to_string(prefix, mr, symbol_columns, separator);
            if (joined) prefix[length++] = separator;
            const int32_t skipped = reader.printRecords(render, out, prefix, length);
            if (skipped < 0) error.set("writing interrupted");
            return skipped;
        });
    if (!written) return false;
    // Also catches a header that only failed when flushed, with no rows after it.
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        error.set("writing interrupted");
        return false;
    }
    return true;
}
