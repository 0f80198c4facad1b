// "Nothing lost": a directory whose price records encode their own security and position
// (the date and time are the position, the first two numbers the position and the file
// number). The export must write every record exactly once, in file order and record
// order, and damage to one data file must leave every other file's rows byte-identical.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fault/fault_support.h"

namespace {

struct Plan {
    int file_number;
    char period;
    int fields;      // MASTER layouts; XMASTER entries use bitset
    uint8_t bitset;  // 0 = from period and fields
    int rows;
};

// Files 1-12 through MASTER and EMASTER in all eight MASTER layouts, four XMASTER files up
// to 65535. F5.DAT spans many reads; F6.DAT after it must show none of its bytes. F7.DAT is
// missing, F20.DAT is named by no index record.
const std::vector<Plan> PLANS = {
    {1, 'D', 5, 0, 0},         {2, 'D', 6, 0, 1},      {3, 'D', 7, 0, 700},
    {4, 'D', 8, 0, 3},         {5, 'I', 8, 0, 6000},   {6, 'I', 5, 0, 2},
    {7, 'D', 7, 0, 4},         {8, 'I', 6, 0, 17},     {9, 'I', 7, 0, 9},
    {10, 'D', 5, 0, 300},      {11, 'D', 8, 0, 5},     {12, 'I', 8, 0, 64},
    {256, 'D', 0, 0x7F, 33},   {257, 'I', 0, 0xFF, 2}, {1000, 'D', 0, 0x1F, 120},
    {65535, 'I', 0, 0x9F, 41},
};
constexpr int MISSING = 7;

uint8_t bitset_of(const Plan& p) {
    return p.bitset != 0 ? p.bitset : fx::master_bitset(p.period, p.fields);
}

std::string name_of(int file_number) {
    return "F" + std::to_string(file_number) + (file_number > 255 ? ".MWD" : ".DAT");
}

// The i-th number field present in a record, counted in file order.
double number_value(int i, int file_number, int pos) {
    switch (i) {
        case 0:
            return pos;
        case 1:
            return file_number;
        case 2:
            return (file_number * 7 + pos) % 10007;
        case 3:
            return pos % 97;
        case 4:
            return 1000 + pos;
        default:
            return 2000 + file_number % 1000;
    }
}

const uint8_t NUMBER_BITS[6] = {0x20, 0x02, 0x04, 0x08, 0x10, 0x40};  // open .. openint

fx::Bytes price_file(const Plan& p) {
    const uint8_t bits = bitset_of(p);
    std::vector<fx::Row> rows;
    for (int pos = 0; pos < p.rows; ++pos) {
        fx::Row row = {20000000.0 + pos};
        if (bits & 0x80) row.push_back(pos);
        int i = 0;
        for (const uint8_t bit : NUMBER_BITS) {
            if (bits & bit) row.push_back(number_value(i++, p.file_number, pos));
        }
        rows.push_back(row);
    }
    return fx::price_image(bits, rows);
}

// The row kelp must write for record pos of p with -f file_number,all series columns, -F ,
std::string expected_row(const Plan& p, int pos) {
    const uint8_t bits = bitset_of(p);
    const int clock = (bits & 0x80) ? pos : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%d,2000-%02d-%02d,00:%02d:%02d", p.file_number, pos / 100,
                  pos % 100, clock / 100, clock % 100);
    std::string row = text;
    int i = 0;
    for (int k = 0; k < 6; ++k) {
        const bool whole = k >= 4;  // volume and open interest
        if (bits & NUMBER_BITS[k]) {
            std::snprintf(text, sizeof text, whole ? ",%.0f" : ",%.5f",
                          number_value(i++, p.file_number, pos));
            row += text;
        } else {
            row += whole ? ",-0" : ",-0.00000";
        }
    }
    return row;
}

const Args COLUMNS = {"-F", ",", "-f", "file_number,date,time,open,high,low,close,volume,openint"};
const std::string HEADER = "file_number,date,time,open,high,low,close,volume,openint";

