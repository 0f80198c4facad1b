#include "metastock/date_text.h"

#include <climits>
#include <cstdint>
#include <ctime>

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

bool parse_date(const char* text, int32_t* yyyymmdd, ErrorText& error) {
    int32_t f[3];
    if (scan_fields(text, "%d-%d-%d", f) != 3 || f[0] < 0 || f[0] > 9999 || f[1] < 1 || f[1] > 12 ||
        f[2] < 1 || f[2] > 31) {
        error.set("parsing date time");
        return false;
    }
    *yyyymmdd = f[0] * 10000 + f[1] * 100 + f[2];
    return true;
}

bool parse_date_time(const char* text, AgeLimit* age, ErrorText& error) {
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
        error.set("parsing date time");
        return false;
    }
    *age = AgeLimit{limit, reversed};
    return true;
}
