/*
 * Runs the kelp program on the bundled sample and on small fixture directories and compares its
 * exit status, standard output and standard error with exact text. Runs that succeed or only warn
 * must end with status 0, while failures must end with status 2 and an error line followed by the
 * hint. The two table-driven tests build a fresh directory per case, run kelp on it and check the
 * outcome, so a case cannot see files left by another.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/fixture_dir.h"
#include "support/fixture_writer.h"
#include "support/run_kelp.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using Args = std::vector<std::string>;

// Compared as part of the whole standard error text, so wording and final newline must match the
// program's exactly.
const std::string HINT = "Try `kelp --help' for more information.\n";
#ifdef _WIN32
const char* const DIRECTORY_DETAIL = ": Permission denied";  // the open itself is refused
#else
// The reason is taken from the C library at run time because its wording differs between
// libraries.
const std::string DIRECTORY_DETAIL = std::string(": ") + std::strerror(EISDIR);
#endif
// Without a trailing slash, so tests can add one and cover both spellings of a directory argument.
const std::string SAMPLE = std::string(KELP_SOURCE_DIR) + "/examples/sample";

// The field count has to agree with the price image written for the security: 5 here goes with the
// bitset 0x1F, which has five bits set, and with rows of five values. The symbol doubles as the
// name.
fx::Security daily(int file_number, const char* symbol) {
    fx::Security s;
    s.file_number = file_number;
    s.symbol = symbol;
    s.name = symbol;
    s.fields = 5;
    return s;
}

// A price file for the 5-field daily securities above.
fx::Bytes one_row() { return fx::price_image(0x1F, {{20240102, 10.5, 9.5, 10.0, 1200}}); }

// The brackets keep an empty argument visible in a failure message: {"-o", ""} becomes "[-o][]".
std::string join(const Args& args) {
    std::string text;
    for (const auto& a : args) text += "[" + a + "]";
    return text;
}

TEST(CliDirectory, ConvertsTheBundledSample) {
    const RunResult series = run_kelp({SAMPLE});
    EXPECT_EQ(series.status, 0);
    EXPECT_EQ(series.err, "");
    expect_golden("sample.out", series.out);

    // The trailing slash is deliberate input: the directory must be accepted with it as well as
    // without it, as in the run above.
    const RunResult symbols = run_kelp({"-s", SAMPLE + "/"});
    EXPECT_EQ(symbols.status, 0);
    EXPECT_EQ(symbols.err, "");
    expect_golden("sample_symbols.out", symbols.out);

    // Without an argument the current directory is converted.
    RunOptions here;
    here.cwd = SAMPLE;
    const RunResult current = run_kelp({}, here);
    EXPECT_EQ(current.status, 0);
    EXPECT_EQ(current.out, series.out);
}

// The options are given as -x -e -m, yet the output must equal the separate dumps joined as -m,
// -e, -x. The order on the command line therefore has no influence.
TEST(CliDirectory, DumpsGoToStandardOutputInTheirFixedOrder) {
    const RunResult all = run_kelp({"-x", "-e", "-m", SAMPLE});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, "");
    expect_golden("sample_dumps.out", all.out);
    std::string separate;
    // This is the expected output order, so reordering the list breaks the comparison after the
    // loop.
    for (const char* option : {"-m", "-e", "-x"}) {
        const RunResult one = run_kelp({option, SAMPLE});
        EXPECT_EQ(one.status, 0) << option;
        EXPECT_EQ(one.err, "") << option;
        separate += one.out;
    }
    EXPECT_EQ(separate, all.out);

    // A dump comes before the symbol listing, which still goes to --output.
    FixtureDir scratch;
    const std::string out_file = scratch.file("out.txt");
    // The old text shows that the run truncates: if it only opened the file, remains of this
    // content could survive.
    scratch.write("out.txt", std::string("old content"));
    const RunResult with_symbols = run_kelp({"-x", "-s", "-o", out_file, SAMPLE});
    EXPECT_EQ(with_symbols.status, 0);
    // Equality with a run of -x alone proves that no part of the listing reaches standard output.
    EXPECT_EQ(with_symbols.out, run_kelp({"-x", SAMPLE}).out);
    EXPECT_EQ(read_file(out_file), golden("sample_symbols.out"));

    // Dumps never write to --output: the file is created or truncated and stays empty.
    const RunResult dump_only = run_kelp({"-m", "-o", out_file, SAMPLE});
    EXPECT_EQ(dump_only.status, 0);
    EXPECT_EQ(dump_only.out, run_kelp({"-m", SAMPLE}).out);
    EXPECT_EQ(read_file(out_file), "");
#ifndef _WIN32
    // A new name is needed because a creation mode applies only when the file is created; out.txt
    // already has the mode the fixture gave it.
    const std::string fresh = scratch.file("fresh.txt");
    ASSERT_EQ(run_kelp({"-m", "-o", fresh, SAMPLE}).status, 0);
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    // The mask keeps the permission bits of group and others: mode 0600 gives 0, while 0644 would
    // give 044 and fail.
    EXPECT_EQ(st.st_mode & 0077, 0u);
#endif
}

TEST(CliDirectory, MissingIndexFilesAreWarnedAboutWhenDumped) {
    FixtureDir dir;
    // 256 is the lowest number an XMASTER record may carry, as numbers up to 255 are refused
    // there.
    dir.write("XMASTER", fx::xmaster_image({daily(256, "HIGH")}));
    const RunResult r = run_kelp({"-m", "-e", dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // The first warning comes from the missing MASTER itself and appears without a dump too; the
    // other two answer -m and -e. Comparing the whole text also fixes their order.
    EXPECT_EQ(r.err,
              "warning: Master file not found\n"
              "warning: no MASTER found\n"
              "warning: no EMASTER found\n");

    FixtureDir only_master;
    only_master.write("MASTER", fx::master_image({daily(1, "ABC")}));
    const RunResult x = run_kelp({"-x", only_master.path()});
    EXPECT_EQ(x.status, 0);
    EXPECT_EQ(x.out, "");
    EXPECT_EQ(x.err, "warning: no XMASTER found\n");
}

// The fixture's path is known only once the case runs, so both the setup and the expected error
// are functions of the directory rather than ready text.
struct Failure {
    const char* what;
    std::function<void(const FixtureDir&)> build;
    Args args;                                            // "DIR" stands for the fixture's path
    std::function<std::string(const FixtureDir&)> error;  // the text after "error: "
    std::string out = "";                                 // what was written before the failure
};

TEST(CliDirectory, OfTwoNamesForOneFileNumberTheOneListedLaterIsTaken) {
    // Listing order is the file system's; the test asks it rather than assuming one.
    FixtureDir dir;
    // The two names below differ in extension as well as letter case, so they remain two files
    // even on a file system that ignores case.
    dir.write("MASTER", fx::master_image({daily(7, "SEVEN")}));
    dir.write("F7.DAT", one_row());
    dir.write("f7.mwd", one_row());
    std::string later;
    // The last match overwrites earlier ones, which is the rule under test. It relies on the
    // unchanged directory being listed in the same order for this process and for kelp.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name == "F7.DAT" || name == "f7.mwd") later = name;
    }
    ASSERT_FALSE(later.empty());
    const RunResult r = run_kelp({"-s", "-n", "-f", "symbol,file_name", dir.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "SEVEN\t" + later + "\n");
    EXPECT_EQ(r.err, "");
}

TEST(CliDirectory, RunFailuresEndWithTheErrorAndTheHintLine) {
    // Leaves F1.DAT unwritten so that a case can put something else under that name.
    const auto master_only = [](const FixtureDir& d) {
        d.write("MASTER", fx::master_image({daily(1, "ABC")}));
    };
    const auto master = [&master_only](const FixtureDir& d) {
        master_only(d);
        d.write("F1.DAT", one_row());
    };
    // Expected where the index files load but a data file then fails: the header is already
    // written by that time.
    const std::string header = "symbol\tdate\ttime\topen\thigh\tlow\tclose\tvolume\topenint\n";
    // Some cases pin the order of the checks. With both the output's directory and the data
    // directory missing, the error names the output, so the output is opened first.
    const std::vector<Failure> cases = {
        {"missing directory",
         [](const FixtureDir&) {},
         {"DIR/none"},
         [](const FixtureDir& d) { return d.path() + "/none/: No such file or directory"; }},
        {"missing directory, dumps only",
         [](const FixtureDir&) {},
         {"-m", "DIR/none/"},
         [](const FixtureDir& d) { return d.path() + "/none/: No such file or directory"; }},
        {"empty directory name",
         master,
         {""},
         [](const FixtureDir&) { return std::string("empty data directory name"); }},
        {"no index file",
         [](const FixtureDir& d) { d.write("F1.DAT", one_row()); },
         {"DIR"},
         [](const FixtureDir&) { return std::string("no *Master files found"); }},
        {"only MASTER, ignored",
         master,
         {"--ignore-master", "DIR"},
         [](const FixtureDir&) { return std::string("no *Master files found"); }},
        {"every index file unusable",
         [](const FixtureDir& d) {
             // Both files are found, the first despite its lower-case name, but neither can be
             // used. That gives a different error from finding none, and no "not usable" warning
             // may come before it.
             d.write("master", std::string());
             d.write("XMASTER", std::string(149, '\0'));
         },
         {"-m", "DIR"},
         [](const FixtureDir&) { return std::string("all *Master files invalid"); }},
        {"MASTER is a directory",
         [](const FixtureDir& d) { d.mkdir("MASTER"); },
         {"DIR"},
         [](const FixtureDir& d) { return d.file("MASTER") + DIRECTORY_DETAIL; }},
        {"output in a missing directory",
         [](const FixtureDir&) {},
         {"-o", "DIR/no/out.txt", "DIR/none"},
         [](const FixtureDir& d) { return d.path() + "/no/out.txt: No such file or directory"; }},
        {"data file is a directory",
         [&master_only](const FixtureDir& d) {
             master_only(d);
             d.mkdir("F1.DAT");
         },
         {"DIR"},
         [](const FixtureDir& d) { return d.file("F1.DAT") + DIRECTORY_DETAIL; },
         header},
        {"dumps only, bad --fdat",
         master,
         {"-m", "--fdat", "9", "DIR"},
         [](const FixtureDir&) { return std::string("data file not referenced by master files"); }},
#ifndef _WIN32
        {"EMASTER is a FIFO",
         [&master](const FixtureDir& d) {
             master(d);
             // Opening a FIFO for reading normally blocks until a writer appears, and there is
             // none here, so a program that did not check the file type could hang.
             ASSERT_EQ(mkfifo(d.file("EMASTER").c_str(), 0600), 0);
         },
         {"DIR"},
         [](const FixtureDir& d) { return d.file("EMASTER") + ": not a regular file"; }},
        {"data file too large for 32-bit lengths",
         [&master](const FixtureDir& d) {
             master(d);
             // The file must exist first, since truncate does not create it. 5 << 30 is 5 GiB,
             // past the 4 GiB that 32 bits can count; the off_t operand keeps the shift from
             // overflowing an int.
             ASSERT_EQ(truncate(d.file("F1.DAT").c_str(), off_t{5} << 30), 0);  // sparse
         },
         {"DIR"},
         [](const FixtureDir& d) { return d.file("F1.DAT") + ": File too large"; },
         header},
        {"output that cannot be written",
         master,
         {"-o", "/dev/full", "DIR"},
         [](const FixtureDir&) { return std::string("writing interrupted"); }},
        {"symbols that cannot be written",
         master,
         {"-s", "-o", "/dev/full", "DIR"},
         [](const FixtureDir&) { return std::string("writing interrupted"); }},
#endif
    };
    for (const auto& c : cases) {
        FixtureDir dir;
        c.build(dir);
        Args args = c.args;
        for (auto& a : args) {
            // Only the prefix is replaced: "DIR/none" becomes the fixture's path plus "/none",
            // while "-o" and the empty argument stay as they are.
            if (a.compare(0, 3, "DIR") == 0) a = dir.path() + a.substr(3);
        }
        const RunResult r = run_kelp(args);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        // The text is compared whole, so a stray warning before the error fails the case too.
        EXPECT_EQ(r.err, "error: " + c.error(dir) + "\n" + HINT) << c.what << " " << join(args);
    }
}

// The arguments omit -s and the directory, which the loop appends, and err is the complete
// standard error, empty where no warning is due.
struct Warned {
    const char* what;
    std::function<void(const FixtureDir&)> build;
    Args args;
    std::string err;
};

TEST(CliDirectory, IndexProblemsAreWarningsAndTheRunGoesOn) {
    const std::vector<Warned> cases = {
        {"only EMASTER",
         [](const FixtureDir& d) { d.write("EMASTER", fx::emaster_image({daily(1, "ABC")})); },
         {},
         "warning: Master file not found\n"},
        {"file above 255 without XMASTER",
         [](const FixtureDir& d) {
             // MASTER can only describe files up to 255, so the presence of F300.MWD is what
             // brings the warning about the absent XMASTER.
             d.write("MASTER", fx::master_image({daily(1, "ABC")}));
             d.write("F300.MWD", one_row());
         },
         {},
         "warning: XMaster file not found\n"},
        {"XMASTER ignored on purpose",
         [](const FixtureDir& d) {
             // The same high file number is present, but ignoring XMASTER by option must silence
             // the warning.
             d.write("MASTER", fx::master_image({daily(1, "ABC")}));
             d.write("XMASTER", fx::xmaster_image({daily(300, "BIG")}));
             d.write("F300.MWD", one_row());
         },
         {"--ignore-xmaster"},
         ""},
        {"highest file 255",
         [](const FixtureDir& d) {
             // The boundary: 255 still needs no XMASTER.
             d.write("MASTER", fx::master_image({daily(1, "ABC")}));
             d.write("F255.DAT", one_row());
         },
         {},
         ""},
        {"empty MASTER beside XMASTER",
         [](const FixtureDir& d) {
             // The warning repeats the name as spelled on disk, "Master". ABC has to come from
             // XMASTER here, as file 300.
             d.write("Master", std::string());
             d.write("XMASTER", fx::xmaster_image({daily(300, "ABC")}));
             d.write("F300.MWD", one_row());
         },
         {},
         "warning: Master: not usable\n"},
        {"EMASTER out of step with MASTER",
         [](const FixtureDir& d) {
             // Both files hold the same securities, but record 1 is file 1 in one and file 2 in
             // the other, so comparing them record by record fails.
             d.write("MASTER", fx::master_image({daily(1, "ABC"), daily(2, "DEF")}));
             d.write("EMASTER", fx::emaster_image({daily(2, "DEF"), daily(1, "ABC")}));
         },
         {},
         "warning: inconsistent EMASTER and MASTER files, consider option --ignore-emaster\n"},
        {"two records for one data file",
         [](const FixtureDir& d) {
             d.write("MASTER", fx::master_image({daily(1, "ABC"), daily(1, "DEF")}));
         },
         {},
         "warning: MASTER: record 2: data file 1 already described, record ignored\n"},
        {"XMASTER naming a low file",
         [](const FixtureDir& d) {
             d.write("MASTER", fx::master_image({daily(1, "ABC")}));
             d.write("XMASTER", fx::xmaster_image({daily(7, "LOW")}));
         },
         {},
         "warning: XMASTER: record 1: data file number 7 not above 255, record ignored\n"},
    };
    for (const auto& c : cases) {
        FixtureDir dir;
        c.build(dir);
        Args args = c.args;
        // The listing does not warn about absent data files, so the fixtures can leave F1.DAT out
        // and still have their warnings compared exactly.
        args.push_back("-s");
        args.push_back(dir.path());
        const RunResult r = run_kelp(args);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        // The listing names ABC, whichever file described it, and nothing that was ignored.
        EXPECT_EQ(r.out.rfind("symbol\tlong_name\t", 0), 0u) << c.what;
        // The newline and tab tie the match to a complete first column. The long name is ABC as
        // well, but it follows a tab and so cannot satisfy the check.
        EXPECT_NE(r.out.find("\nABC\t"), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_EQ(r.out.find("\nLOW\t"), std::string::npos) << c.what;
    }
}

}  // namespace
