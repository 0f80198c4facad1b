// Damaged copies of one small valid directory, run in this process: every byte of every
// file set to a few values, every file cut at every length, and counts that lie. A run
// must end with status 0 or 2, leave the directory as it was, and keep the rows of every
// file that the damage does not touch byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fault/fault_support.h"

namespace {

const Args EXPORT = {"-f", "+file_name"};  // symbol, file name, the eight series columns
const Args LISTING = {"-s"};
const Args DUMPS = {"-m", "-e", "-x"};
constexpr size_t EXPORT_KEY = 1;   // file_name column of an export row
constexpr size_t LISTING_KEY = 6;  // file_name column of a listing row

fx::Security security(int file_number, const char* symbol, char period, int fields) {
    fx::Security s;
    s.file_number = file_number;
    s.symbol = symbol;
    s.name = std::string(symbol) + " CORP";
    s.long_name = std::string(symbol) + " CORPORATION OF NOWHERE";
    s.period = period;
    s.fields = fields;
    s.from_date = 20240102;
    s.to_date = 20240104;
    if (period == 'I') {
        s.time_frame = 15;
        s.first_time = 93000;
        s.last_time = 100000;
    }
    return s;
}

// MASTER and EMASTER describe F1.DAT (daily, 7 fields), XMASTER describes F256.MWD
// (intraday, 8 fields).
void write_valid(const FixtureDir& dir) {
    const fx::Security low = security(1, "AAA", 'D', 7);
    const fx::Security high = security(256, "XXX", 'I', 8);
    dir.write("MASTER", fx::master_image({low}));
    dir.write("EMASTER", fx::emaster_image({low}));
    dir.write("XMASTER", fx::xmaster_image({high}));
    dir.write("F1.DAT", fx::price_image(0x7F, {{20240102, 10.5, 11.0, 10.0, 10.75, 1200, 7},
                                               {20240103, 10.75, 12.5, 10.5, 12.0, 3400, 8},
                                               {20240104, 12.0, 12.25, 11.0, 11.5, 560, 9}}));
    dir.write("F256.MWD",
              fx::price_image(0xFF, {{20240102, 93000, 20.0, 20.5, 19.75, 20.25, 100, 1},
                                     {20240102, 94500, 20.25, 21.0, 20.0, 20.75, 200, 2}}));
}

// The files whose export and listing rows must survive damage to `damaged` unchanged.
struct Untouched {
    std::set<std::string> export_rows;
    std::set<std::string> listing_rows;
};

Untouched untouched_by(const std::string& damaged) {
    // EMASTER only lengthens names, which an export without long_name does not show.
    if (damaged == "MASTER") return {{"F256.MWD"}, {"F256.MWD"}};
    if (damaged == "EMASTER") return {{"F1.DAT", "F256.MWD"}, {"F256.MWD"}};
    if (damaged == "XMASTER") return {{"F1.DAT"}, {"F1.DAT"}};
    // The listing reads no price file.
    if (damaged == "F1.DAT") return {{"F256.MWD"}, {"F1.DAT", "F256.MWD"}};
    return {{"F1.DAT"}, {"F1.DAT", "F256.MWD"}};
}

class Sweep : public ::testing::Test {
protected:
    void SetUp() override {
        write_valid(dir);
        original = snapshot(dir);
        export_base = run(EXPORT);
        listing_base = run(LISTING);
        ASSERT_EQ(export_base.status, 0);
        ASSERT_EQ(export_base.err, "");
        ASSERT_EQ(listing_base.status, 0);
        ASSERT_EQ(lines_of(export_base.out).size(), 6u);
        ASSERT_EQ(lines_of(listing_base.out).size(), 3u);
        // The rows of each file must be told apart, or the comparisons below prove nothing.
        const std::set<std::string> both = {"F1.DAT", "F256.MWD"};
        for (const auto& [base, key] :
             {std::pair{&export_base, EXPORT_KEY}, std::pair{&listing_base, LISTING_KEY}}) {
            std::set<std::string> keys;
            for (const auto& group : group_rows(base->out, key, '\t', true))
                keys.insert(group.first);
            ASSERT_EQ(keys, both);
        }
    }

    Outcome run(const Args& command) {
        Args args = command;
        args.push_back("-o");
        args.push_back(out_dir.file("out.txt"));
        args.push_back(dir.path());
        return run_in_process(args, dir.path());
    }

