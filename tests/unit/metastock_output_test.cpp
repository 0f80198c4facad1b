#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <tuple>

#include "metastock/data_directory.h"
#include "metastock/output_settings.h"
#include "ms_file/render_settings.h"
#include "number_text/float_text.h"
#include "support/fixture_dir.h"
#include "support/fixture_writer.h"

namespace {

using Sets = std::tuple<int, int, int>;  // ts_columns, ts_symbol_columns, symbol_columns

Sets sets() {
    return {output_settings.ts_columns, output_settings.ts_symbol_columns,
            output_settings.symbol_columns};
}

// Output settings are process-wide: every test starts from the defaults.
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_output_settings();
        ms_reset_render_settings();
    }
    void TearDown() override {
        reset_output_settings();
        ms_reset_render_settings();
    }
};

TEST_F(OutputTest, FormatListsGiveTheirColumnSets) {
    const std::pair<const char*, Sets> cases[] = {
        {"symbol,date,close", {9, 1, 1}},
        {"-time", {127, 1, 65535}},
        {"all,-time", {127, 65535, 65535}},
        {"+file_name", {255, 65, 65535}},
        {"none", {0, 0, 0}},
        {"-all", {0, 0, 0}},
        {"Date; CLOSE", {9, 0, 0}},
        {"date\tTIME\nopen:high", {163, 0, 0}},
        {",", {0, 0, 0}},
        {" ;: ", {0, 0, 0}},
        {"kind", {0, 512, 512}},
        {"+-symbol,volume", {255, 0, 65534}},
        {"long_name -long_name record_number", {0, 256, 256}},
        {"date,+-date,+openint", {64, 0, 0}},
        {"NONE,OpenInt", {64, 0, 0}},
    };
    for (const auto& [text, expected] : cases) {
        reset_output_settings();
        DataDirectory d;
        EXPECT_TRUE(d.setOutputFormat(text)) << text << ": " << d.lastError();
        EXPECT_EQ(sets(), expected) << text;
        EXPECT_EQ(render_settings().ts_columns, std::get<0>(expected)) << text;
    }
}

TEST_F(OutputTest, BadTokensStopTheListAfterEarlierTokensApplied) {
    const std::tuple<const char*, const char*, Sets> cases[] = {
        {"12x", "invalid format token: 12x", {0, 0, 0}},
        {"12 ", "invalid format token: 12", {0, 0, 0}},
        {"+", "invalid format token", {255, 1, 65535}},
        {"date,-", "invalid format token", {1, 0, 0}},
        {"date,bogus,close", "invalid format token: bogus", {1, 0, 0}},
        {"-+time", "invalid format token: +time", {255, 1, 65535}},
        {"symbols", "invalid format token: symbols", {0, 0, 0}},
        {"0x", "invalid format token: 0x", {0, 0, 0}},
    };
    for (const auto& [text, message, expected] : cases) {
        reset_output_settings();
        ms_reset_render_settings();
        DataDirectory d;
        EXPECT_FALSE(d.setOutputFormat(text)) << text;
        EXPECT_STREQ(d.lastError(), message) << text;
        EXPECT_EQ(sets(), expected) << text;
        EXPECT_EQ(render_settings().ts_columns, 255) << "nothing handed over for " << text;
    }
}

TEST_F(OutputTest, NumericBitsetsSplitAtBitNine) {
    const std::pair<const char*, Sets> cases[] = {
        {"0777", {255, 0, 0}},
        {"0400", {0, 0, 0}},
        {"01777", {255, 1, 1}},
        {"+5", {5, 0, 0}},
        {" 9", {9, 0, 0}},
        {"0x3FF", {255, 1, 1}},
        {"01000000", {0, 512, 512}},
        {"-0", {0, 0, 0}},
        // Beyond int32 the value is the nearest bound, not a wrapped or 64-bit one.
        {"4294967296", {255, 65535, 65535}},
        {"99999999999999999999999", {255, 65535, 65535}},
    };
    for (const auto& [text, expected] : cases) {
        reset_output_settings();
        DataDirectory d;
        EXPECT_TRUE(d.setOutputFormat(text)) << text << ": " << d.lastError();
        EXPECT_EQ(sets(), expected) << text;
    }
    for (const char* text : {"-1", "-4294967296", "-99999999999999999999999"}) {
        DataDirectory d;
        EXPECT_FALSE(d.setOutputFormat(text)) << text;
        EXPECT_STREQ(d.lastError(), "negative output format bitset") << text;
    }
}

TEST_F(OutputTest, AbsentOrEmptyFormatRestoresTheDefaults) {
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        DataDirectory d;
        ASSERT_TRUE(d.setOutputFormat("date"));
        EXPECT_TRUE(d.setOutputFormat(text));
        EXPECT_EQ(sets(), Sets(255, 1, 65535));
        EXPECT_EQ(render_settings().ts_columns, 255);
    }
}

