#include "metastock/symbol_listing.h"

#include <cstdint>
#include <cstdio>

#include "ms_file/master_record.h"

namespace {

// Appends the line end to a rendered row and writes it; false when the write failed.
bool write_line(FILE* out, char* line, int32_t length) {
    line[length] = '\n';
    const size_t size = static_cast<size_t>(length) + 1;
    return std::fwrite(line, 1, size, out) == size;
}

}  // namespace

bool printSymbols(const DataDirectory& directory, const OutputSettings& settings, FILE* out,
                  ErrorText& error) {
    const uint16_t columns = settings.symbol_columns;
    const char separator = settings.render.separator;
    if (columns == 0) {
        error.set("bad output format", "no symbol columns given");
        return false;
    }
    const MasterTable& table = directory.table();
    // The widest row fills MAX_SIZE_MR_STRING with its terminator; the line end needs one more.
    char line[MAX_SIZE_MR_STRING + 1];
    bool written = true;
    if (settings.print_header) {
        written = write_line(out, line, mr_header_to_string(line, columns, separator));
    }
    for (int32_t i = 1; written && i < table.capacity(); ++i) {
        if (!table.selected(i)) continue;
        written = write_line(out, line, mr_to_string(line, table.entry(i), columns, separator));
    }
    // A full disk may only show when the stream's buffer is flushed.
    if (!written || std::fflush(out) != 0 || std::ferror(out) != 0) {
        error.set("writing interrupted");
        return false;
    }
    return true;
}
