#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "metastock/data_directory.h"
#include "metastock/output_settings.h"
#include "metastock/warning.h"
#include "ms_file/data_file_reader.h"
#include "ms_file/master_record.h"
#include "ms_file/render_settings.h"

namespace {

constexpr int FIELD_OVERFLOW = -2;

// The C locale's white space, as scanf skips it.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads text as sscanf does with a format of %d conversions, literal characters and blanks
// (a blank matches any run of white space, none included). Returns the count of fields
// converted (-1 when the text ends before the first), or FIELD_OVERFLOW as soon as a field
// does not fit in 32 bits, where sscanf's behaviour is undefined.
int scan_fields(const char* text, const char* format, int32_t* fields) {
    const char* p = text;
    int count = 0;
    for (const char* f = format; *f != '\0'; ++f) {
        if (is_space(*f)) {
            while (is_space(*p)) ++p;
        } else if (*f != '%') {
            if (*p != *f) return count;
            ++p;
        } else {
            ++f;  // every conversion of the formats used here is %d
            while (is_space(*p)) ++p;
            if (*p == '\0') return count == 0 ? -1 : count;
            const bool negative = *p == '-';
            if (*p == '+' || *p == '-') ++p;
            if (*p < '0' || *p > '9') return count;
            const int64_t limit = negative ? -int64_t{INT32_MIN} : int64_t{INT32_MAX};
            int64_t magnitude = 0;
            for (; *p >= '0' && *p <= '9'; ++p) {
                magnitude = magnitude * 10 + (*p - '0');
                if (magnitude > limit) return FIELD_OVERFLOW;
            }
            fields[count++] = static_cast<int32_t>(negative ? -magnitude : magnitude);
        }
    }
    return count;
}

}  // namespace

bool DataDirectory::printTimeSeries() {
    const uint16_t symbol_columns = output_settings.ts_symbol_columns;
    const char separator = output_settings.separator;
    if (output_settings.ts_columns == 0 && symbol_columns == 0) {
        setError("bad output format", "no columns given");
        return false;
    }
    const bool joined = symbol_columns != 0 && output_settings.ts_columns != 0;
    FILE* const out = render_settings().out_stream;

    // Room for the widest symbol row, its separator and the terminator mr_to_string writes.
    char prefix[MAX_SIZE_MR_STRING + 1];
    if (output_settings.print_header) {
        int32_t length = mr_header_to_string(prefix, symbol_columns, separator);
        if (joined) prefix[length++] = separator;
        print_ts_header(prefix, length);
        if (std::ferror(out) != 0) {
            setError("writing interrupted");
            return false;
        }
    }

    for (int32_t i = 1; i < mr_capacity; ++i) {
        const MasterRecord& mr = mr_list[i];
        if (mr.record_number == 0 || mr_skip[i] != 0) continue;
        int32_t length = mr_to_string(prefix, mr, symbol_columns, separator);
        if (joined) prefix[length++] = separator;

        d_buf.setName(mr.file_name);
        if (!d_buf.hasName()) {
            char detail[64];
            std::snprintf(detail, sizeof detail, "F%u.dat (or .mwd)", static_cast<unsigned>(i));
            print_warning("missing data file", detail);
            continue;
        }
        if (!readFile(d_buf)) return false;  // readFile has set the reason
        const DataFileReader reader(d_buf.data, d_buf.length, mr.field_bitset);
        if (reader.countRecords() < 0) {
            print_warning("fdat file unusable", d_buf.name);
            continue;
        }
        if (reader.printRecords(prefix, length) < 0) {
            setError("writing interrupted");
            return false;
        }
    }
    // Also catches a header that only failed when flushed, with no rows after it.
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        setError("writing interrupted");
        return false;
    }
    return true;
}

bool DataDirectory::selectDataFile(int32_t n) {
    for (int32_t i = 1; i < mr_capacity; ++i) mr_skip[i] = 1;
    if (n > 0 && n < mr_capacity && mr_list[n].record_number != 0) {
        mr_skip[n] = 0;
        return true;
    }
    setError("data file not referenced by master files");
    return false;
}

bool DataDirectory::setDateFrom(const char* text) {
    int32_t f[3];
    if (scan_fields(text, "%d-%d-%d", f) != 3 || f[0] < 0 || f[0] > 9999 || f[1] < 1 || f[1] > 12 ||
        f[2] < 1 || f[2] > 31) {
        setError("parsing date time");
        return false;
    }
    date_from = f[0] * 10000 + f[1] * 100 + f[2];
    ms_set_date_from(date_from);
    return true;
}

bool DataDirectory::excludeOlderThan(const char* text) {
    const bool reversed = text[0] == '-';
    if (reversed) ++text;
    int32_t f[6] = {0, 0, 0, 0, 0, 0};
    const int count = scan_fields(text, "%d-%d-%d %d:%d:%d", f);
    time_t limit = -1;
    // The year and month offsets must not overflow int; mktime normalises the rest.
    if ((count == 3 || count == 6) && f[0] >= INT_MIN + 1900 && f[1] > INT_MIN) {
        std::tm tm{};
        tm.tm_year = f[0] - 1900;
        tm.tm_mon = f[1] - 1;
        tm.tm_mday = f[2];
        tm.tm_hour = f[3];
        tm.tm_min = f[4];
        tm.tm_sec = f[5];
        tm.tm_isdst = -1;
        limit = std::mktime(&tm);
    }
    if (limit < 0) {
        setError("parsing date time");
        return false;
    }

    std::string path;
    for (int32_t i = 1; i < mr_capacity; ++i) {
        const char* const name = mr_list[i].file_name;
        if (name[0] == '\0' || mr_skip[i] != 0) continue;
        path.assign(data_dir != nullptr ? data_dir : "").append(name);
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            setError(path.c_str(), std::strerror(errno));
            return false;
        }
        // Kept: modified at or after the limit; reversed, modified before it.
        if ((st.st_mtime < limit) != reversed) mr_skip[i] = 1;
    }
    return true;
}
