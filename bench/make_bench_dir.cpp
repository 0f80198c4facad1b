// Writes a large, well-formed MetaStock directory for the end-to-end benchmark: 255
// MASTER/EMASTER securities (F1.DAT to F255.DAT), optionally XMASTER securities from F256.MWD
// on, 8-field intraday and 7-field daily files alternating, ROWS price records in all. F1.DAT
// holds FIRST_ROWS records, by default 65,534, the most a 16-bit header count allows; the
// others share the rest. The same arguments give the same bytes.
//
//     make_bench_dir DIR [XMASTER_SECURITIES [ROWS [FIRST_ROWS]]]
//                                                  defaults: 0, 2000000 and 65534
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture/fixture_writer.h"

namespace {

constexpr int MASTER_SECURITIES = 255;
constexpr int LARGEST_FILE = 65534;

// A fixed linear congruential generator: the same walk on every platform.
class Walk {
public:
    explicit Walk(uint32_t seed) : state(seed) {}
    // Uniform in [0, n).
    int32_t next(int32_t n) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(n));
    }

private:
    uint32_t state;
};

// Weekdays from 1990-01-02 (a Tuesday) on; February always has 28 days, which keeps
// every date valid.
class TradingDays {
public:
    int32_t next() {
        const int32_t date = year * 10000 + month * 100 + day;
        do {
            weekday = (weekday + 1) % 7;
            static const int LENGTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            if (++day > LENGTH[month - 1]) {
                day = 1;
                if (++month > 12) {
                    month = 1;
                    ++year;
                }
            }
        } while (weekday == 0 || weekday == 6);
        return date;
    }

private:
    int year = 1990;
    int month = 1;
    int day = 2;
    int weekday = 2;
};

// Bars of one security in the file's field order: 0xFF is one-minute intraday bars from 09:30
// to 15:59, 0x7F daily bars without time. Prices walk in cent steps around a level between
// 0.50 and about 5000, so the integer parts vary in length.
std::vector<fx::Row> bars(uint8_t bitset, int count, Walk& walk) {
    const bool intraday = bitset == 0xFF;
    const int32_t level = 50 + walk.next(4) * walk.next(1000) * walk.next(125) + walk.next(100);
    const int32_t step = level / 200 + 1;
    const bool futures = !intraday && walk.next(3) == 0;
    TradingDays days;
    int32_t date = days.next();
    int32_t close = level;
    std::vector<fx::Row> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int minute = i % 390;
        if (intraday && i > 0 && minute == 0) date = days.next();
        if (!intraday && i > 0) date = days.next();
        const int32_t open = close + walk.next(step + 1) - step / 2;
        close = open + walk.next(2 * step + 1) - step;
        if (close < 1) close = 1 + walk.next(5);
        const int32_t high = (open > close ? open : close) + walk.next(step + 1);
        int32_t low = (open < close ? open : close) - walk.next(step + 1);
        if (low < 1) low = 1;
        const double volume = 100.0 * (1 + walk.next(intraday ? 500 : 50000));

        fx::Row row;
        row.push_back(date);
        if (intraday) {
            const int hhmm = (9 * 60 + 30 + minute) / 60 * 100 + (9 * 60 + 30 + minute) % 60;
            row.push_back(hhmm * 100);
        }
        row.push_back(open / 100.0);
        row.push_back(high / 100.0);
        row.push_back(low / 100.0);
        row.push_back(close / 100.0);
        row.push_back(volume);
        row.push_back(futures ? 1000 + walk.next(900000) : 0);
        rows.push_back(row);
    }
    return rows;
}

bool write(const std::filesystem::path& dir, const std::string& name, const fx::Bytes& bytes) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "make_bench_dir: cannot write %s\n", (dir / name).c_str());
    return static_cast<bool>(out);
}

