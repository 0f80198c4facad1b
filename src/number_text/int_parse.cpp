#include "number_text/int_parse.h"

#include <cstdlib>

bool parse_int32(const char* text, int32_t* value) {
    // strtoll, not strtol: long is 32 bits on Windows and on i386.
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 0);
    if (*end != '\0') return false;
    if (n > INT32_MAX) {
        *value = INT32_MAX;
    } else if (n < INT32_MIN) {
        *value = INT32_MIN;
    } else {
        *value = static_cast<int32_t>(n);
    }
    return true;
}