TEST_F(OutputTest, SeparatorIsOneByteAndReachesTheRenderer) {
    DataDirectory d;
    for (const char* bad : {"", "ab", ",,"}) {
        EXPECT_FALSE(d.setFieldSeparator(bad)) << bad;
        EXPECT_STREQ(d.lastError(), "bad field separator");
    }
    EXPECT_EQ(output_settings.separator, '\t');
    for (const char* good : {",", "\x01", "\xff", " "}) {
        EXPECT_TRUE(d.setFieldSeparator(good));
        EXPECT_EQ(output_settings.separator, good[0]);
    }
    ASSERT_TRUE(d.setFieldSeparator(";"));
    ASSERT_TRUE(d.setOutputFormat(nullptr));
    EXPECT_EQ(render_settings().separator, ';');
}

TEST_F(OutputTest, HeaderAndFloatSwitches) {
    set_skip_header(1);
    EXPECT_FALSE(output_settings.print_header);
    set_skip_header(0);
    EXPECT_TRUE(output_settings.print_header);

    EXPECT_TRUE(set_float_columns(false, true));
    EXPECT_EQ(render_settings().volume_writer, &float_to_dec_fixed);
    EXPECT_EQ(render_settings().openint_writer, &float_to_dec_whole);
    EXPECT_TRUE(set_float_columns(true, false));
    EXPECT_EQ(render_settings().openint_writer, &float_to_dec_fixed);
}

TEST_F(OutputTest, ColumnTokensAreCaseInsensitive) {
    const std::tuple<const char*, int, int> cases[] = {
        {"DATE", 1, 0},   {"Time", 128, 0},         {"openint", 64, 0},
        {"Symbol", 0, 1}, {"FIELD_BITSET", 0, 128}, {"kind", 0, 512},
        {"dat", 0, 0},    {"dates", 0, 0},          {"", 0, 0},
        {"all", 0, 0},    {"file name", 0, 0},
    };
    for (const auto& [token, ts, symbol] : cases) {
        EXPECT_EQ(ts_column_bit(token), ts) << token;
        EXPECT_EQ(symbol_column_bit(token), symbol) << token;
    }
}

TEST_F(OutputTest, DateFromReadsYearMonthDayWithRangeChecks) {
    const std::pair<const char*, int32_t> accepted[] = {
        {"2005-01-03", 20050103},
        {"2005-02-31", 20050231},
        {" 2005-1-3", 20050103},
        {"+2005-+01-+03", 20050103},
        {"2005- 01-\t03", 20050103},
        {"2005-01-03T10:00", 20050103},
        {"0-1-1", 101},
        {"9999-12-31", 99991231},
        {"0002005-01-03", 20050103},
    };
    for (const auto& [text, value] : accepted) {
        ms_reset_render_settings();
        DataDirectory d;
        EXPECT_TRUE(d.setDateFrom(text)) << text;
        EXPECT_EQ(d.date_from, value) << text;
        EXPECT_EQ(render_settings().date_from, value) << text;
    }
    // The wrapping numbers are what sscanf turned into 2000 and 1.
    for (const char* text :
         {"2005-13-01", "2005-00-10", "2005-01-32", "10000-01-01", "-1-01-01", "2005/01/03",
          "2005 -01-03", "2005-01", "", "  ", "x2005-01-03", "4294969296-01-01",
          "2005-4294967297-01", "2005-01-99999999999", "-", "2005--1-03"}) {
        ms_reset_render_settings();
        DataDirectory d;
        EXPECT_FALSE(d.setDateFrom(text)) << text;
        EXPECT_STREQ(d.lastError(), "parsing date time") << text;
        EXPECT_EQ(d.date_from, 0) << text;
        EXPECT_EQ(render_settings().date_from, 0) << text;
    }
}

// Sets TZ for one scope and restores it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        had_old = old != nullptr;
        if (had_old) saved = old;
        set(zone);
    }
    ~ScopedTimeZone() { set(had_old ? saved.c_str() : nullptr); }

