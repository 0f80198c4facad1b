#include <gtest/gtest.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "support/fixture_dir.h"
#include "support/fixture_writer.h"
#include "support/run_kelp.h"

namespace {

const std::string HINT = "Try `kelp --help' for more information.\n";

const std::string HEADER = "symbol\tdate\ttime\topen\thigh\tlow\tclose\tvolume\topenint\n";

// High of the first record: MBF bytes 0D 0A 1A 85, a CR LF pair and the DOS end-of-file
// byte. A text-mode read would drop the CR and stop at 0x1A.
const std::string ROWS =
    "ABC\t2024-01-02\t00:00:00\t-0.00000\t19.25491\t9.50000\t10.00000\t1200\t-0\n"
    "ABC\t2024-01-03\t00:00:00\t-0.00000\t11.25000\t10.00000\t11.00000\t800\t-0\n";

// ABC (file 1, five fields) has a data file holding the bytes above, and so does the MASTER
// header; XYZ (file 2) has no data file, which draws a warning.
void write_directory(const FixtureDir& dir) {
    fx::Security abc;
    abc.file_number = 1;
    abc.symbol = "ABC";
    abc.name = "ABC CORP";
    abc.fields = 5;
    fx::Security xyz = abc;
    xyz.file_number = 2;
    xyz.symbol = "XYZ";
    fx::Bytes master = fx::master_image({abc, xyz});
    fx::put_u32(master, 49, 0x001A0A0Du);  // header bytes nothing but the dump reads
    dir.write("MASTER", master);
    fx::Bytes prices = fx::price_image(
        0x1F, {{20240102, 1.0, 9.5, 10.0, 1200}, {20240103, 11.25, 10.0, 11.0, 800}});
    fx::put_u8(prices, 0, 0x0D);
    fx::put_u8(prices, 1, 0x0A);
    fx::put_u32(prices, 24, 0x851A0A0Du);
    dir.write("F1.DAT", prices);
}

const std::string MISSING = "warning: missing data file: F2.dat (or .mwd)\n";

#ifdef _WIN32
std::string backslashed(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}
#endif

TEST(CliPlatform, WritesLineFeedsOnlyAndReadsDataFilesWhole) {
    FixtureDir dir;
    write_directory(dir);
    const RunResult r = run_kelp({dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, HEADER + ROWS);
    EXPECT_EQ(r.err, MISSING);

    const RunResult help = run_kelp({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.find('\r'), std::string::npos);
    EXPECT_NE(help.out.find("\nUsage: kelp [OPTION]... [DATA_DIR]\n"), std::string::npos);
}

TEST(CliPlatform, OutputFileIsBinaryAndPrivate) {
    FixtureDir dir;
    write_directory(dir);
    FixtureDir target;
    const RunResult r = run_kelp({"-o", target.file("out.tsv"), dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, MISSING);
    EXPECT_EQ(target.read("out.tsv"), HEADER + ROWS);
#ifndef _WIN32
    // Windows has no permission bits beyond read-only; the file merely has to exist.
    struct stat st {};
    ASSERT_EQ(stat(target.file("out.tsv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

TEST(CliPlatform, AcceptsThePlatformsPathSeparators) {
    FixtureDir dir;
    write_directory(dir);
    FixtureDir target;
    std::vector<std::pair<std::string, std::string>> cases = {
        {dir.path() + "/", target.file("slash.tsv")}};
#ifdef _WIN32
    // A final backslash gets a "/" appended all the same, which Windows accepts too.
    cases.push_back({backslashed(dir.path()), backslashed(target.file("back.tsv"))});
    cases.push_back({backslashed(dir.path()) + "\\", target.path() + "\\mixed.tsv"});
#endif
    for (const auto& [data_dir, out_file] : cases) {
        const RunResult r = run_kelp({"--output=" + out_file, data_dir});
        EXPECT_EQ(r.status, 0) << data_dir;
        EXPECT_EQ(r.err, MISSING) << data_dir;
        EXPECT_EQ(read_file(out_file), HEADER + ROWS) << out_file;
    }
}

// A second name for one file: a hard link, made the platform's way.
bool make_hard_link(const std::string& target, const std::string& link_path) {
#ifdef _WIN32
    return CreateHardLinkA(link_path.c_str(), target.c_str(), nullptr) != 0;
#else
    return link(target.c_str(), link_path.c_str()) == 0;
#endif
}

// Without inodes on Windows, the same file must still be told by every name it has there.
TEST(CliPlatform, RefusesAnOutputThatIsAFileOfTheDataDirectory) {
    FixtureDir dir;
    write_directory(dir);
    const std::string data = dir.read("F1.DAT");
    const std::string master = dir.read("MASTER");
    FixtureDir other;
    ASSERT_TRUE(make_hard_link(dir.file("F1.DAT"), other.file("linked.tsv")));
    std::vector<std::string> refused = {dir.file("MASTER"), dir.path() + "/./F1.DAT",
                                        other.file("linked.tsv")};
#ifdef _WIN32
    refused.push_back(backslashed(dir.file("f1.dat")));
#endif
    for (const std::string& out : refused) {
        const RunResult r = run_kelp({"-o", out, dir.path()});
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_EQ(r.out, "") << out;
        EXPECT_EQ(r.err, "error: " + out + ": output file is a file of the data directory\n" + HINT)
            << out;
        EXPECT_EQ(dir.read("F1.DAT"), data) << out;
        EXPECT_EQ(dir.read("MASTER"), master) << out;
    }
    // An existing file of the same size that is another file stays allowed.
    FixtureDir target;
    target.write("copy.tsv", data);
    const RunResult r = run_kelp({"-o", target.file("copy.tsv"), dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(target.read("copy.tsv"), HEADER + ROWS);
}

TEST(CliPlatform, ExitStatusIsZeroOrTwo) {
    FixtureDir dir;
    write_directory(dir);
    EXPECT_EQ(run_kelp({"-s", dir.path()}).status, 0);
    EXPECT_EQ(run_kelp({"--version"}).status, 0);

    const RunResult missing = run_kelp({dir.file("absent")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err,
              "error: " + dir.file("absent") + "/: No such file or directory\n" + HINT);

    const RunResult bogus = run_kelp({"--bogus", dir.path()});
    EXPECT_EQ(bogus.status, 2);
    EXPECT_EQ(bogus.out, "");
    ASSERT_GE(bogus.err.size(), HINT.size());
    EXPECT_EQ(bogus.err.substr(bogus.err.size() - HINT.size()), HINT);
}

// 2040 lies beyond the 32-bit calendar time.
TEST(CliPlatform, CalendarTimeWidthDecidesExcludeOlderThan2040) {
    FixtureDir dir;
    write_directory(dir);
    RunOptions utc;
    utc.env = {"TZ=UTC"};
    const RunResult r = run_kelp({"--exclude-older-than", "2040-01-01", dir.path()}, utc);
#if KELP_TIME_BITS == 32
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: parsing date time\n" + HINT);
#else
    // F1.DAT is older, so it is left out; F2 has no file, so it is not tested and warns.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, HEADER);
    EXPECT_EQ(r.err, MISSING);
#endif
}

}  // namespace
