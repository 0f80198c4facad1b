// The built kelp against attacks on its output and its reading: an --output raced, in an
// unsearchable directory, named like a file the scan reads or being standard input never
// changes a data file; reading and dumping stay linear in the input; records present and
// not written are counted; a long path keeps the reason. Where permissions matter the
// cases run as this user and, when that is root, again as an unprivileged one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fault/fault_support.h"

namespace {

// KELP_BINARY in the environment runs another build of the program through these cases.
std::string kelp_binary() {
    const char* const other = std::getenv("KELP_BINARY");
    return other != nullptr && *other != '\0' ? other : KELP_BINARY;
}

std::string hint() { return "Try `" + kelp_binary() + " --help' for more information.\n"; }

enum class Stdin { Null, Pipe, Terminal };

struct How {
    Args prefix;                   // words before kelp, e.g. setpriv and its options
    std::vector<std::string> env;  // NAME=value entries added to the environment
    Stdin in = Stdin::Null;
    bool preload = false;  // with the I/O shim
};

// Runs kelp and captures both streams. A run still going after a minute is killed (status
// -1): the case it shows hangs.
Outcome spawn(const Args& args, const How& how = {}) {
    const FixtureDir io;
    const std::string out_path = io.file("out");
    const std::string err_path = io.file("err");
    int pipe_fds[2] = {-1, -1};
    int terminal = -1;
    if (how.in == Stdin::Pipe && pipe(pipe_fds) != 0) return {-1, "", "pipe failed"};
    if (how.in == Stdin::Terminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
            return {-1, "", "no terminal"};
        }
    }
    std::vector<std::string> env = how.env;
    if (how.preload) {
        env.push_back(std::string("LD_PRELOAD=") + KELP_IO_SHIM);
        // The sanitizer runtime wants to be the first library; the shim only passes calls on.
        const char* const asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                      ":verify_asan_link_order=0");
    }
    // The settings reach kelp alone through env(1), not the prefix's programs, which may not
    // even load a shim of kelp's word size.
    std::vector<std::string> words = how.prefix;
    if (!env.empty()) words.push_back("env");
    words.insert(words.end(), env.begin(), env.end());
    words.push_back(kelp_binary());
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        int in = -1;
        if (how.in == Stdin::Null) in = open("/dev/null", O_RDONLY);
        if (how.in == Stdin::Pipe) in = pipe_fds[0];
        if (how.in == Stdin::Terminal) in = open(ptsname(terminal), O_RDONLY | O_NOCTTY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pipe_fds[0] >= 0) close(pipe_fds[0]);
    int status = 0;
    bool ended = false;
    for (int waited = 0; pid > 0 && waited < 6000; ++waited) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        const timespec tick{0, 10000000};
        nanosleep(&tick, nullptr);
    }
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // The pipe's writing end stays open until kelp has ended, so kelp never sees its end.
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    if (terminal >= 0) close(terminal);
    Outcome r{-1, read_file(out_path), read_file(err_path)};
    if (ended) r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// The prefixes the permission cases run under: as this user, and as nobody when this user is
// root and setpriv can start kelp for that account (its folders must be reachable).
std::vector<Args> users() {
    std::vector<Args> prefixes = {{}};
    const Args nobody = unprivileged();
    if (nobody.empty()) return prefixes;
    How probe;
    probe.prefix = nobody;
    if (spawn({"--version"}, probe).status == 0) prefixes.push_back(nobody);
    return prefixes;
}

