// Output that cannot be written, and output that must not be written where it was asked
// for: every such run ends with an error line and status 2 (or the usual death by SIGPIPE),
// never with status 0 and lost rows, and never touches a file of the data directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "fault/fault_support.h"

namespace {

const std::string HINT = "Try `" KELP_BINARY " --help' for more information.\n";
const std::string INTERRUPTED = "error: writing interrupted\n" + HINT;

// F1.DAT with 200 rows (some 14 KB of export text), F2.DAT with one; F3 is named by MASTER
// but missing, for a warning.
void write_directory(const FixtureDir& dir) {
    std::vector<fx::Security> securities;
    for (int n = 1; n <= 3; ++n) {
        fx::Security s;
        s.file_number = n;
        s.symbol = "S" + std::to_string(n);
        s.name = s.symbol;
        s.fields = 5;
        securities.push_back(s);
    }
    dir.write("MASTER", fx::master_image(securities));
    std::vector<fx::Row> rows;
    for (int i = 0; i < 200; ++i) rows.push_back({20240101.0 + i % 28, 2.0 + i, 1.0, 1.5, 10.0});
    dir.write("F1.DAT", fx::price_image(0x1F, rows));
    dir.write("F2.DAT", fx::price_image(0x1F, {{20240102, 2, 1, 1.5, 10}}));
}

TEST(FaultOutput, FailingStandardOutputEndsWithWritingInterrupted) {
    FixtureDir dir;
    write_directory(dir);
    const std::vector<Args> commands = {{dir.path()}, {"-s", dir.path()}, {"-m", dir.path()},
                                        {"--help"},   {"--version"},      {"-x", "-s", dir.path()}};
    for (const Stdout mode : {Stdout::DevFull, Stdout::Closed}) {
        for (const Args& args : commands) {
            Spawn how;
            how.stdout_mode = mode;
            const Outcome r = spawn_kelp(args, how);
            const std::string what = args[0] + (mode == Stdout::Closed ? " closed" : " full");
            EXPECT_EQ(r.status, 2) << what;
            EXPECT_EQ(r.err.substr(r.err.find("error: ")), INTERRUPTED) << what << "\n" << r.err;
        }
    }
}

TEST(FaultOutput, OutputFileThatHitsTheFileSizeLimit) {
    FixtureDir dir;
    write_directory(dir);
    FixtureDir out;
    for (const char* command : {"", "-s"}) {
        Args args = {"-o", out.file("out.txt"), dir.path()};
        if (*command) args.insert(args.begin(), command);
        Spawn how;
        how.file_size_limit = 100;  // below even the listing's size
        const Outcome r = spawn_kelp(args, how);
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_EQ(r.err.substr(r.err.find("error: ")), INTERRUPTED) << command << r.err;
        EXPECT_EQ(out.read("out.txt").size(), 100u) << command;
    }
}

TEST(FaultOutput, PipeWhoseReaderIsGone) {
    FixtureDir dir;
    write_directory(dir);
    for (const char* command : {"", "-s"}) {
        Args args = {dir.path()};
        if (*command) args.insert(args.begin(), command);
        Spawn how;
        how.stdout_mode = Stdout::ReaderGone;
        const Outcome killed = spawn_kelp(args, how);
        EXPECT_EQ(killed.status, 128 + SIGPIPE) << command;
        // A parent that ignores SIGPIPE passes that on: the writes then fail with EPIPE.
        how.ignore_sigpipe = true;
        const Outcome failed = spawn_kelp(args, how);
        EXPECT_EQ(failed.status, 2) << command;
        EXPECT_EQ(failed.err.substr(failed.err.find("error: ")), INTERRUPTED) << command;
    }
}

TEST(FaultOutput, OutputPathThatCannotBeOpened) {
    FixtureDir dir;
    write_directory(dir);
    FixtureDir out;
    out.mkdir("a_directory");
    const std::pair<std::string, std::string> cases[] = {
        {out.file("missing/out.txt"), "No such file or directory"},
        {out.file("a_directory"), "Is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        // Opened first: a bad output path fails even before a missing directory is noticed.
        const Outcome r = spawn_kelp({"-o", path, out.file("no_such_dir")});
        EXPECT_EQ(r.status, 2) << path;
        EXPECT_EQ(r.err, "error: " + path + ": " + reason + "\n" + HINT) << path;
    }
}

TEST(FaultOutput, OutputNamingAFileOfTheDataDirectoryIsRefused) {
    FixtureDir dir;
    write_directory(dir);
    dir.write("XMASTER", fx::xmaster_image({}));
    dir.write("f300.mwd", std::string("unnamed but taken by the scan"));
    FixtureDir other;
    ASSERT_EQ(symlink(dir.file("F1.DAT").c_str(), other.file("link").c_str()), 0);
    ASSERT_EQ(link(dir.file("F2.DAT").c_str(), other.file("hard").c_str()), 0);
    const auto before = snapshot(dir);
    const std::vector<Args> refused = {
        {"-o", dir.file("MASTER"), dir.path()},
        {"-o", dir.file("F1.DAT"), dir.path()},
        {"-o", dir.file("f300.mwd"), "-s", dir.path()},
        {"-o", dir.path() + "/./XMASTER", dir.path() + "/"},
        {"-o", dir.file("MASTER"), "--ignore-master", "-m", dir.path()},
        {"-o", other.file("link"), dir.path()},
        {"-o", other.file("hard"), dir.path()},
    };
    for (const Args& args : refused) {
        const Outcome r = spawn_kelp(args);
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_EQ(r.out, "") << args[1];
        EXPECT_EQ(r.err,
                  "error: " + args[1] + ": output file is a file of the data directory\n" + HINT)
            << args[1];
        EXPECT_EQ(snapshot(dir), before) << args[1];
    }

    // Other names inside the directory stay allowed, even one like a data file the scan
    // does not take.
    dir.write("F0.DAT", std::string("not a data file"));
    for (const char* name : {"rows.txt", "F0.DAT"}) {
        const Outcome r = spawn_kelp({"-o", dir.file(name), "-s", dir.path()});
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(dir.read(name).substr(0, 7), "symbol\t") << name;
    }
}

// A closed standard stream must not hand its descriptor to the output file: the text meant
// for that stream would then land in the file.
TEST(FaultOutput, OutputFileNeverTakesAStandardDescriptor) {
    FixtureDir dir;
    write_directory(dir);
    FixtureDir out;
    const std::string path = out.file("out.txt");
    // A dump far larger than any stream buffer, so that it is written before the run ends.
    FixtureDir big;
    std::vector<fx::Security> many(3000);
    for (size_t i = 0; i < many.size(); ++i) {
        many[i].file_number = 256 + static_cast<int>(i);
        many[i].symbol = "SYM" + std::to_string(i);
    }
    big.write("XMASTER", fx::xmaster_image(many));

    Spawn closed_out;
    closed_out.stdout_mode = Stdout::Closed;
    const Outcome dump = spawn_kelp({"-x", "-o", path, big.path()}, closed_out);
    EXPECT_EQ(dump.status, 2);
    EXPECT_EQ(dump.err.substr(dump.err.find("error: ")), INTERRUPTED);
    EXPECT_EQ(out.read("out.txt"), "");

    // Warnings (the missing F3.DAT) stay out of the rows when standard error is closed.
    Spawn closed_err;
    closed_err.close_stderr = true;
    const Outcome rows = spawn_kelp({"-o", path, dir.path()}, closed_err);
    EXPECT_EQ(rows.status, 0);
    const std::string text = out.read("out.txt");
    EXPECT_EQ(lines_of(text).size(), 1u + 200u + 1u);
    EXPECT_EQ(text.find("warning"), std::string::npos);

    Spawn all_closed = closed_out;
    all_closed.close_stdin = true;
    all_closed.close_stderr = true;
    const Outcome none = spawn_kelp({"-o", path, dir.path()}, all_closed);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(out.read("out.txt"), text);
}

TEST(FaultOutput, ExhaustedMemoryEndsTheRunWithAnError) {
    if (built_with_asan()) GTEST_SKIP() << "the sanitizer runtime needs the address space";
    Spawn how;
    how.address_space_spare = 64L << 20;

    // A price file too large for the memory left.
    FixtureDir dir;
    write_directory(dir);
    ASSERT_EQ(truncate(dir.file("F2.DAT").c_str(), off_t{1} << 30), 0);  // sparse
    const Outcome r = spawn_kelp({dir.path()}, how);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines_of(r.out).size(), 1u + 200u);  // the header and F1.DAT's rows
    EXPECT_EQ(r.err, "error: " + dir.file("F2.DAT") + ": Cannot allocate memory\n" + HINT);

    // An EMASTER whose last long name runs on to the end of 64 MiB: the dump's text ends at
    // its record's end, so it needs no copy of the rest and the run ends well.
    FixtureDir dump_dir;
    fx::Security s;
    s.symbol = "LONG";
    fx::Bytes image = fx::emaster_image({s});
    for (size_t i = 192 + 139; i < image.size(); ++i) image[i] = 'A';
    image.resize(size_t{64} << 20, 'A');
    dump_dir.write("EMASTER", image);
    const Outcome dump = spawn_kelp({"-e", dump_dir.path()}, how);
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("'" + std::string(53, 'A') + "'\n"), std::string::npos);
    EXPECT_LT(dump.out.size(), 1000u);
}

}  // namespace