    // Runs the three commands over the directory as damaged; returns a description of the
    // first broken promise, or "" when all were kept.
    std::string check_damaged(const std::string& damaged,
                              std::map<std::string, std::string> files) {
        const Untouched keep = untouched_by(damaged);
        for (const Args* command : {&EXPORT, &LISTING, &DUMPS}) {
            const Outcome r = run(*command);
            if (r.status != 0 && r.status != 2) return "status " + std::to_string(r.status);
            if (r.status == 2 && r.err.find("error: ") == std::string::npos) {
                return "status 2 without an error line";
            }
            if (snapshot(dir) != files) return "the data directory changed";
            if (command == &DUMPS) continue;
            const bool listing = command == &LISTING;
            const Outcome& base = listing ? listing_base : export_base;
            if (lines_of(r.out).empty() || lines_of(r.out)[0] != lines_of(base.out)[0]) {
                return std::string(listing ? "listing" : "export") + " header changed";
            }
            const size_t key = listing ? LISTING_KEY : EXPORT_KEY;
            auto rows = group_rows(r.out, key, '\t', true);
            auto base_rows = group_rows(base.out, key, '\t', true);
            for (const std::string& file : listing ? keep.listing_rows : keep.export_rows) {
                if (rows[file] != base_rows[file]) {
                    return std::string(listing ? "listing" : "export") + " rows of " + file +
                           " changed:\n" + r.out + "stderr:\n" + r.err;
                }
            }
        }
        return "";
    }

    FixtureDir dir;
    FixtureDir out_dir;
    std::map<std::string, std::string> original;
    Outcome export_base;
    Outcome listing_base;
};

TEST_F(Sweep, EveryByteOfEveryFileSetToFourValues) {
    int runs = 0;
    for (const auto& [name, bytes] : original) {
        for (size_t at = 0; at < bytes.size(); ++at) {
            const auto was = static_cast<uint8_t>(bytes[at]);
            std::set<uint8_t> values = {0x00, 0xFF, static_cast<uint8_t>(was + 1),
                                        static_cast<uint8_t>(was ^ 0x80)};
            values.erase(was);
            for (const uint8_t value : values) {
                std::map<std::string, std::string> files = original;
                files[name][at] = static_cast<char>(value);
                dir.write(name, files[name]);
                const std::string broken = check_damaged(name, files);
                ASSERT_EQ(broken, "") << name << " byte " << at << " set to " << int{value};
                ++runs;
            }
        }
        dir.write(name, bytes);
    }
    EXPECT_GT(runs, 3000);
}

// A price file with one changed record byte keeps its row count and differs in one row at
// most; a changed header byte other than the count changes nothing.
TEST_F(Sweep, DamageInsideAPriceFileStaysInItsRecord) {
    const std::string bytes = original["F1.DAT"];
    const auto base_rows = group_rows(export_base.out, EXPORT_KEY, '\t', true)["F1.DAT"];
    constexpr size_t RECORD = 28;
    for (size_t at = 0; at < bytes.size(); ++at) {
        if (at == 2 || at == 3) continue;  // the record count
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        dir.write("F1.DAT", damaged);
        const Outcome r = run(EXPORT);
        ASSERT_EQ(r.status, 0) << at;
        const auto rows = group_rows(r.out, EXPORT_KEY, '\t', true)["F1.DAT"];
        ASSERT_EQ(rows.size(), base_rows.size()) << at;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (at < RECORD || i != at / RECORD - 1) {
                EXPECT_EQ(rows[i], base_rows[i]) << at;
            }
        }
    }
}

TEST_F(Sweep, EveryFileCutAtEveryLength) {
    const std::map<std::string, std::string> warning = {
        {"MASTER", "warning: MASTER: not usable\n"},
        {"EMASTER", "warning: EMASTER: not usable\n"},
        {"XMASTER", "warning: XMASTER: not usable\n"},
        {"F1.DAT", "warning: fdat file unusable: F1.DAT\n"},
        {"F256.MWD", "warning: fdat file unusable: F256.MWD\n"}};
    for (const auto& [name, bytes] : original) {
        for (size_t length = 0; length < bytes.size(); ++length) {
            std::map<std::string, std::string> files = original;
            files[name].resize(length);
            dir.write(name, files[name]);
            ASSERT_EQ(check_damaged(name, files), "") << name << " cut to " << length;
            // Every cut file is unusable as a whole: its own rows go, the others stay.
            const Outcome r = run(EXPORT);
            EXPECT_NE(r.err.find(warning.at(name)), std::string::npos) << name << length << r.err;
            const auto rows = group_rows(r.out, EXPORT_KEY, '\t', true);
            if (name == "F1.DAT" || name == "F256.MWD" || name == "XMASTER") {
                const std::string lost = name == "F1.DAT" ? "F1.DAT" : "F256.MWD";
                EXPECT_EQ(rows.count(lost), 0u) << name << " cut to " << length;
            } else {
                // EMASTER alone, or MASTER alone, describes F1.DAT just the same.
                EXPECT_EQ(rows, group_rows(export_base.out, EXPORT_KEY, '\t', true)) << name;
            }
        }
        dir.write(name, bytes);
    }
}

