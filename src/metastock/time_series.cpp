#include "metastock/time_series.h"

#include <cstdint>
#include <cstdio>

#include "metastock/file_buffer.h"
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
    const bool joined = symbol_columns != 0 && render.ts_columns != 0;

    // Room for the widest symbol row, its separator and the terminator mr_to_string writes.
    char prefix[MAX_SIZE_MR_STRING + 1];
    if (settings.print_header) {
        int32_t length = mr_header_to_string(prefix, symbol_columns, separator);
        if (joined) prefix[length++] = separator;
        print_ts_header(render, out, prefix, length);
        if (std::ferror(out) != 0) {
            error.set("writing interrupted");
            return false;
        }
    }

    const MasterTable& table = directory.table();
    FileBuffer d_buf;
    for (int32_t i = 1; i < table.capacity(); ++i) {
        if (!table.selected(i)) continue;
        const MasterRecord& mr = table.entry(i);
        int32_t length = mr_to_string(prefix, mr, symbol_columns, separator);
        if (joined) prefix[length++] = separator;

        d_buf.setName(mr.file_name);
        if (!d_buf.hasName()) {
            char detail[64];
            std::snprintf(detail, sizeof detail, "F%u.dat (or .mwd)", static_cast<unsigned>(i));
            print_warning(warnings, "missing data file", detail);
            continue;
        }
        if (!directory.readFile(d_buf, error)) return false;
        const DataFileReader reader(d_buf.data(), d_buf.length, mr.field_bitset);
        if (reader.countRecords() < 0) {
            print_warning(warnings, "fdat file unusable", d_buf.name);
            continue;
        }
        if (reader.printRecords(render, out, prefix, length) < 0) {
            error.set("writing interrupted");
            return false;
        }
    }
    // Also catches a header that only failed when flushed, with no rows after it.
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        error.set("writing interrupted");
        return false;
    }
    return true;
}
