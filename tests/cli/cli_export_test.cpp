/*
 * Checks what kelp writes for the time-series export and the symbol listing, and how it ends when
 * options, data files or the output are bad. Most tests start from the same two securities, one
 * lacking open and open interest and one with all seven fields, then append the directory to the
 * arguments and compare status, output and errors. Tests about age set the modification times
 * first and fix the time zone, because the limit is read as local time.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include <sys/utime.h>
#else
#include <utime.h>
#endif

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixture_dir.h"
#include "support/fixture_writer.h"
#include "support/run_kelp.h"

namespace {

using Args = std::vector<std::string>;

// Its length also serves to cut the hint off the end of an error text, so the final newline must
// stay part of it.
const std::string HINT = "Try `kelp --help' for more information.\n";

// 2009-12-31 23:59:59 and 2010-01-01 00:00:00 UTC.
constexpr time_t BEFORE_2010 = 1262303999;
constexpr time_t AT_2010 = 1262304000;

// The field count must fit the bitset of the price image: 5 goes with 0x1F and 7 with 0x7F. The
// listing shows these bitsets in decimal, as 31 and 127. The dates go into the index record only;
// they do not affect which price rows exist.
fx::Security daily(int file_number, const char* symbol, const char* name, int fields,
                   int32_t from_date = 0, int32_t to_date = 0) {
    fx::Security s;
    s.file_number = file_number;
    s.symbol = symbol;
    s.name = name;
    s.period = 'D';
    s.fields = fields;
    s.from_date = from_date;
    s.to_date = to_date;
    return s;
}

// ABC (file 1) is a 5-field daily security: no open and no open interest in its records.
// XYZ (file 2) has seven fields.
void write_two_securities(const FixtureDir& dir) {
    // The date ranges agree with the rows below. XYZ has no row for 2024-01-03, so a start date of
    // that day must take its row of the 4th.
    dir.write("MASTER", fx::master_image({daily(1, "ABC", "ABC CORP", 5, 20240102, 20240103),
                                          daily(2, "XYZ", "XYZ INC", 7, 20240102, 20240104)}));
    // With five fields the values are date, high, low, close and volume, so 10.5 is the high and
    // not the open.
    dir.write("F1.DAT", fx::price_image(0x1F, {{20240102, 10.5, 9.5, 10.0, 1200},
                                               {20240103, 11.25, 10.0, 11.0, 800}}));
    // With all seven fields the open follows the date and the open interest ends the row: 20.0 is
    // the open and 42 the open interest.
    dir.write("F2.DAT", fx::price_image(0x7F, {{20240102, 20.0, 21.0, 19.5, 20.5, 5000, 42},
                                               {20240104, 20.5, 22.0, 20.25, 21.75, 6000, 40}}));
}

// Sets access and modification time alike. A failed ASSERT leaves only this function, so the
// calling test is marked as failed but carries on.
void set_mtime(const std::string& path, time_t t) {
#ifdef _WIN32
    struct _utimbuf times = {t, t};
    ASSERT_EQ(_utime(path.c_str(), &times), 0) << path;
#else
    const struct utimbuf times = {t, t};
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
#endif
}

// The arguments are taken by value because the directory is appended to them. It comes last, so an
// option at the end of the list must already have its value.
RunResult run_in(const FixtureDir& dir, Args args, const RunOptions& options = {}) {
    args.push_back(dir.path());
    return run_kelp(args, options);
}

// Shows an empty argument that a join with spaces would hide: {"-F", ""} becomes "[-F][]".
std::string join(const Args& args) {
    std::string text;
    for (const auto& a : args) text += "[" + a + "]";
    return text;
}

struct Case {
    Args args;
    std::string out;
};

// For runs that must succeed without a warning: status 0 and an empty standard error are demanded
// along with the output. The cases share one directory, so they must not leave files in it.
void expect_cases(const FixtureDir& dir, const std::vector<Case>& cases,
                  const RunOptions& options = {}) {
    for (const auto& c : cases) {
        const RunResult r = run_in(dir, c.args, options);
        EXPECT_EQ(r.status, 0) << join(c.args);
        EXPECT_EQ(r.out, c.out) << join(c.args);
        EXPECT_EQ(r.err, "") << join(c.args);
    }
}

TEST(CliExport, DefaultExportMarksAbsentFields) {
    FixtureDir dir;
    write_two_securities(dir);
    const RunResult r = run_in(dir, {});
    EXPECT_EQ(r.status, 0);
    // ABC has no open and no open interest, so this golden file holds both absent and real values
    // in the same columns.
    expect_golden("export_default.out", r.out);
    EXPECT_EQ(r.err, "");
}

// An absent field is written as negative zero in its column's format: "-0.00000" for the open,
// "-0" for the open interest. With --float-openint the latter becomes "-0.00000" too, whereas
// --float-volume changes the volume alone.
TEST(CliExport, ColumnsSeparatorHeaderAndFloatSwitches) {
    FixtureDir dir;
    write_two_securities(dir);
    // Columns keep a fixed order whatever the -f text says: "Close; DATE" gives date, then close.
    // A list of only "-name" tokens starts from the default columns and removes those. Numbers
    // with a leading 0 are octal bitsets: 01001 has bits 0 and 9 set and selects date and symbol,
    // while 0777 selects the eight time-series columns. The start date is inclusive, and one past
    // the last row leaves just the header.
    expect_cases(
        dir,
        {
            {{"-n", "-F", ","},
             "ABC,2024-01-02,00:00:00,-0.00000,10.50000,9.50000,10.00000,1200,-0\n"
             "ABC,2024-01-03,00:00:00,-0.00000,11.25000,10.00000,11.00000,800,-0\n"
             "XYZ,2024-01-02,00:00:00,20.00000,21.00000,19.50000,20.50000,5000,42\n"
             "XYZ,2024-01-04,00:00:00,20.50000,22.00000,20.25000,21.75000,6000,40\n"},
            {{"-f", "symbol,date,close"},
             "symbol\tdate\tclose\nABC\t2024-01-02\t10.00000\nABC\t2024-01-03\t11.00000\n"
             "XYZ\t2024-01-02\t20.50000\nXYZ\t2024-01-04\t21.75000\n"},
            {{"-f", "Close; DATE"},
             "date\tclose\n2024-01-02\t10.00000\n2024-01-03\t11.00000\n"
             "2024-01-02\t20.50000\n2024-01-04\t21.75000\n"},
            {{"-f", "symbol", "-n"}, "ABC\nABC\nXYZ\nXYZ\n"},
            {{"-f", "01001"},
             "symbol\tdate\nABC\t2024-01-02\nABC\t2024-01-03\nXYZ\t2024-01-02\n"
             "XYZ\t2024-01-04\n"},
            {{"-f", "0777", "-n", "--fdat", "1"},
             "2024-01-02\t00:00:00\t-0.00000\t10.50000\t9.50000\t10.00000\t1200\t-0\n"
             "2024-01-03\t00:00:00\t-0.00000\t11.25000\t10.00000\t11.00000\t800\t-0\n"},
            {{"-f", "kind,file_number,-symbol,volume"},
             "file_number\tkind\tvolume\n1\tM\t1200\n1\tM\t800\n2\tM\t5000\n2\tM\t6000\n"},
            {{"-f", "-time,-openint,-open", "-F", ";", "--fdat", "2"},
             "symbol;date;high;low;close;volume\nXYZ;2024-01-02;21.00000;19.50000;20.50000;5000\n"
             "XYZ;2024-01-04;22.00000;20.25000;21.75000;6000\n"},
            {{"--float-volume", "-f", "volume,openint"},
             "volume\topenint\n1200.00000\t-0\n800.00000\t-0\n5000.00000\t42\n6000.00000\t40\n"},
            {{"--float-openint", "-f", "volume,openint"},
             "volume\topenint\n1200\t-0.00000\n800\t-0.00000\n5000\t42.00000\n6000\t40.00000\n"},
            {{"--date-from", "2024-01-03", "-f", "symbol,date"},
             "symbol\tdate\nABC\t2024-01-03\nXYZ\t2024-01-04\n"},
            {{"--date-from", "2024-01-05", "-f", "symbol,date"}, "symbol\tdate\n"},
        });
}

TEST(CliExport, SymbolListing) {
    FixtureDir dir;
    write_two_securities(dir);
    const RunResult r = run_in(dir, {"-s"});
    EXPECT_EQ(r.status, 0);
    expect_golden("symbols_default.out", r.out);
    EXPECT_EQ(r.err, "");
    // The fixed column order holds here too: "symbol,file_number,to_date" is written as symbol,
    // to_date, file_number. Time-series columns in the -f text are dropped as long as a symbol
    // column remains.
    expect_cases(dir, {
                          {{"-s", "-n"},
                           "ABC\tABC CORP\tD\t2024-01-02\t2024-01-03\t1\tF1.DAT\t31\t1\tM\n"
                           "XYZ\tXYZ INC\tD\t2024-01-02\t2024-01-04\t2\tF2.DAT\t127\t2\tM\n"},
                          {{"-s", "-f", "kind"}, "kind\nM\nM\n"},
                          {{"-s", "--fdat", "2", "-f", "symbol,file_name"},
                           "symbol\tfile_name\nXYZ\tF2.DAT\n"},
                          {{"-s", "-F", ",", "-f", "symbol,file_number,to_date"},
                           "symbol,to_date,file_number\nABC,2024-01-03,1\nXYZ,2024-01-04,2\n"},
                          // Time-series choices leave the listing alone.
                          {{"-s", "--date-from", "2030-01-01", "--float-volume", "--float-openint",
                            "-f", "symbol,date,close"},
                           "symbol\nABC\nXYZ\n"},
                      });
}

TEST(CliExport, OptionErrorsEndTheRunBeforeAnyOutput) {
    FixtureDir dir;
    write_two_securities(dir);
    // Several values sit just outside what is accepted. 0400 sets a bit that selects no column.
    // The year 4294969296 is 2^32 + 2000, so it would pass as 2000 if it were cut to 32 bits.
    // "12:00" lacks the seconds, and --fdat 3 is one above the highest file in the fixture.
    const std::pair<Args, std::string> cases[] = {
        {{"-f", "0400"}, "bad output format: no columns given"},
        {{"-f", "none"}, "bad output format: no columns given"},
        {{"-s", "-f", "date,close"}, "bad output format: no symbol columns given"},
        {{"-s", "-f", "none"}, "bad output format: no symbol columns given"},
        {{"-f", "-1"}, "negative output format bitset"},
        {{"-f", "12x"}, "invalid format token: 12x"},
        {{"-f", "date,+"}, "invalid format token"},
        {{"-F", ""}, "bad field separator"},
        {{"-F", "ab"}, "bad field separator"},
        {{"--fdat", "0"}, "data file not referenced by master files"},
        {{"--fdat", "3"}, "data file not referenced by master files"},
        {{"--date-from", "2005-13-01"}, "parsing date time"},
        {{"--date-from", "4294969296-01-01"}, "parsing date time"},
        {{"--exclude-older-than", "2010-01-01 12:00"}, "parsing date time"},
        {{"--exclude-older-than", "1969-12-31"}, "parsing date time"},
    };
    RunOptions utc;
    // Age limits are read as local time, so a fixed zone keeps the cases independent of the
    // machine's setting.
    utc.env = {"TZ=UTC"};
    for (const auto& [args, message] : cases) {
        const RunResult r = run_in(dir, args, utc);
        EXPECT_EQ(r.status, 2) << join(args);
        // Not even the header may be written, so all these options have to be checked before the
        // output starts.
        EXPECT_EQ(r.out, "") << join(args);
        EXPECT_EQ(r.err, "error: " + message + "\n" + HINT) << join(args);
    }
}

TEST(CliExport, MissingAndUnusableDataFilesAreWarnedInOrder) {
    FixtureDir dir;
    // The two faulty securities stand between two good ones: the rows of XYZ show that the run
    // goes on after a missing and after an unusable file.
    dir.write("MASTER", fx::master_image({daily(1, "ABC", "", 5), daily(2, "MISS", "", 5),
                                          daily(3, "BAD", "", 5), daily(4, "XYZ", "", 5)}));
    const fx::Row row = {20240102, 10.5, 9.5, 10.0, 1200};
    dir.write("F1.DAT", fx::price_image(0x1F, {row}));
    fx::Bytes short_image = fx::price_image(0x1F, {row, row});
    // Dropping a single byte is enough to make the length contradict the header.
    short_image.pop_back();  // the header still counts two records
    dir.write("F3.DAT", short_image);
    dir.write("F4.DAT", fx::price_image(0x1F, {row}));

    const RunResult r = run_in(dir, {"-f", "symbol,date"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "symbol\tdate\nABC\t2024-01-02\nXYZ\t2024-01-02\n");
    // The warnings follow the order of the securities. The missing file is named by a built name,
    // F2.dat, as there is no name on disk to quote; the unusable one appears as it is spelled
    // there.
    EXPECT_EQ(r.err,
              "warning: missing data file: F2.dat (or .mwd)\n"
              "warning: fdat file unusable: F3.DAT\n");

    // The listing names the missing file's entry with an empty file name, even when every
    // existing data file is excluded by age: there is no file whose age could be tested.
    expect_cases(dir,
                 {{{"-s", "-n", "-f", "symbol,file_name,kind"},
                   "ABC\tF1.DAT\tM\nMISS\t\tM\nBAD\tF3.DAT\tM\nXYZ\tF4.DAT\tM\n"},
                  {{"-s", "-n", "-f", "symbol,file_name", "--exclude-older-than", "-1970-01-02"},
                   "MISS\t\n"}});
}

TEST(CliExport, UnreadableDataFileEndsTheRunAfterEarlierRows) {
    FixtureDir dir;
    write_two_securities(dir);
    // The file has to go first, since a directory cannot be created under a name already in use.
    std::remove(dir.file("F2.DAT").c_str());
    dir.mkdir("F2.DAT");
    const RunResult r = run_in(dir, {"-f", "symbol,date", "-n"});
    EXPECT_EQ(r.status, 2);
    // Rows of ABC were written before F2.DAT was reached and are kept, unlike with a bad option,
    // where nothing is written.
    EXPECT_EQ(r.out, "ABC\t2024-01-02\nABC\t2024-01-03\n");
    // The reason after the path is the directory module's or the system's.
    const std::string head = "error: " + dir.path() + "/F2.DAT: ";
    EXPECT_EQ(r.err.compare(0, head.size(), head), 0) << r.err;
    // The first newline must be the one directly before the hint, which proves that a single error
    // line comes first and no warning precedes it.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - HINT.size() - 1) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - HINT.size()), HINT);
}

TEST(CliExport, ExcludeOlderThanKeepsFilesByModificationTime) {
    FixtureDir dir;
    write_two_securities(dir);
    // The two files lie one second apart, on either side of midnight, so a limit that is off by
    // one second changes the result.
    set_mtime(dir.file("F1.DAT"), BEFORE_2010);
    set_mtime(dir.file("F2.DAT"), AT_2010);
    const std::string header = "symbol\tdate\n";
    const std::string abc = "ABC\t2024-01-02\nABC\t2024-01-03\n";
    const std::string xyz = "XYZ\t2024-01-02\nXYZ\t2024-01-04\n";
    const auto args = [](const char* limit) {
        return Args{"-f", "symbol,date", "--exclude-older-than", limit};
    };
    RunOptions utc;
    utc.env = {"TZ=UTC"};
    // A plain limit keeps files modified at or after it: F2.DAT, at exactly 2010-01-01 00:00:00,
    // stays. A leading minus keeps only those strictly before it, so "-2009-12-31 23:59:59" drops
    // F1.DAT, whose time equals the limit, and F2.DAT as well.
    expect_cases(
        dir,
        {
            {args("2010-01-01"), header + xyz},
            {args("-2010-01-01"), header + abc},
            {args("2010-01-01 00:00:01"), header},
            {args("2009-12-31 23:59:59"), header + abc + xyz},
            {args("-2009-12-31 23:59:59"), header},
            // --fdat picks file 1 first; its age may still leave it out.
            {{"--fdat", "1", "-f", "symbol,date", "--exclude-older-than", "2010-01-01"}, header},
            {{"-s", "-f", "symbol", "--exclude-older-than", "2010-01-01"}, "symbol\nXYZ\n"},
        },
        utc);

    // The limit is local time: 19:00 five hours west of UTC is midnight UTC.
    RunOptions west;
    west.env = {"TZ=EST5"};
    // EST5 is the POSIX form of a zone: a fixed offset with no daylight saving rule and no need
    // for a zone database.
    expect_cases(dir, {{args("2009-12-31 19:00:00"), header + xyz}}, west);

    // 2040 lies beyond January 2038, the end of a signed 32-bit time. A build with such a time
    // type has to reject the date instead of wrapping it.
    const RunResult r = run_in(dir, args("2040-01-01"), utc);
    if (KELP_TIME_BITS == 64) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, header);
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "error: parsing date time\n" + HINT);
    }
}

TEST(CliExport, NewOutputFileNamedLikeAFileOfTheDirectoryIsRefused) {
    // The next run's scan would take such a file as an index or data file (in any letter
    // case): it is refused before anything is created.
    FixtureDir dir;
    write_two_securities(dir);
    // F1.MWD would be a second name for data file 1, and the other names check that letter case is
    // ignored. None of them exists yet, which the check after the run depends on.
    for (const char* name : {"F1.MWD", "F2.mwd", "emaster", "XMaster"}) {
        const RunResult r = run_in(dir, {"-o", dir.file(name)});
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err, "error: " + dir.file(name) +
                             ": output file would be read as a file of the data directory\n" + HINT)
            << name;
        // Looks at the disk as well as the message, because a refusal that came after the open
        // would leave an empty file for the next scan.
        EXPECT_FALSE(std::ifstream(dir.file(name)).good()) << name << " was created";
    }
    const RunResult other = run_in(dir, {"-o", dir.file("prices.tsv")});
    EXPECT_EQ(other.status, 0);
    // The second run starts with prices.tsv already in the directory, so equal output also shows
    // that the scan passes over such a name.
    EXPECT_EQ(dir.read("prices.tsv"), run_in(dir, {}).out);
}

#ifdef __linux__
// A full device accepts the open and fails the writes.
TEST(CliExport, FailedWritesEndWithWritingInterrupted) {
    FixtureDir dir;
    write_two_securities(dir);
    RunOptions full;
    // Standard output itself is the full device here, so there is no captured output to compare,
    // only the status and the error.
    full.stdout_path = "/dev/full";
    for (const Args& args : {Args{}, Args{"-s"}}) {
        const RunResult r = run_in(dir, args, full);
        EXPECT_EQ(r.status, 2) << join(args);
        EXPECT_EQ(r.err, "error: writing interrupted\n" + HINT) << join(args);
    }
    // The same failure through --output: standard output must stay empty, so rows that cannot be
    // written to the file are not sent there instead.
    for (const Args& args : {Args{"-o", "/dev/full"}, Args{"-s", "-o", "/dev/full"}}) {
        const RunResult r = run_in(dir, args);
        EXPECT_EQ(r.status, 2) << join(args);
        EXPECT_EQ(r.out, "") << join(args);
        EXPECT_EQ(r.err, "error: writing interrupted\n" + HINT) << join(args);
    }
}

#endif

}  // namespace
