// Writes the bundled sample directory: MASTER, EMASTER and XMASTER describing six invented
// securities (daily and intraday, five field layouts) and their price files. The output
// depends on nothing but this program, so regenerating it gives the same bytes.
//
//     make_sample DIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture/fixture_writer.h"

namespace {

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

struct Plan {
    fx::Security security;
    int32_t start_cents;    // first open
    int32_t step_cents;     // largest move from one bar to the next
    int32_t volume_lots;    // typical volume in lots of 100
    int32_t open_interest;  // 0 for shares
    int rows;
};

// Trading days from 2024-03-01 on, weekends left out (March 2024 starts on a Friday).
std::vector<int32_t> trading_days(int count) {
    static const int32_t days_in_month[] = {31, 30, 31};  // March, April, May
    std::vector<int32_t> dates;
    int month = 0;
    int day = 1;
    int weekday = 5;  // Friday
    while (static_cast<int>(dates.size()) < count) {
        if (weekday >= 1 && weekday <= 5) dates.push_back(20240000 + (3 + month) * 100 + day);
        weekday = (weekday + 1) % 7;
        if (++day > days_in_month[month]) {
            day = 1;
            ++month;
        }
    }
    return dates;
}

double price(int32_t cents) { return cents / 100.0; }

// Rows in the file's field order for the security's bit set; intraday bars are
// time_frame minutes apart from 09:30 on 2024-03-28.
std::vector<fx::Row> price_rows(const Plan& plan, uint8_t bitset, Walk& walk) {
    const bool intraday = (bitset & 0x80) != 0;
    const std::vector<int32_t> days = trading_days(plan.rows);
    std::vector<fx::Row> rows;
    int32_t close = plan.start_cents;
    for (int i = 0; i < plan.rows; ++i) {
        const int32_t open = close + walk.next(plan.step_cents / 2 + 1) - plan.step_cents / 4;
        close = open + walk.next(plan.step_cents + 1) - plan.step_cents / 2;
        const int32_t high = (open > close ? open : close) + walk.next(plan.step_cents / 2 + 1);
        const int32_t low = (open < close ? open : close) - walk.next(plan.step_cents / 2 + 1);
        const double volume = 100.0 * (plan.volume_lots / 2 + walk.next(plan.volume_lots));
        const int minutes = 9 * 60 + 30 + i * plan.security.time_frame;

        fx::Row row;
        if (bitset & 0x01) row.push_back(intraday ? 20240328 : days[static_cast<size_t>(i)]);
        if (bitset & 0x80) row.push_back((minutes / 60) * 10000 + (minutes % 60) * 100);
        if (bitset & 0x20) row.push_back(price(open));
        if (bitset & 0x02) row.push_back(price(high));
        if (bitset & 0x04) row.push_back(price(low));
        if (bitset & 0x08) row.push_back(price(close));
        if (bitset & 0x10) row.push_back(volume);
        // Shares carry no open interest; the field is there in the 7-field layout all the same.
        if (bitset & 0x40) {
            row.push_back(plan.open_interest == 0 ? 0 : plan.open_interest + 10 * walk.next(50));
        }
        rows.push_back(row);
    }
    return rows;
}

fx::Security security(int file_number, const char* symbol, const char* long_name, char period,
                      int fields, int time_frame) {
    fx::Security s;
    s.file_number = file_number;
    s.symbol = symbol;
    s.long_name = long_name;
    // MASTER keeps the first 16 characters; EMASTER the whole name.
    s.name = std::string(long_name).substr(0, 16);
    while (!s.name.empty() && s.name.back() == ' ') s.name.pop_back();
    s.period = period;
    s.fields = fields;
    s.time_frame = time_frame;
    return s;
}

bool write(const std::filesystem::path& dir, const char* name, const fx::Bytes& bytes) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "make_sample: cannot write %s\n", (dir / name).string().c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_sample DIR\n", stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    std::vector<Plan> plans = {
        {security(1, "KLPW", "Kelpwater Holdings Inc", 'D', 7, 0), 4215, 90, 1800, 0, 25},
        {security(2, "BRNM", "Brentmoor Energy Corp", 'D', 5, 0), 1873, 40, 5200, 0, 25},
        {security(3, "TDLR", "Tidal Reach Shipping Ltd", 'I', 8, 5), 2650, 12, 300, 0, 24},
        {security(4, "MRSH", "Marsh Lane Foods plc", 'D', 6, 0), 9120, 160, 900, 0, 25},
        {security(5, "QVNT", "Quillvent Software Group", 'I', 6, 15), 13480, 60, 150, 0, 24},
        {security(256, "ORCA", "Orcadia Mineral Resources Ltd", 'D', 7, 0), 712, 18, 9600, 0, 25},
    };
    Walk walk(20240301);
    std::vector<fx::Security> master_list;
    std::vector<fx::Security> xmaster_list;
    bool ok = true;
    for (Plan& plan : plans) {
        fx::Security& s = plan.security;
        const uint8_t bitset = fx::master_bitset(s.period, s.fields);
        const std::vector<fx::Row> rows = price_rows(plan, bitset, walk);
        s.from_date = static_cast<int32_t>(rows.front()[0]);
        s.to_date = static_cast<int32_t>(rows.back()[0]);
        if (s.period == 'I') {
            s.first_time = static_cast<int32_t>(rows.front()[1]);
            s.last_time = static_cast<int32_t>(rows.back()[1]);
        }
        char name[16];
        std::snprintf(name, sizeof name, s.file_number > 255 ? "F%d.MWD" : "F%d.DAT",
                      s.file_number);
        ok = write(dir, name, fx::price_image(bitset, rows)) && ok;
        if (s.file_number > 255) {
            s.name = s.long_name;
            xmaster_list.push_back(s);
        } else {
            master_list.push_back(s);
        }
    }
    ok = write(dir, "MASTER", fx::master_image(master_list)) && ok;
    ok = write(dir, "EMASTER", fx::emaster_image(master_list)) && ok;
    ok = write(dir, "XMASTER", fx::xmaster_image(xmaster_list)) && ok;
    return ok ? 0 : 1;
}