bool have_terminal() {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::string who(const Args& prefix) { return prefix.empty() ? "as this user" : "as nobody"; }

fx::Bytes rows(int count) {
    std::vector<fx::Row> r;
    for (int i = 0; i < count; ++i) r.push_back({20240102, 2, 1, 1.5 + i % 7, 100.0 + i});
    return fx::price_image(0x1F, r);
}

const std::string HEADER = "symbol\tdate\ttime\topen\thigh\tlow\tclose\tvolume\topenint\n";

// A data directory of one security, readable and writable by every account, so that only
// kelp's own checks stand between an output and F1.DAT.
void one_security(const FixtureDir& dir, int row_count = 1) {
    dir.write("MASTER", fx::master_image({daily(1, "ONE")}));
    dir.write("F1.DAT", rows(row_count));
    for (const char* name : {"MASTER", "F1.DAT"}) chmod(dir.file(name).c_str(), 0666);
    chmod(dir.path().c_str(), 0777);
}

// A link to F1.DAT put at the output's path just before kelp opens it reaches F1.DAT only
// through the open descriptor, which is checked before anything is truncated.
TEST(HardeningOutput, ALinkSwappedInAtTheOpenReachesNoDataFile) {
    for (const Args& prefix : users()) {
        for (const bool existing : {true, false}) {
            FixtureDir data;
            one_security(data);
            FixtureDir elsewhere;
            chmod(elsewhere.path().c_str(), 0777);
            const std::string out = elsewhere.file("out.txt");
            if (existing) elsewhere.write("out.txt", std::string("old"));
            chmod(out.c_str(), 0666);
            const auto before = snapshot(data);
            How how;
            how.prefix = prefix;
            how.preload = true;
            how.env = {"KELP_SHIM_SWAP_PATH=" + out,
                       "KELP_SHIM_SWAP_TARGET=" + data.file("F1.DAT")};
            const Outcome r = spawn({"-o", out, data.path()}, how);
            const std::string what = who(prefix) + (existing ? ", output existing" : ", new");
            EXPECT_EQ(r.status, 2) << what;
            EXPECT_EQ(r.err,
                      "error: " + out + ": output file is a file of the data directory\n" + hint())
                << what;
            EXPECT_EQ(snapshot(data), before) << what;
            struct stat st;
            EXPECT_TRUE(lstat(out.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << what << ": no swap";
        }
    }
}

// Mode r-- lists the entries but reads none of their identities: a hard link to F1.DAT
// elsewhere cannot be told apart from another file, so nothing is truncated.
TEST(HardeningOutput, AnUnsearchableDataDirectoryTruncatesNoLinkedFile) {
    const std::vector<Args> prefixes = users();
    if (geteuid() == 0 && prefixes.size() < 2) GTEST_SKIP() << "no unprivileged account here";
    for (const mode_t mode : {mode_t{0444}, mode_t{0666}}) {
        FixtureDir data;
        one_security(data);
        FixtureDir elsewhere;
        chmod(elsewhere.path().c_str(), 0777);
        const std::string link_path = elsewhere.file("link.txt");
        ASSERT_EQ(link(data.file("F1.DAT").c_str(), link_path.c_str()), 0);
        const auto before = snapshot(data);
        ASSERT_EQ(chmod(data.path().c_str(), mode), 0);
        How how;
        how.prefix = prefixes.back();
        const Outcome r = spawn({"-o", link_path, data.path()}, how);
        chmod(data.path().c_str(), 0755);
        EXPECT_EQ(r.status, 2) << std::oct << mode;
        EXPECT_EQ(r.out, "") << std::oct << mode;
        EXPECT_EQ(r.err, "error: " + data.path() + "/F1.DAT: Permission denied\n" + hint())
            << std::oct << mode;
        EXPECT_EQ(snapshot(data), before) << std::oct << mode;
    }
}

// The next run would take such a file for an index or a price file, in any letter case.
TEST(HardeningOutput, AnOutputTheScanWouldReadIsRefused) {
    struct Case {
        const char* present;  // besides F1.DAT
        const char* output;
    };
    const Case cases[] = {{"EMASTER", "MASTER"}, {"Emaster", "emaster"}, {"MASTER", "f9.dat"},
                          {"MASTER", "xmaster"}, {"MASTER", "F300.Mwd"}, {"MASTER", "F1.DAT"}};
    for (const Args& prefix : users()) {
        for (const Case& c : cases) {
            FixtureDir data;
            one_security(data);
            data.write(c.present, std::string(c.present) == "MASTER"
                                      ? fx::master_image({daily(1, "ONE")})
                                      : fx::emaster_image({daily(1, "ONE")}));
            if (std::string(c.present) != "MASTER") std::remove(data.file("MASTER").c_str());
            chmod(data.file(c.present).c_str(), 0666);
            const auto before = snapshot(data);
            How how;
            how.prefix = prefix;
            const std::string out = data.file(c.output);
            const Outcome r = spawn({"-o", out, data.path()}, how);
            const std::string what = who(prefix) + ", -o " + c.output;
            EXPECT_EQ(r.status, 2) << what;
            const char* const reason = std::string(c.output) == "F1.DAT"
                                           ? "output file is a file of the data directory"
                                           : "output file would be read as a file of the data "
                                             "directory";
            EXPECT_EQ(r.err, "error: " + out + ": " + reason + "\n" + hint()) << what;
            EXPECT_EQ(snapshot(data), before) << what;
        }
        // A name the scan passes over stays a valid output inside the directory.
        FixtureDir data;
        one_security(data);
        How how;
        how.prefix = prefix;
        const Outcome r = spawn({"-o", data.file("F1.txt"), data.path()}, how);
        EXPECT_EQ(r.status, 0) << who(prefix);
        EXPECT_EQ(r.err, "") << who(prefix);
        EXPECT_EQ(data.read("F1.txt"), HEADER +
                                           "ONE\t2024-01-02\t00:00:00\t-0.00000\t2.00000\t"
                                           "1.00000\t1.50000\t100\t-0\n")
            << who(prefix);
    }
}

// Which of the two is used depends on the listing order; the warning must name it, and the
// long name in the rows must come from it.
TEST(HardeningScan, TwoIndexNamesInDifferentLetterCaseWarnWhichIsUsed) {
    FixtureDir data;
    data.write("MASTER", fx::master_image({daily(1, "ONE")}));
    data.write("F1.DAT", rows(1));
    for (const char* name : {"EMASTER", "emaster"}) {
        fx::Security s = daily(1, "ONE");
        s.long_name = std::string("LONG NAME FROM ") + name;
        data.write(name, fx::emaster_image({s}));
    }
    const Outcome r = spawn({"-f", "long_name,close", data.path()});
    EXPECT_EQ(r.status, 0);
    std::smatch m;
    const std::regex warning(
        "warning: (EMASTER|emaster) and (EMASTER|emaster): differ only in letter case, using "
        "(EMASTER|emaster)\n");
    ASSERT_TRUE(std::regex_match(r.err, m, warning)) << r.err;
    EXPECT_NE(m[1].str(), m[2].str());
    EXPECT_EQ(m[3].str(), m[2].str());
    EXPECT_EQ(r.out, "long_name\tclose\nLONG NAME FROM " + m[3].str() + "\t1.50000\n");
}

struct ReadCount {
    long reads = -1;
    long long bytes = -1;
    long moves = -1;
};

ReadCount read_count(const std::string& report) {
    ReadCount c;
    std::istringstream(read_file(report)) >> c.reads >> c.bytes >> c.moves;
    return c;
}

// Sparse files of 128 MiB: each read in one call (two when a read of its own finds the end)
// into a block that never moves, whatever other large blocks are held meanwhile; growing in
// 16 KiB steps took 8,192 reads and moved the block again and again.
TEST(HardeningRead, ReadsAreFewAndTheBlockNeverMoves) {
    constexpr off_t SIZE = off_t{128} << 20;
    FixtureDir data;
    data.write("MASTER", fx::master_image({daily(1, "ONE")}));
    data.write("EMASTER", fx::emaster_image({daily(1, "ONE")}));
    data.write("F1.DAT", rows(1));
    for (const char* name : {"MASTER", "EMASTER", "F1.DAT"}) {
        ASSERT_EQ(truncate(data.file(name).c_str(), SIZE), 0);
    }
    FixtureDir scratch;
    for (const char* name : {"MASTER", "EMASTER", "F1.DAT"}) {
        How how;
        how.preload = true;
        how.env = {std::string("KELP_SHIM_WATCH=") + name,
                   "KELP_SHIM_REPORT=" + scratch.file(name)};
        const Outcome r = spawn({data.path()}, how);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        const ReadCount c = read_count(scratch.file(name));
        EXPECT_EQ(c.bytes, SIZE) << name;
        EXPECT_GE(c.reads, 1) << name;
        EXPECT_LE(c.reads, 2) << name;
        EXPECT_EQ(c.moves, 0) << name;
    }
}

// Bytes appended after kelp took the file's size, more than the room it leaves for them,
// are read too: the file is read on to its end in bounded steps.
TEST(HardeningRead, AFileGrowingWhileReadIsReadWhole) {
    FixtureDir data;
    data.write("MASTER", fx::master_image({daily(1, "ONE")}));
    const fx::Bytes price = rows(1000);  // 20,020 bytes
    data.write("F1.DAT", fx::Bytes(price.begin(), price.begin() + 40));
    FixtureDir scratch;
    scratch.write("rest", fx::Bytes(price.begin() + 40, price.end()));
    How how;
    how.preload = true;
    how.env = {"KELP_SHIM_WATCH=F1.DAT", "KELP_SHIM_REPORT=" + scratch.file("count"),
               "KELP_SHIM_APPEND=" + scratch.file("rest")};
    const Outcome r = spawn({"-f", "symbol", data.path()}, how);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string out = "symbol\n";
    for (int i = 0; i < 1000; ++i) out += "ONE\n";
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(read_count(scratch.file("count")).bytes, static_cast<long long>(price.size()));
    EXPECT_EQ(data.read("F1.DAT"), std::string(price.begin(), price.end()));
}

// Images of the right size for their record count, every byte 'A' or 0xFF: a text field
// that ran on to the end of the image would make the output grow with its square.
TEST(HardeningDump, OutputIsLinearInTheIndexFilesSize) {
    struct Case {
        const char* option;
        const char* name;
        int record_length;
        int count;
        uint8_t fill;
    };
    const Case cases[] = {{"-m", "MASTER", 53, 255, 'A'},   {"-m", "MASTER", 53, 255, 0xFF},
                          {"-e", "EMASTER", 192, 255, 'A'}, {"-e", "EMASTER", 192, 255, 0xFF},
                          {"-x", "XMASTER", 150, 600, 'A'}, {"-x", "XMASTER", 150, 600, 0xFF}};
    for (const Case& c : cases) {
        FixtureDir data;
        fx::Bytes image(static_cast<size_t>(c.record_length * (c.count + 1)), c.fill);
        if (c.record_length == 150) {
            fx::put_u16(image, 10, static_cast<uint16_t>(c.count));
        } else {
            image[0] = static_cast<uint8_t>(c.count);
        }
        data.write(c.name, image);
        const Outcome r = spawn({c.option, data.path()});
        const std::string what =
            std::string(c.option) + " " + c.name + " of " + (c.fill == 'A' ? "'A'" : "0xFF");
        EXPECT_EQ(r.status, 0) << what;
        // A record's line and its warnings come to about 23 bytes per byte of the record.
        EXPECT_LE(r.out.size() + r.err.size(), 32 * image.size() + 4096) << what;
        EXPECT_GE(std::count(r.out.begin(), r.out.end(), '\n'), c.count + 1) << what;
    }
}

TEST(HardeningExport, RecordsPresentAndNotWrittenAreCounted) {
    struct Case {
        const char* what;
        fx::Bytes image;
        Args options;
        size_t rows;
        std::string warning;
    };
    // Every byte 0xFF: each date decodes below 0; 65,536 - 1 - 1 records fit the count.
    const fx::Bytes all_ff(20 * 65535, 0xFF);
    // A good record repeated past the 16-bit count: 70,001 wraps to 4,465.
    fx::Bytes wrapped = rows(1);
    const fx::Bytes record(wrapped.begin() + 20, wrapped.end());
    for (int i = 1; i < 70000; ++i) wrapped.insert(wrapped.end(), record.begin(), record.end());
    fx::put_u16(wrapped, 2, static_cast<uint16_t>(70001));
    const Case cases[] = {
        {"dates below 0",
         all_ff,
         {},
         0,
         "warning: F1.DAT: 65534 records dated below 0 not written\n"},
        {"dates below the user's limit", all_ff, {"--date-from", "1900-01-01"}, 0, ""},
        {"count wrapped",
         wrapped,
         {},
         4464,
         "warning: F1.DAT: 65536 records beyond the header's count not written\n"},
    };
    for (const Case& c : cases) {
        FixtureDir data;
        data.write("MASTER", fx::master_image({daily(1, "ONE")}));
        data.write("F1.DAT", c.image);
        Args args = c.options;
        args.insert(args.end(), {"-f", "symbol", data.path()});
        const Outcome r = spawn(args);
        EXPECT_EQ(r.status, 0) << c.what;
        std::string out = "symbol\n";
        for (size_t i = 0; i < c.rows; ++i) out += "ONE\n";
        EXPECT_EQ(r.out, out) << c.what;
        EXPECT_EQ(r.err, c.warning) << c.what;
    }
}

// The reason comes last and whole; what does not fit leaves the middle of the path.
TEST(HardeningErrors, ALongPathKeepsTheReason) {
    FixtureDir base;
    for (size_t length = 4088; length <= 4095; ++length) {
        std::string path = base.path();
        while (path.size() < length) {
            path += '/';
            path.append(std::min<size_t>(200, length - path.size()), 'd');
        }
        ASSERT_EQ(path.size(), length);
        const Outcome r = spawn({path});
        EXPECT_EQ(r.status, 2) << length;
        const std::string line = r.err.substr(0, r.err.find('\n') + 1);
        EXPECT_EQ(r.err.substr(line.size()), hint()) << length;
        EXPECT_LE(line.size(), 7 + 255 + 1) << length;
        EXPECT_EQ(line.compare(0, 7 + 20, "error: " + path.substr(0, 20)), 0) << line;
        EXPECT_NE(line.find("..."), std::string::npos) << line;
        EXPECT_NE(line.find(path.substr(length - 20)), std::string::npos) << line;
        const std::regex reason(".*: (File name too long|No such file or directory)\n");
        EXPECT_TRUE(std::regex_match(line, reason)) << line;
    }
}

// A pipe read as standard input and written as the output would fill and wait for ever;
// the null device and a terminal may be both. (The pipe is this user's: another account
// could not open it for writing at all.)
TEST(HardeningOutput, StandardInputIsNoOutputWhenItIsAPipe) {
    FixtureDir data;
    one_security(data, 4000);  // more rows than a pipe holds
    How piping;
    piping.in = Stdin::Pipe;
    const Outcome piped = spawn({"-o", "/dev/stdin", data.path()}, piping);
    EXPECT_EQ(piped.status, 2);
    EXPECT_EQ(piped.err, "error: /dev/stdin: output file is the standard input\n" + hint());
    for (const Args& prefix : users()) {
        How how;
        how.prefix = prefix;
        for (const Stdin in : {Stdin::Null, Stdin::Terminal}) {
            if (in == Stdin::Terminal && !have_terminal()) continue;
            how.in = in;
            const Outcome r = spawn({"-o", "/dev/null", data.path()}, how);
            const std::string what = who(prefix) + (in == Stdin::Null ? ", null" : ", terminal");
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_EQ(r.err, "") << what;
            EXPECT_EQ(r.out, "") << what;
        }
    }
}

}  // namespace
