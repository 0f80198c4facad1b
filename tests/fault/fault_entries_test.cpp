// Directory entries that are not what their names say, index records that name impossible
// data files, and files that cannot be read: the run warns or fails with one error line,
// never hangs, and writes every row it can exactly once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fault/fault_support.h"

namespace {

// KELP_BINARY must expand to a string literal, because it is joined to its neighbours at compile
// time.
const std::string HINT = "Try `" KELP_BINARY " --help' for more information.\n";

// Only the close varies between files, so the close in an output row tells which data file it came
// from.
fx::Bytes one_row(double close) { return fx::price_image(0x1F, {{20240102, 2, 1, close, 100}}); }

// Expected output line for a file made by one_row. The close is passed as printed, with five
// decimals: one_row(3) pairs with "3.00000". Open and openint, which one_row does not supply, come
// out as negative zeros.
std::string row(const char* symbol, const char* close) {
    return std::string(symbol) + "\t2024-01-02\t00:00:00\t-0.00000\t2.00000\t1.00000\t" + close +
           "\t100\t-0\n";
}

const std::string HEADER = "symbol\tdate\ttime\topen\thigh\tlow\tclose\tvolume\topenint\n";

TEST(FaultEntries, ImpossibleFileNumbersAreWarnedAboutAndSkipped) {
    // Each case fills an empty directory through build, and both output streams are then compared
    // whole, so a surplus warning or a doubled row fails too.
    struct Case {
        const char* what;
        std::function<void(const FixtureDir&)> build;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"MASTER record naming file 0",
         [](const FixtureDir& d) {
             // Records are counted from 1 in the warnings, and the bad first record must not keep
             // the second from being used.
             d.write("MASTER", fx::master_image({daily(0, "ZER"), daily(1, "ONE")}));
             d.write("F1.DAT", one_row(3));
         },
         HEADER + row("ONE", "3.00000"),
         "warning: MASTER: record 1: data file number 0, record ignored\n"},
        {"two MASTER records naming F1.DAT",
         [](const FixtureDir& d) {
             // The first description of a file wins. Honouring both would print the rows of F1.DAT
             // twice, once under each symbol.
             d.write("MASTER", fx::master_image({daily(1, "ONE"), daily(1, "TWO")}));
             d.write("F1.DAT", one_row(3));
         },
         HEADER + row("ONE", "3.00000"),
         "warning: MASTER: record 2: data file 1 already described, record ignored\n"},
        {"two XMASTER records naming F300.MWD",
         [](const FixtureDir& d) {
             d.write("XMASTER", fx::xmaster_image({daily(300, "ONE"), daily(300, "TWO")}));
             d.write("F300.MWD", one_row(4));
         },
         HEADER + row("ONE", "4.00000"),
         "warning: Master file not found\n"
         "warning: XMASTER: record 2: data file 300 already described, record ignored\n"},
        {"XMASTER record naming a file of MASTER's range",
         [](const FixtureDir& d) {
             d.write("MASTER", fx::master_image({daily(1, "ONE")}));
             // Tests both sides of the limit: 256 is the lowest number XMASTER may name, and 255
             // is refused. F255.DAT does exist below, so the missing LOW row comes from the
             // ignored record and not from an absent file.
             d.write("XMASTER", fx::xmaster_image({daily(256, "HI"), daily(255, "LOW")}));
             d.write("F1.DAT", one_row(3));
             d.write("F256.MWD", one_row(5));
             d.write("F255.DAT", one_row(6));
         },
         HEADER + row("ONE", "3.00000") + row("HI", "5.00000"),
         "warning: XMASTER: record 2: data file number 255 not above 255, record ignored\n"},
        {"data-file names above 65535 or beyond 32 bits",
         [](const FixtureDir& d) {
             // 65535 is the highest number in use here and must still work.
             d.write("XMASTER", fx::xmaster_image({daily(65535, "TOP")}));
             d.write("F65535.MWD", one_row(7));
             // These names must be passed over without a warning. Cut to 32 bits, 4294967297 would
             // become 1, and 65536 cut to 16 bits would become 0. The others have number 0, a
             // leading zero, a stray letter or an extra suffix. A row taken from one of them would
             // show a close of 8.00000.
             for (const char* name : {"F65536.MWD", "F4294967297.MWD", "F99999999999999999999.DAT",
                                      "F0.DAT", "F01.DAT", "F1A.DAT", "F1.DAT.BAK"}) {
                 d.write(name, one_row(8));
             }
         },
         HEADER + row("TOP", "7.00000"), "warning: Master file not found\n"},
    };
    for (const Case& c : cases) {
        FixtureDir dir;
        c.build(dir);
        const Outcome r = spawn_kelp({dir.path()});
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

// An entry named like a data or index file that is no regular file: the run fails on it
// with one error line, after the rows of the files before it, and never waits on a FIFO.
TEST(FaultEntries, DirectoriesAndFifosNamedLikeDataFiles) {
    struct Case {
        const char* what;
        const char* name;
        bool fifo;
        Args args;
        std::string out;
    };
    // With F2.DAT broken, the header and the row of F1.DAT are already due before the failure. A
    // broken index file ends the run before anything is printed, header included.
    const std::vector<Case> cases = {
        {"directory F2.DAT", "F2.DAT", false, {}, HEADER + row("ONE", "3.00000")},
        {"FIFO F2.DAT", "F2.DAT", true, {}, HEADER + row("ONE", "3.00000")},
        {"directory EMASTER", "EMASTER", false, {"-s"}, ""},
        {"FIFO XMASTER", "XMASTER", true, {"-m"}, ""},
        {"directory MASTER", "MASTER", false, {}, ""},
    };
    for (const Case& c : cases) {
        FixtureDir dir;
        // The name MASTER must stay free when it is the broken entry itself, so EMASTER describes
        // F1.DAT instead.
        if (std::string(c.name) != "MASTER") {
            dir.write("MASTER", fx::master_image({daily(1, "ONE"), daily(2, "TWO")}));
        } else {
            dir.write("EMASTER", fx::emaster_image({daily(1, "ONE")}));
        }
        dir.write("F1.DAT", one_row(3));
        if (c.fifo) {
            // Nothing ever opens the other end, so a plain blocking open for reading would wait
            // forever.
            ASSERT_EQ(mkfifo(dir.file(c.name).c_str(), 0600), 0);
        } else {
            dir.mkdir(c.name);
        }
        Args args = c.args;
        args.push_back(dir.path());
        const Outcome r = spawn_kelp(args);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        // A directory is reported in the system's own words, fetched through strerror, while a
        // FIFO gets kelp's fixed wording.
        const std::string reason = c.fifo ? "not a regular file" : std::strerror(EISDIR);
        EXPECT_EQ(r.err, "error: " + dir.file(c.name) + ": " + reason + "\n" + HINT) << c.what;
    }
}

TEST(FaultEntries, UnreadableFilesEndTheRunWithTheSystemsReason) {
    {
        // The built program and its folders must be reachable for that account.
        Spawn probe;
        // Mode bits do not keep root from reading, so these runs need another account. If even
        // `--version` fails there, the test is skipped, since later failures would say nothing
        // about file permissions.
        probe.prefix = unprivileged();
        if (spawn_kelp({"--version"}, probe).status != 0) {
            GTEST_SKIP() << "kelp cannot be run without privileges here";
        }
    }
    struct Case {
        const char* what;
        const char* locked;  // made unreadable; "" = the directory itself
        std::string out;
    };
    const std::vector<Case> cases = {
        {"a price file", "F2.DAT", HEADER + row("ONE", "3.00000")},
        {"the MASTER file", "MASTER", ""},
        {"the directory", "", ""},
    };
    for (const Case& c : cases) {
        FixtureDir dir;
        dir.write("MASTER", fx::master_image({daily(1, "ONE"), daily(2, "TWO")}));
        dir.write("F1.DAT", one_row(3));
        dir.write("F2.DAT", one_row(4));
        for (const char* name : {"MASTER", "F1.DAT", "F2.DAT"}) {
            // Set explicitly so that the umask cannot make a second file unreadable; only the one
            // locked below may fail.
            ASSERT_EQ(chmod(dir.file(name).c_str(), 0644), 0);
        }
        const std::string locked = *c.locked ? dir.file(c.locked) : dir.path();
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        // Must follow the general modes above, which would undo it. Mode 0 shuts a file
        // completely, while 0311 leaves a directory searchable but not listable.
        ASSERT_EQ(chmod(locked.c_str(), *c.locked ? 0 : 0311), 0);
        Spawn how;
        how.prefix = unprivileged();
        const Outcome r = spawn_kelp({dir.path()}, how);
        // Restored before the checks so that the directory can be listed again, including when it
        // is cleaned up.
        chmod(dir.path().c_str(), 0755);
        // Errors about the directory itself name it with a trailing slash, unlike errors about a
        // file in it.
        const std::string subject = *c.locked ? locked : dir.path() + "/";
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, "error: " + subject + ": Permission denied\n" + HINT) << c.what;
    }
}

// A directory that can be searched but not listed: its files open by name, so an --output
// naming one of them must not truncate it before the scan fails.
TEST(FaultEntries, OutputIntoAnUnlistableDataDirectoryTruncatesNothing) {
    {
        Spawn probe;
        probe.prefix = unprivileged();
        if (spawn_kelp({"--version"}, probe).status != 0) {
            GTEST_SKIP() << "kelp cannot be run without privileges here";
        }
    }
    FixtureDir dir;
    dir.write("MASTER", fx::master_image({daily(1, "ONE")}));
    dir.write("F1.DAT", one_row(3));
    ASSERT_EQ(chmod(dir.file("MASTER").c_str(), 0644), 0);
    // With write access granted, file permissions would not stop a truncation, so only kelp's
    // order of work can keep the contents intact.
    ASSERT_EQ(chmod(dir.file("F1.DAT").c_str(), 0666), 0);  // writable by anyone
    // Taken while the directory can still be listed; the second snapshot likewise waits until its
    // mode is restored.
    const auto before = snapshot(dir);
    ASSERT_EQ(chmod(dir.path().c_str(), 0311), 0);
    Spawn how;
    how.prefix = unprivileged();
    const Outcome r = spawn_kelp({"-o", dir.file("F1.DAT"), dir.path()}, how);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: " + dir.path() + "/: Permission denied\n" + HINT);
    // The error line alone would not reveal the damage: opening the output before the scan could
    // give the same message and leave F1.DAT empty.
    EXPECT_EQ(snapshot(dir), before);
}

}  // namespace