struct CountCase {
    const char* what;
    const char* file;
    size_t offset;
    int width;  // 1 or 2 bytes, little-endian
    uint16_t value;
    const char* warning;         // "" = none
    std::set<std::string> rows;  // files whose rows are written, unchanged
};

TEST_F(Sweep, CountsThatLieOrAreZeroOrTheLargest) {
    const std::vector<CountCase> cases = {
        {"MASTER claims 255", "MASTER", 0, 1, 255, "MASTER: not usable", {"F1.DAT", "F256.MWD"}},
        {"MASTER count 0", "MASTER", 0, 1, 0, "MASTER: not usable", {"F1.DAT", "F256.MWD"}},
        {"EMASTER claims 255", "EMASTER", 0, 1, 255, "EMASTER: not usable", {"F1.DAT", "F256.MWD"}},
        {"EMASTER count 0", "EMASTER", 0, 1, 0, "EMASTER: not usable", {"F1.DAT", "F256.MWD"}},
        {"XMASTER claims 65535", "XMASTER", 10, 2, 65535, "XMASTER: not usable", {"F1.DAT"}},
        {"XMASTER count 0", "XMASTER", 10, 2, 0, "XMASTER: not usable", {"F1.DAT"}},
        {"price file claims 65535",
         "F1.DAT",
         2,
         2,
         65535,
         "fdat file unusable: F1.DAT",
         {"F256.MWD"}},
        {"price file count 0", "F1.DAT", 2, 2, 0, "fdat file unusable: F1.DAT", {"F256.MWD"}},
        {"price file count 1: no records",
         "F1.DAT",
         2,
         2,
         1,
         "F1.DAT: 3 records beyond the header's count not written",
         {"F256.MWD"}},
        {"price file claims one more",
         "F256.MWD",
         2,
         2,
         4,
         "fdat file unusable: F256.MWD",
         {"F1.DAT"}},
        {"price file claims one less",
         "F256.MWD",
         2,
         2,
         2,
         "F256.MWD: 1 record beyond the header's count not written",
         {"F1.DAT"}},
    };
    const auto base = group_rows(export_base.out, EXPORT_KEY, '\t', true);
    for (const CountCase& c : cases) {
        std::string bytes = original[c.file];
        bytes[c.offset] = static_cast<char>(c.value & 0xFF);
        if (c.width == 2) bytes[c.offset + 1] = static_cast<char>(c.value >> 8);
        dir.write(c.file, bytes);
        const Outcome r = run(EXPORT);
        dir.write(c.file, original[c.file]);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, *c.warning ? std::string("warning: ") + c.warning + "\n" : "") << c.what;
        auto rows = group_rows(r.out, EXPORT_KEY, '\t', true);
        if (std::string(c.what) == "price file claims one less") {
            // The count decides: the last record is left out, the first is written.
            EXPECT_EQ(rows["F256.MWD"], std::vector<std::string>{base.at("F256.MWD")[0]});
            rows.erase("F256.MWD");
        }
        std::map<std::string, std::vector<std::string>> expected;
        for (const std::string& f : c.rows) expected[f] = base.at(f);
        EXPECT_EQ(rows, expected) << c.what;
    }

    // All three index counts 0: nothing is usable and the run fails.
    dir.write("MASTER", std::string(original["MASTER"]).replace(0, 1, 1, '\0'));
    dir.write("EMASTER", std::string(original["EMASTER"]).replace(0, 1, 1, '\0'));
    dir.write("XMASTER", std::string(original["XMASTER"]).replace(10, 1, 1, '\0'));
    const Outcome r = run(EXPORT);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: all *Master files invalid\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