// Six-character symbols from the file number: the prefix is of a realistic width.
std::string symbol_of(int file_number) {
    std::string s = "S";
    for (int n = file_number, i = 0; i < 5; ++i, n /= 26) s += static_cast<char>('A' + n % 26);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::fputs("usage: make_bench_dir DIR [XMASTER_SECURITIES [ROWS [FIRST_ROWS]]]\n", stderr);
        return 2;
    }
    const int xmaster_count = argc > 2 ? std::atoi(argv[2]) : 0;
    const long rows_total = argc > 3 ? std::atol(argv[3]) : 2000000;
    const long first_rows = argc > 4 ? std::atol(argv[4]) : LARGEST_FILE;
    const int securities = MASTER_SECURITIES + xmaster_count;
    const long rest = rows_total - first_rows;
    const long mean = securities > 1 ? rest / (securities - 1) : 0;
    // A file after the first gets at most the mean and half of it, or, the last one, the
    // mean and the remainder of the division.
    const long remainder = rest - mean * (securities - 1);
    if (xmaster_count < 0 || xmaster_count > 65535 - MASTER_SECURITIES || first_rows < 1 ||
        first_rows > LARGEST_FILE || mean < 1 || mean + mean / 2 > LARGEST_FILE ||
        mean + remainder > LARGEST_FILE) {
        std::fputs(
            "make_bench_dir: XMASTER_SECURITIES from 0 to 65280, FIRST_ROWS from 1 to 65534, "
            "and ROWS too few or too many for the files\n",
            stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    // Files after the first come in pairs of mean + d and mean - d, d up to half the mean;
    // the last file also takes the remainder of the division, so the total is exact.
    Walk walk(20050103);
    std::vector<fx::Security> master_list;
    std::vector<fx::Security> xmaster_list;
    long deviation = 0;
    bool ok = true;
    for (int n = 1; n <= securities; ++n) {
        const bool intraday = n % 2 == 1;
        long count = first_rows;
        if (n > 1) {
            const bool first_of_pair = n % 2 == 0 && n < securities;
            if (first_of_pair) deviation = walk.next(static_cast<int32_t>(mean / 2) + 1);
            count = n % 2 == 0 ? mean + (first_of_pair ? deviation : 0) : mean - deviation;
            if (n == securities) count += rest - mean * (securities - 1);
        }
        fx::Security s;
        s.file_number = n;
        s.symbol = symbol_of(n);
        s.name = "Bench sec " + std::to_string(n);
        s.long_name = s.name + (intraday ? " intraday" : " daily");
        s.period = intraday ? 'I' : 'D';
        s.fields = intraday ? 8 : 7;
        s.bitset = intraday ? 0xFF : 0x7F;
        s.time_frame = intraday ? 1 : 0;
        const std::vector<fx::Row> rows = bars(s.bitset, static_cast<int>(count), walk);
        s.from_date = static_cast<int32_t>(rows.front()[0]);
        s.to_date = static_cast<int32_t>(rows.back()[0]);
        if (intraday) {
            s.first_time = static_cast<int32_t>(rows.front()[1]);
            s.last_time = static_cast<int32_t>(rows.back()[1]);
        }
        const bool in_master = n <= MASTER_SECURITIES;
        const std::string name = "F" + std::to_string(n) + (in_master ? ".DAT" : ".MWD");
        ok = write(dir, name, fx::price_image(s.bitset, rows)) && ok;
        if (in_master) {
            s.bitset = 0;  // MASTER derives it; EMASTER byte 6 then holds the field count
            master_list.push_back(s);
        } else {
            s.name = s.long_name;
            xmaster_list.push_back(s);
        }
    }
    ok = write(dir, "MASTER", fx::master_image(master_list)) && ok;
    ok = write(dir, "EMASTER", fx::emaster_image(master_list)) && ok;
    if (!xmaster_list.empty()) ok = write(dir, "XMASTER", fx::xmaster_image(xmaster_list)) && ok;
    return ok ? 0 : 1;
}
