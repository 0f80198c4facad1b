/*
 * Classifies file names by comparing them with ASCII letters folded: a name is accepted when its
 * parsed number lies in 1..65535 or it equals an index name.
 */
#include "metastock/names.h"

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool equals_nocase(const char* a, const char* b) {
    for (; ascii_upper(*a) == ascii_upper(*b); ++a, ++b) {
        // Both strings match up to here, so this terminator ends b as well and neither is read
        // past its end.
        if (*a == '\0') return true;
    }
    return false;
}

int32_t data_file_number(const char* name) {
    if ((name[0] != 'F' && name[0] != 'f') || name[1] < '1' || name[1] > '9') return -1;
    int64_t number = 0;
    const char* p = name + 1;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Stops adding digits above INT32_MAX, so the 64-bit value cannot overflow, while the loop
        // still moves p on to the extension.
        if (number <= INT32_MAX) number = number * 10 + (*p - '0');
    }
    if (!equals_nocase(p, ".DAT") && !equals_nocase(p, ".MWD")) return -1;
    return number > INT32_MAX ? INT32_MAX : static_cast<int32_t>(number);
}

bool is_index_name(const char* name) {
    return equals_nocase(name, "MASTER") || equals_nocase(name, "EMASTER") ||
           equals_nocase(name, "XMASTER");
}

bool is_scanned_name(const char* name) {
    const int32_t number = data_file_number(name);
    return (number > 0 && number <= 65535) || is_index_name(name);
}