private:
    static void set(const char* zone) {
#ifdef _WIN32
        _putenv_s("TZ", zone != nullptr ? zone : "");  // an empty value removes it
        _tzset();
#else
        if (zone != nullptr) {
            setenv("TZ", zone, 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
#endif
    }

    bool had_old = false;
    std::string saved;
};

TEST_F(OutputTest, ExcludeOlderThanTakesThreeOrSixFieldsOfRepresentableTime) {
    const ScopedTimeZone utc("UTC");
    const bool wide = KELP_TIME_BITS == 64;
    const std::pair<const char*, bool> cases[] = {
        {"2010-01-01", true},
        {"-2010-01-01", true},
        {"2010-01-01 12:00:00", true},
        {"2010-01-01\n 12:00:00", true},
        {"2010-01-0112:00:00", true},  // the day reads 112 and mktime normalises it
        {"2010-01-01 99:99:99", true},
        {"2010-01-01x", true},
        {"2010-01-01 12:00:00 PM", true},
        {"1970-01-01", true},
        {"2038-01-19 03:14:07", true},
        {"2038-01-19 03:14:08", wide},
        {"2040-01-01", wide},
        {"2010-01-01 12:00", false},
        {"2010-01-01 12", false},
        {"2010-01-01 12:00:x", false},
        {"2010", false},
        {"", false},
        {"-", false},
        {"--2010-01-01", false},
        {"1969-12-31 23:59:59", false},
        {"4294969296-01-01", false},
        {"2010-01-01 4294967296:00:00", false},
        {"2010-01-01 00:00:-2147483649", false},
        {" -2147483648-01-01", false},
        {"2010--2147483648-01", false},
    };
    for (const auto& [text, ok] : cases) {
        DataDirectory d;  // no data files, so only the text is judged
        EXPECT_EQ(d.excludeOlderThan(text), ok) << text;
        if (!ok) {
            EXPECT_STREQ(d.lastError(), "parsing date time") << text;
        }
    }
}

TEST_F(OutputTest, ExcludeOlderThanFailsWhenADataFileCannotBeExamined) {
    FixtureDir dir;
    fx::Security abc;
    abc.symbol = "ABC";
    dir.write("MASTER", fx::master_image({abc}));
    dir.write("F1.DAT", fx::price_image(0x7F, {}));
    DataDirectory d;
    ASSERT_TRUE(d.setDataDirectory(dir.path().c_str())) << d.lastError();
    std::remove(dir.file("F1.DAT").c_str());  // gone between the scan and the test of its age
    EXPECT_FALSE(d.excludeOlderThan("2010-01-01"));
    EXPECT_EQ(std::string(d.lastError()), dir.path() + "/F1.DAT: No such file or directory");
}

TEST_F(OutputTest, SelectDataFileKeepsOnlyAUsedEntry) {
    DataDirectory d;
    d.growMrList(10);
    d.mr_list[2].record_number = 1;
    d.mr_list[5].record_number = 2;
    for (const int32_t n : {0, -1, 3, 9, 10, 65535}) {
        EXPECT_FALSE(d.selectDataFile(n)) << n;
        EXPECT_STREQ(d.lastError(), "data file not referenced by master files");
    }
    EXPECT_TRUE(d.selectDataFile(5));
    for (int32_t i = 1; i < 10; ++i) EXPECT_EQ(d.mr_skip[i] != 0, i != 5) << i;
}

#ifdef __linux__
// A full device accepts the open and fails the writes.
TEST_F(OutputTest, FailedWritesAreNeverSuccess) {
    FixtureDir dir;
    fx::Security abc;
    abc.symbol = "ABC";
    abc.fields = 5;
    dir.write("MASTER", fx::master_image({abc}));
    dir.write("F1.DAT", fx::price_image(0x1F, {{20240102, 10.5, 9.5, 10.0, 1200.0}}));
    {
        DataDirectory d;
        ASSERT_TRUE(d.setOutputFile("/dev/full"));
        ASSERT_TRUE(d.setDataDirectory(dir.path().c_str()));
        EXPECT_FALSE(d.printSymbols());
        EXPECT_STREQ(d.lastError(), "writing interrupted");
    }
    for (const bool with_rows : {true, false}) {
        ms_reset_render_settings();
        DataDirectory d;
        ASSERT_TRUE(d.setOutputFile("/dev/full"));
        ASSERT_TRUE(d.setDataDirectory(dir.path().c_str()));
        ASSERT_TRUE(d.setOutputFormat(nullptr));
        // Without rows only the header is written, and only the final flush can fail.
        if (!with_rows) {
            ASSERT_TRUE(d.excludeOlderThan("-1970-01-02"));
        }
        EXPECT_FALSE(d.printTimeSeries()) << with_rows;
        EXPECT_STREQ(d.lastError(), "writing interrupted");
    }
    ms_reset_render_settings();
}
#endif

// Output streams write through a buffer of the module's own; two open at once must not share it.
TEST_F(OutputTest, OutputFilesOpenAtOnceKeepTheirOwnText) {
    FixtureDir dir;
    DataDirectory first;
    DataDirectory second;
    ASSERT_TRUE(first.setOutputFile(dir.file("a.txt").c_str()));
    ASSERT_TRUE(second.setOutputFile(dir.file("b.txt").c_str()));
    std::fputs("one\n", first.out_stream);
    std::fputs("two\n", second.out_stream);
    EXPECT_TRUE(first.closeOutput());
    EXPECT_TRUE(second.closeOutput());
    EXPECT_EQ(dir.read("a.txt"), "one\n");
    EXPECT_EQ(dir.read("b.txt"), "two\n");
}

}  // namespace
