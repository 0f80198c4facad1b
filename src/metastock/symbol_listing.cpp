#include <cstdint>
#include <cstdio>

#include "metastock/data_directory.h"
#include "metastock/output_settings.h"
#include "ms_file/master_record.h"

namespace {

// Appends the line end to a rendered row and writes it; false when the write failed.
bool write_line(FILE* out, char* line, int32_t length) {
    line[length] = '\n';
    const size_t size = static_cast<size_t>(length) + 1;
    return std::fwrite(line, 1, size, out) == size;
}

}  // namespace

bool DataDirectory::printSymbols() {
    const uint16_t columns = output_settings.symbol_columns;
    const char separator = output_settings.separator;
    if (columns == 0) {
        setError("bad output format", "no symbol columns given");
        return false;
    }
    // The widest row fills MAX_SIZE_MR_STRING with its terminator; the line end needs one more.
    char line[MAX_SIZE_MR_STRING + 1];
    bool written = true;
    if (output_settings.print_header) {
        written = write_line(out_stream, line, mr_header_to_string(line, columns, separator));
    }
    for (int32_t i = 1; written && i < mr_capacity; ++i) {
        const MasterRecord& mr = mr_list[i];
        if (mr.record_number == 0 || mr_skip[i] != 0) continue;
        written = write_line(out_stream, line, mr_to_string(line, mr, columns, separator));
    }
    // A full disk may only show when the stream's buffer is flushed.
    if (!written || std::fflush(out_stream) != 0 || std::ferror(out_stream) != 0) {
        setError("writing interrupted");
        return false;
    }
    return true;
}
