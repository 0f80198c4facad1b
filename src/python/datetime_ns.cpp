/*
 * Splits packed decimal dates and times into fields, checks them, and counts seconds that are
 * scaled to nanoseconds only after the range is known to fit.
 */
#include "python/datetime_ns.h"

namespace {

bool leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int64_t y, int m) {
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : DAYS[m - 1];
}

// Days from 1970-01-01 to y-m-d (Hinnant's days_from_civil), for y >= 0.
int64_t days_from_civil(int64_t y, int m, int d) {
    // Years run from March, putting the leap day last: February 2024 counts as 2023.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days since March 1; April 1 gives (153 + 2) / 5 = 31.
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Whole seconds s with s * 10^9 strictly inside the int64 range, whose lowest value is NaT.
constexpr int64_t MAX_NS_SECONDS = 9223372036;

}  // namespace

int64_t date_to_ns(int32_t yyyymmdd, int64_t seconds) {
    if (yyyymmdd <= 0) return NAT;
    const int64_t y = yyyymmdd / 10000;
    const int m = yyyymmdd / 100 % 100;
    const int d = yyyymmdd % 100;
    if (m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return NAT;
    const int64_t s = days_from_civil(y, m, d) * 86400 + seconds;
    // Tested before the multiplication, which could otherwise overflow.
    if (s < -MAX_NS_SECONDS || s > MAX_NS_SECONDS) return NAT;
    return s * 1000000000;
}

int64_t time_to_ns(int32_t hhmmss) {
    // Zero is midnight here, while date_to_ns rejects it.
    if (hhmmss < 0) return NAT;
    const int h = hhmmss / 10000;
    const int m = hhmmss / 100 % 100;
    const int s = hhmmss % 100;
    if (h > 23 || m > 59 || s > 59) return NAT;
    // 93015 is 9:30:15, or 34215 seconds.
    return (int64_t{h} * 3600 + m * 60 + s) * 1000000000;
}