class NothingLost : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<fx::Security> low;
        std::vector<fx::Security> high;
        for (const Plan& p : PLANS) {
            fx::Security s;
            s.file_number = p.file_number;
            s.symbol = "S" + std::to_string(p.file_number);
            s.name = s.symbol;
            s.period = p.period;
            s.fields = p.fields;
            s.bitset = p.bitset;
            (p.file_number > 255 ? high : low).push_back(s);
            if (p.file_number != MISSING) dir.write(name_of(p.file_number), price_file(p));
        }
        dir.write("MASTER", fx::master_image(low));
        dir.write("EMASTER", fx::emaster_image(low));
        dir.write("XMASTER", fx::xmaster_image(high));
        dir.write("F20.DAT", price_file({20, 'D', 5, 0, 3}));
    }

    Outcome export_rows(const Args& extra = {}) {
        Args args = COLUMNS;
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(dir.path());
        return spawn_kelp(args);
    }

    FixtureDir dir;
};

TEST_F(NothingLost, EveryRecordAppearsOnceInOrder) {
    std::string expected = HEADER + "\n";
    size_t records = 0;
    for (const Plan& p : PLANS) {
        if (p.file_number == MISSING) continue;
        for (int pos = 0; pos < p.rows; ++pos) expected += expected_row(p, pos) + "\n";
        records += static_cast<size_t>(p.rows);
    }
    const Outcome r = export_rows();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "warning: missing data file: F7.dat (or .mwd)\n");
    EXPECT_EQ(lines_of(r.out).size(), 1 + records);
    EXPECT_EQ(r.out, expected);

    // The same bytes through an output file.
    FixtureDir out;
    const Outcome to_file = export_rows({"-o", out.file("rows.txt")});
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(out.read("rows.txt"), expected);
}

TEST_F(NothingLost, DamageToOneFileLeavesTheOthersByteIdentical) {
    const Outcome base = export_rows();
    ASSERT_EQ(base.status, 0);
    const auto base_rows = group_rows(base.out, 0, ',', true);
    ASSERT_EQ(base_rows.size(), PLANS.size() - 2);  // F1.DAT has no records, F7.DAT is missing

    struct Damage {
        int file_number;
        const char* what;
        std::function<void(std::string&)> apply;
        size_t rows_left;  // rows of the damaged file still written
    };
    const std::vector<Damage> damages = {
        {3, "cut by one byte", [](std::string& b) { b.pop_back(); }, 0},
        {5, "count 65535", [](std::string& b) { b[2] = b[3] = '\xFF'; }, 0},
        {10, "empty", [](std::string& b) { b.clear(); }, 0},
        {12, "count 0", [](std::string& b) { b[2] = b[3] = 0; }, 0},
        {256, "garbage after the last record", [](std::string& b) { b += "garbage"; }, 33},
        {1000, "count one less", [](std::string& b) { b[2] = static_cast<char>(b[2] - 1); }, 119},
        {8, "every record byte flipped",
         [](std::string& b) {
             for (size_t i = 24; i < b.size(); ++i) b[i] = static_cast<char>(~b[i]);
         },
         17},
    };
    for (const Damage& d : damages) {
        const std::string name = name_of(d.file_number);
        const std::string original = dir.read(name);
        std::string damaged = original;
        d.apply(damaged);
        dir.write(name, damaged);
        const Outcome r = export_rows();
        dir.write(name, original);
        EXPECT_EQ(r.status, 0) << name << " " << d.what;
        auto rows = group_rows(r.out, 0, ',', true);
        const std::string key = std::to_string(d.file_number);
        EXPECT_EQ(rows[key].size(), d.rows_left) << name << " " << d.what;
        rows.erase(key);
        auto others = base_rows;
        others.erase(key);
        EXPECT_EQ(rows, others) << name << " " << d.what;
    }
}

}  // namespace
