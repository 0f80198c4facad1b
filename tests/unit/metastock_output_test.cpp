/*
 * Checks the text-parsing and output side of the exporter: column lists, numeric column sets,
 * separators, dates and age limits are parsed from strings, and the results are then applied to
 * settings, data directories and output files. Parsers return a bool, write through a pointer and
 * leave the reason for a failure in the shared error text, so a test reads that text straight
 * after the failing call. The directory tests first write fixture files, then scan them with
 * setDataDirectory, and only then select or exclude entries. The last tests send real output
 * through OutputFile, including to a device that refuses the data.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <tuple>

#include "metastock/data_directory.h"
#include "metastock/date_text.h"
#include "metastock/error_text.h"
#include "metastock/output_file.h"
#include "metastock/output_settings.h"
#include "metastock/symbol_listing.h"
#include "metastock/time_series.h"
#include "metastock/warning_sink.h"
#include "ms_file/render_settings.h"
#include "number_text/float_text.h"
#include "support/fixture_dir.h"
#include "support/fixture_writer.h"

namespace {

using Sets = std::tuple<int, int, int>;  // ts_columns, ts_symbol_columns, symbol_columns

// Flattens the three column sets into one tuple, so that a single comparison covers all of them
// and a failure prints all three values.
Sets sets(const ColumnSet& c) { return {c.ts_columns, c.ts_symbol_columns, c.symbol_columns}; }

// What a parse starts from: no column set the parser leaves in place is a default one.
ColumnSet scrambled() { return ColumnSet{0x5A, 0x1234, 0x4321}; }

// Gives each test a fresh error text and a warning sink. Because the text starts anew per test but
// is shared within one, a message check must follow directly on the call that failed.
class OutputTest : public ::testing::Test {
protected:
    const WarningSink warnings = standard_error_warnings();  // outlives every directory
    ErrorText error;
};

TEST_F(OutputTest, FormatListsGiveTheirColumnSets) {
    // An unsigned first token starts from empty sets, a signed one from the defaults 255, 1,
    // 65535. So "symbol,date,close" gives 1 + 8 = 9, while "-time" gives 255 - 128 = 127. The sign
    // after "+" still counts: "+-symbol" removes bit 1 and turns 65535 into 65534. A list of
    // separators alone has no signed start and selects nothing.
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
        // Starting from values that match no default shows that the parser sets up all three sets
        // itself, even for lists such as "," that name no column.
        ColumnSet columns = scrambled();
        EXPECT_TRUE(parse_output_format(text, &columns, error)) << text << ": " << error.text();
        EXPECT_EQ(sets(columns), expected) << text;
        // The time-series columns go to the renderer, the symbol sets stay beside it.
        OutputSettings settings;
        set_columns(settings, columns);
        EXPECT_EQ(settings.render.ts_columns, std::get<0>(expected)) << text;
        EXPECT_EQ(settings.ts_symbol_columns, std::get<1>(expected)) << text;
        EXPECT_EQ(settings.symbol_columns, std::get<2>(expected)) << text;
    }
}

TEST_F(OutputTest, BadTokensStopTheListAfterEarlierTokensApplied) {
    // The third value shows how far the list got. In "date,bogus,close" the date bit 1 is set and
    // close is not reached. A signed start has already loaded the defaults, which is why "+" and
    // "-+time" report 255, 1, 65535. Text that is not wholly a number, such as "12x", is looked up
    // as a column token instead.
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
        ColumnSet columns = scrambled();
        EXPECT_FALSE(parse_output_format(text, &columns, error)) << text;
        EXPECT_STREQ(error.text(), message) << text;
        EXPECT_EQ(sets(columns), expected) << text;
    }
}

TEST_F(OutputTest, NumericBitsetsSplitAtBitNine) {
    // The low 8 bits are time-series columns and the value shifted right by 9 is the symbol set;
    // bit 8 lands in neither, so octal 0400 = 256 selects nothing. Octal 01777 = 1023 gives 1023 &
    // 255 = 255 and 1023 >> 9 = 1. The octal value 01000000 is 2^18, which shifts down to 512.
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
        ColumnSet columns = scrambled();
        EXPECT_TRUE(parse_output_format(text, &columns, error)) << text << ": " << error.text();
        EXPECT_EQ(sets(columns), expected) << text;
    }
    // The two long values lie below the int32 range and must still be reported as negative, so
    // clamping or wrapping may not turn them into an acceptable set. "-0" in the table above is
    // accepted, because its value is zero.
    for (const char* text : {"-1", "-4294967296", "-99999999999999999999999"}) {
        ColumnSet columns;
        EXPECT_FALSE(parse_output_format(text, &columns, error)) << text;
        EXPECT_STREQ(error.text(), "negative output format bitset") << text;
    }
}

TEST_F(OutputTest, AbsentOrEmptyFormatRestoresTheDefaults) {
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        ColumnSet columns;
        // Parsing "date" first moves the sets away from the defaults; otherwise a parser that left
        // them alone for null or empty text would pass too.
        ASSERT_TRUE(parse_output_format("date", &columns, error));
        EXPECT_TRUE(parse_output_format(text, &columns, error));
        EXPECT_EQ(sets(columns), Sets(255, 1, 65535));
    }
}

TEST_F(OutputTest, SettingsStartAtTheDefaults) {
    const OutputSettings settings{};
    EXPECT_TRUE(settings.print_header);
    EXPECT_EQ(settings.ts_symbol_columns, 1);
    EXPECT_EQ(settings.symbol_columns, 65535);
    EXPECT_EQ(settings.render.ts_columns, 255);
    EXPECT_EQ(settings.render.separator, '\t');
    // Ties the defaults of a bare ColumnSet to those of OutputSettings, which are stored
    // separately and have to agree.
    EXPECT_EQ(sets(ColumnSet{}), Sets(255, 1, 65535));
}

TEST_F(OutputTest, SeparatorIsOneByteAndReachesTheRenderer) {
    char separator = '\t';
    // The empty text, two characters and a doubled separator are all refused, and the check after
    // the loop shows that the old tab survives each refusal.
    for (const char* bad : {"", "ab", ",,"}) {
        EXPECT_FALSE(parse_field_separator(bad, &separator, error)) << bad;
        EXPECT_STREQ(error.text(), "bad field separator");
    }
    EXPECT_EQ(separator, '\t');
    // Control bytes and bytes above 127 are accepted as well. Comparing with good[0] keeps both
    // sides of type char, so "\xff" matches whether char is signed or not.
    for (const char* good : {",", "\x01", "\xff", " "}) {
        EXPECT_TRUE(parse_field_separator(good, &separator, error));
        EXPECT_EQ(separator, good[0]);
    }
    // The columns taken after the separator keep it.
    OutputSettings settings;
    ASSERT_TRUE(parse_field_separator(";", &settings.render.separator, error));
    set_columns(settings, ColumnSet{});
    EXPECT_EQ(settings.render.separator, ';');
}

TEST_F(OutputTest, ColumnTokensAreCaseInsensitive) {
    // Names must match whole: "dat" and "dates" give 0 in both lookups. So does "all", which is a
    // word of the list parser and not a column. A result of 0 therefore means that the token names
    // no column of that kind.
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
    // The result is year * 10000 + month * 100 + day, so "0-1-1" becomes 101. The day is checked
    // against 1..31 and not against the month, which lets 2005-02-31 through. Text after the day
    // is ignored, and blanks are allowed before a number but not before a hyphen.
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
        int32_t date = -1;
        EXPECT_TRUE(parse_date(text, &date, error)) << text;
        EXPECT_EQ(date, value) << text;
    }
    // The wrapping numbers are what sscanf turned into 2000 and 1.
    for (const char* text :
         {"2005-13-01", "2005-00-10", "2005-01-32", "10000-01-01", "-1-01-01", "2005/01/03",
          "2005 -01-03", "2005-01", "", "  ", "x2005-01-03", "4294969296-01-01",
          "2005-4294967297-01", "2005-01-99999999999", "-", "2005--1-03"}) {
        // The value -1 is no date the parser can produce, so finding it again afterwards proves
        // that a refused text leaves the caller's variable alone.
        int32_t date = -1;
        EXPECT_FALSE(parse_date(text, &date, error)) << text;
        EXPECT_STREQ(error.text(), "parsing date time") << text;
        EXPECT_EQ(date, -1) << text;
    }
}

// Sets TZ for one scope and restores it.
class ScopedTimeZone {
public:
    // Remembers the old value before replacing it. An unset TZ is recorded apart from an empty
    // one, since restoring must remove the variable in the first case.
    explicit ScopedTimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        had_old = old != nullptr;
        // Copies the text, because the pointer from getenv may become invalid once the environment
        // is changed.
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
        // Makes the C library take up the new zone, so that later local-time conversions follow
        // it.
        tzset();
#endif
    }

    bool had_old = false;
    std::string saved;
};

TEST_F(OutputTest, ExcludeOlderThanTakesThreeOrSixFieldsOfRepresentableTime) {
    const ScopedTimeZone utc("UTC");
    // With 32-bit time the last second is 2038-01-19 03:14:07, which is 2^31 - 1; one second later
    // is acceptable only where time_t is wider.
    const bool wide = KELP_TIME_BITS == 64;
    // Exactly three or six numbers must be read: "2010-01-01 12:00" stops at five and fails, while
    // "2010-01-01x" has its three and passes. One leading hyphen reverses the limit and is not
    // part of the year. 1970-01-01 gives 0 and is valid, but a second earlier is refused, as are
    // numbers that do not fit an int.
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
        AgeLimit age{-1, false};
        EXPECT_EQ(parse_date_time(text, &age, error), ok) << text;
        if (ok) {
            EXPECT_EQ(age.reversed, text[0] == '-') << text;
            DataDirectory d(INDEX_ALL, warnings);  // no data files: nothing to examine
            EXPECT_TRUE(d.excludeOlderThan(age, error)) << text;
        } else {
            EXPECT_STREQ(error.text(), "parsing date time") << text;
            EXPECT_EQ(age.limit, -1) << text;
        }
    }
    // The limit is the local time the text names, normalised as mktime does.
    const std::pair<const char*, time_t> limits[] = {{"1970-01-01", 0},
                                                     {"-2010-01-01 12:00:00", 1262347200},
                                                     {"2010-01-01 99:99:99", 1262666439},
                                                     {"2038-01-19 03:14:07", 2147483647}};
    // UTC makes these values fixed. For "99:99:99" the surplus is 99 * 3600 + 99 * 60 + 99 =
    // 362439 seconds on top of 1262304000, giving 1262666439.
    for (const auto& [text, limit] : limits) {
        AgeLimit age{-1, false};
        ASSERT_TRUE(parse_date_time(text, &age, error)) << text;
        EXPECT_EQ(age.limit, limit) << text;
    }
}

TEST_F(OutputTest, ExcludeOlderThanFailsWhenADataFileCannotBeExamined) {
    FixtureDir dir;
    fx::Security abc;
    abc.symbol = "ABC";
    dir.write("MASTER", fx::master_image({abc}));
    dir.write("F1.DAT", fx::price_image(0x7F, {}));
    DataDirectory d(INDEX_ALL, warnings);
    // The scan has to succeed while F1.DAT exists, so that the later failure comes from testing
    // its age and not from loading the directory.
    ASSERT_TRUE(d.setDataDirectory(dir.path().c_str(), nullptr, error)) << error.text();
    std::remove(dir.file("F1.DAT").c_str());  // gone between the scan and the test of its age
    AgeLimit age{};
    ASSERT_TRUE(parse_date_time("2010-01-01", &age, error));
    EXPECT_FALSE(d.excludeOlderThan(age, error));
    EXPECT_EQ(std::string(error.text()), dir.path() + "/F1.DAT: No such file or directory");
}

TEST_F(OutputTest, SelectDataFileKeepsOnlyAUsedEntry) {
    FixtureDir dir;
    fx::Security two;
    two.file_number = 2;
    two.symbol = "TWO";
    fx::Security five = two;
    five.file_number = 5;
    five.symbol = "FIVE";
    dir.write("MASTER", fx::master_image({two, five}));
    DataDirectory d(INDEX_ALL, warnings);
    ASSERT_TRUE(d.setDataDirectory(dir.path().c_str(), nullptr, error)) << error.text();
    const int32_t capacity = d.table().capacity();
    // Index 5 must lie inside the table, or the loop at the end would not reach the entry that is
    // selected.
    ASSERT_GT(capacity, 5);
    // Covers zero, a negative number, a gap between used entries, the table's edge and a number
    // far beyond it. All are refused with the same message.
    for (const int32_t n : {0, -1, 3, capacity - 1, capacity, 65535}) {
        EXPECT_FALSE(d.selectDataFile(n, error)) << n;
        EXPECT_STREQ(error.text(), "data file not referenced by master files");
    }
    EXPECT_TRUE(d.selectDataFile(5, error));
    // Selecting 5 must also drop number 2, which the master file does list, and must mark the
    // unused numbers as skipped.
    for (int32_t i = 1; i < capacity; ++i) {
        EXPECT_EQ(d.table().skipped(i), i != 5) << i;
        EXPECT_EQ(d.table().selected(i), i == 5) << i;
    }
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
        // The inner scope closes this output before the loop opens the device again. Its identity
        // is passed to the directory scan, so the output has to be open first.
        OutputFile output;
        ASSERT_TRUE(output.open("/dev/full", dir.path().c_str(), error)) << error.text();
        DataDirectory d(INDEX_ALL, warnings);
        ASSERT_TRUE(d.setDataDirectory(dir.path().c_str(), output.identity(), error));
        EXPECT_FALSE(printSymbols(d, OutputSettings{}, output.stream(), error));
        EXPECT_STREQ(error.text(), "writing interrupted");
    }
    for (const bool with_rows : {true, false}) {
        OutputFile output;
        ASSERT_TRUE(output.open("/dev/full", dir.path().c_str(), error)) << error.text();
        DataDirectory d(INDEX_ALL, warnings);
        ASSERT_TRUE(d.setDataDirectory(dir.path().c_str(), output.identity(), error));
        // Without rows only the header is written, and only the final flush can fail.
        if (!with_rows) {
            // The leading hyphen reverses the limit, so files newer than 1970-01-02 are left out.
            // The fixture file was written just now and drops out, leaving the header as the only
            // output.
            AgeLimit age{};
            ASSERT_TRUE(parse_date_time("-1970-01-02", &age, error));
            ASSERT_TRUE(d.excludeOlderThan(age, error));
        }
        EXPECT_FALSE(printTimeSeries(d, OutputSettings{}, output.stream(), warnings, error))
            << with_rows;
        EXPECT_STREQ(error.text(), "writing interrupted");
    }
}
#endif

// Each output file writes through a buffer of its own; two open at once must not share one.
TEST_F(OutputTest, OutputFilesOpenAtOnceKeepTheirOwnText) {
    FixtureDir dir;
    OutputFile first;
    OutputFile second;
    ASSERT_TRUE(first.open(dir.file("a.txt").c_str(), dir.path().c_str(), error));
    ASSERT_TRUE(second.open(dir.file("b.txt").c_str(), dir.path().c_str(), error));
    // Both texts are still pending when the second is written; a shared buffer would mix or lose
    // them. The files are read only after both closes, which must report success.
    std::fputs("one\n", first.stream());
    std::fputs("two\n", second.stream());
    EXPECT_TRUE(first.close());
    EXPECT_TRUE(second.close());
    EXPECT_EQ(dir.read("a.txt"), "one\n");
    EXPECT_EQ(dir.read("b.txt"), "two\n");
}

}  // namespace
