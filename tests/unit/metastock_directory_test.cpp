#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "metastock/data_directory.h"
#include "metastock/file_buffer.h"
#include "support/fixture_dir.h"
#include "support/fixture_writer.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define KELP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELP_ASAN 1
#endif
#endif

#ifdef KELP_ASAN
// Let a refused allocation come back as null, as it does without the sanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// Makes the file that long without writing it: sparse, so it takes no disk space.
bool set_file_size(const std::string& path, int64_t size) {
#ifdef _WIN32
    const int fd = _open(path.c_str(), _O_RDWR | _O_BINARY);
    if (fd < 0) return false;
    const bool ok = _chsize_s(fd, size) == 0;
    _close(fd);
    return ok;
#else
    return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
#endif
}

fx::Security security(int file_number, const char* symbol, const char* long_name = "") {
    fx::Security s;
    s.file_number = file_number;
    s.symbol = symbol;
    s.name = symbol;
    s.long_name = long_name;
    return s;
}

// master_file_mask is process-wide: every test starts and ends with all three allowed.
class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { master_file_mask = 7; }
    void TearDown() override { master_file_mask = 7; }

    // Lists dir without loading anything.
    static bool scan(DataDirectory& d, const FixtureDir& dir) {
        const std::string path = dir.path() + "/";
        d.data_dir = static_cast<char*>(std::malloc(path.size() + 1));
        std::memcpy(d.data_dir, path.c_str(), path.size() + 1);
        return d.scanDirectory();
    }

    // setDataDirectory with its warnings captured.
    static bool load(DataDirectory& d, const FixtureDir& dir, std::string& warnings) {
        testing::internal::CaptureStderr();
        const bool ok = d.setDataDirectory(dir.path().c_str());
        warnings = testing::internal::GetCapturedStderr();
        return ok;
    }
};

TEST_F(DirectoryTest, ScanTakesDataFileNamesByTheirRules) {
    FixtureDir dir;
    const char* const taken[] = {"f12.dat", "F13.Mwd", "F65535.MWD", "F300.DAT", "F7.MWD"};
    const char* const ignored[] = {"F0.DAT", "F01.DAT",    "F1A.DAT", "F1.DAT.BAK",
                                   "F1.TXT", "F65536.MWD", "F2",      "F4294967297.DAT",
                                   "G3.DAT", "FF4.DAT",    "F5.DATA", "MASTERS"};
    for (const char* name : taken) dir.write(name, std::string("x"));
    for (const char* name : ignored) dir.write(name, std::string("x"));

    DataDirectory d;
    ASSERT_TRUE(scan(d, dir)) << d.lastError();
    EXPECT_EQ(d.max_file_number, 65535);
    EXPECT_EQ(d.mr_capacity, 65535 + 128);
    const std::pair<int, const char*> names[] = {
        {12, "f12.dat"}, {13, "F13.Mwd"}, {65535, "F65535.MWD"}, {300, "F300.DAT"}, {7, "F7.MWD"}};
    int named = 0;
    for (int n = 0; n < d.mr_capacity; ++n) {
        if (d.mr_list[n].file_name[0] != '\0') ++named;
        EXPECT_EQ(d.mr_list[n].record_number, 0) << n;
        EXPECT_EQ(d.mr_skip[n], 0) << n;
    }
    EXPECT_EQ(named, 5);
    for (const auto& [n, name] : names) EXPECT_STREQ(d.mr_list[n].file_name, name) << n;
    EXPECT_FALSE(d.m_buf.hasName() || d.e_buf.hasName() || d.x_buf.hasName());
}

TEST_F(DirectoryTest, ScanGrowsTheTableByTheNumberPlus128) {
    FixtureDir dir;
    for (const char* name : {"F1.DAT", "F2.DAT", "F300.MWD"}) dir.write(name, std::string());
    DataDirectory d;
    ASSERT_TRUE(scan(d, dir));
    EXPECT_EQ(d.mr_capacity, 428);
    EXPECT_EQ(d.max_file_number, 300);
}

TEST_F(DirectoryTest, ScanNamesIndexBuffersAsListedUnlessMasked) {
    const struct {
        const char* name;
        int mask;
        const char* m;
        const char* e;
        const char* x;
    } cases[] = {
        {"master", 7, "master", "", ""}, {"Master", 7, "Master", "", ""},
        {"MASTER", 6, "", "", ""},       {"eMaster", 7, "", "eMaster", ""},
        {"EMASTER", 5, "", "", ""},      {"xmaster", 7, "", "", "xmaster"},
        {"XMASTER", 3, "", "", ""},      {"MASTER.BAK", 7, "", "", ""},
    };
    for (const auto& c : cases) {
        FixtureDir dir;
        dir.write(c.name, std::string("x"));
        master_file_mask = c.mask;
        DataDirectory d;
        ASSERT_TRUE(scan(d, dir)) << c.name;
        EXPECT_STREQ(d.m_buf.name, c.m) << c.name;
        EXPECT_STREQ(d.e_buf.name, c.e) << c.name;
        EXPECT_STREQ(d.x_buf.name, c.x) << c.name;
    }
}

TEST_F(DirectoryTest, IgnoreSwitchesClearTheirMaskBits) {
    DataDirectory d;
    EXPECT_TRUE(d.setIgnoreMasters(false, true, false));
    EXPECT_EQ(master_file_mask, 5);
    EXPECT_TRUE(d.setIgnoreMasters(true, false, true));
    EXPECT_EQ(master_file_mask, 0);
}

TEST_F(DirectoryTest, ReadFileGrowsIn16384ByteSteps) {
    // Before each read the block grows when fewer than 16384 bytes are free, so the read
    // that reports the end needs a free step too.
    const std::pair<size_t, int32_t> cases[] = {{0, 16384},     {1, 32768},     {16383, 32768},
                                                {16384, 32768}, {16385, 49152}, {40000, 65536}};
    for (const auto& [size, capacity] : cases) {
        FixtureDir dir;
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + 3);
        dir.write("F1.DAT", content);
        DataDirectory d;
        ASSERT_TRUE(scan(d, dir));
        d.d_buf.setName("F1.DAT");
        ASSERT_TRUE(d.readFile(d.d_buf)) << d.lastError();
        EXPECT_EQ(d.d_buf.length, static_cast<int32_t>(size));
        EXPECT_EQ(d.d_buf.capacity, capacity) << size;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.d_buf.data), size), content);
    }
}

TEST_F(DirectoryTest, ReusedBufferKeepsItsBlockAndTakesTheNewLength) {
    FixtureDir dir;
    dir.write("F1.DAT", std::string(40000, 'a'));
    dir.write("F2.DAT", std::string("bc"));
    DataDirectory d;
    ASSERT_TRUE(scan(d, dir));
    d.d_buf.setName("F1.DAT");
    ASSERT_TRUE(d.readFile(d.d_buf));
    d.d_buf.setName("F2.DAT");
    EXPECT_EQ(d.d_buf.length, 0);
    ASSERT_TRUE(d.readFile(d.d_buf));
    EXPECT_EQ(d.d_buf.length, 2);
    EXPECT_EQ(d.d_buf.capacity, 65536);
    EXPECT_EQ(std::memcmp(d.d_buf.data, "bc", 2), 0);
}

TEST_F(DirectoryTest, ReadFileRefusesWhatIsNoRegularFileOrTooLarge) {
    FixtureDir dir;
    dir.mkdir("F2.DAT");
    std::vector<std::pair<std::string, std::string>> cases = {
        {"F1.DAT", "No such file or directory"}};
#ifndef _WIN32
    // Without the non-blocking open a FIFO with no writer would hang the read.
    ASSERT_EQ(mkfifo(dir.file("F3.DAT").c_str(), 0600), 0);
    cases.emplace_back("F3.DAT", "not a regular file");
    cases.emplace_back("F2.DAT", std::strerror(EISDIR));
#endif
    // Refused by its size before anything is read, on every platform (the size field of
    // the file status must be 64-bit for that); beyond 4 GiB too, whose low 32 bits would
    // look small.
    dir.write("F4.DAT", std::string());
    ASSERT_TRUE(set_file_size(dir.file("F4.DAT"), int64_t{3} << 30));
    cases.emplace_back("F4.DAT", "File too large");
    dir.write("F5.DAT", std::string());
    // One byte above the largest file the 16 KiB read steps can take in a 32-bit length.
    ASSERT_TRUE(set_file_size(dir.file("F5.DAT"), int64_t{INT32_MAX} - 2 * 16384 + 2));
    cases.emplace_back("F5.DAT", "File too large");
    dir.write("F6.DAT", std::string());
    ASSERT_TRUE(set_file_size(dir.file("F6.DAT"), (int64_t{1} << 32) + 100));
    cases.emplace_back("F6.DAT", "File too large");
    for (const auto& [name, detail] : cases) {
        DataDirectory d;
        ASSERT_TRUE(scan(d, dir));
        d.d_buf.setName(name.c_str());
        EXPECT_FALSE(d.readFile(d.d_buf)) << name;
        EXPECT_EQ(std::string(d.lastError()), dir.path() + "/" + name + ": " + detail);
    }
}

#if !defined(_WIN32) && !defined(KELP_ASAN)
TEST_F(DirectoryTest, ReadFileReportsExhaustedMemory) {
    FixtureDir dir;
    dir.write("F1.DAT", std::string());
    ASSERT_EQ(truncate(dir.file("F1.DAT").c_str(), off_t{1} << 30), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // A child with 64 MiB of address space to spare: the 1 GiB image cannot be held.
        unsigned long pages = 0;
        FILE* const statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) _exit(3);
        std::fclose(statm);
        const rlim_t bytes = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
        const rlimit limit = {bytes, bytes};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        DataDirectory d;
        if (!scan(d, dir)) _exit(3);
        d.d_buf.setName("F1.DAT");
        const bool ok = d.readFile(d.d_buf);
        const std::string expected = dir.path() + "/F1.DAT: Cannot allocate memory";
        _exit(!ok && expected == d.lastError() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

TEST_F(DirectoryTest, GrowingTheTableFailsCleanlyWhenMemoryIsRefused) {
    DataDirectory d;
    ASSERT_TRUE(d.growMrList(200));
    d.mr_list[150].record_number = 9;
    EXPECT_FALSE(d.growMrList(INT32_MAX));
    EXPECT_STREQ(d.lastError(), "Cannot allocate memory");
    EXPECT_EQ(d.mr_capacity, 200);
    EXPECT_EQ(d.mr_list[150].record_number, 9);
    EXPECT_TRUE(d.growMrList(100));  // never shrinks
    EXPECT_EQ(d.mr_capacity, 200);
}

TEST_F(DirectoryTest, SetErrorJoinsSubjectAndDetailAndCutsAt255) {
    DataDirectory d;
    d.setError("subject", "detail");
    EXPECT_STREQ(d.lastError(), "subject: detail");
    d.setError("alone", "");
    EXPECT_STREQ(d.lastError(), "alone");
    d.setError("x");
    EXPECT_STREQ(d.lastError(), "x");
    const std::string long_subject(250, 's');
    d.setError(long_subject.c_str(), "0123456789");
    EXPECT_EQ(std::string(d.lastError()), long_subject + ": 012");
}

TEST_F(DirectoryTest, DataDirectoryPathGetsAFinalSlash) {
    FixtureDir dir;
    dir.write("MASTER", fx::master_image({security(1, "ABC")}));
    const std::pair<std::string, std::string> cases[] = {
        {dir.path(), dir.path() + "/"},
        {dir.path() + "/", dir.path() + "/"},
        {dir.path() + "/.", dir.path() + "/./"},
    };
    for (const auto& [given, stored] : cases) {
        DataDirectory d;
        EXPECT_TRUE(d.setDataDirectory(given.c_str())) << d.lastError();
        EXPECT_STREQ(d.data_dir, stored.c_str());
    }
    // Only "/" counts as the final separator; whether the result opens is the platform's.
    DataDirectory backslash;
    backslash.setDataDirectory((dir.path() + "\\").c_str());
    EXPECT_EQ(std::string(backslash.data_dir), dir.path() + "\\/");
    DataDirectory empty;
    EXPECT_FALSE(empty.setDataDirectory(""));
    EXPECT_STREQ(empty.lastError(), "empty data directory name");
}

TEST_F(DirectoryTest, MasterAndEmasterMergeIntoOneEntryPerDataFile) {
    FixtureDir dir;
    const std::vector<fx::Security> s = {security(3, "ABC", "ABC Long Holdings"),
                                         security(1, "XYZ")};
    dir.write("MASTER", fx::master_image(s));
    dir.write("EMASTER", fx::emaster_image(s));
    dir.write("F1.DAT", fx::price_image(0x7F, {}));
    DataDirectory d;
    std::string warnings;
    ASSERT_TRUE(load(d, dir, warnings)) << d.lastError();
    EXPECT_EQ(warnings, "");
    const MasterRecord& abc = d.mr_list[3];
    EXPECT_EQ(abc.record_number, 1);
    EXPECT_EQ(abc.kind, 'E');  // the entry took its name from EMASTER
    EXPECT_EQ(abc.file_number, 3);
    EXPECT_STREQ(abc.c_symbol, "ABC");
    EXPECT_STREQ(abc.c_long_name, "ABC Long Holdings");
    EXPECT_STREQ(abc.file_name, "");
    const MasterRecord& xyz = d.mr_list[1];
    EXPECT_EQ(xyz.record_number, 2);
    EXPECT_STREQ(xyz.file_name, "F1.DAT");
    EXPECT_EQ(xyz.kind, 'M');  // blank long name: the MASTER name stays
    EXPECT_STREQ(xyz.c_long_name, "XYZ");
    EXPECT_EQ(d.mr_list[2].record_number, 0);
}

TEST_F(DirectoryTest, EmasterIsUsedOnlyWithTheSameCountAndUpToItsFirstMismatch) {
    const std::vector<fx::Security> m = {security(1, "A"), security(2, "B"), security(3, "C"),
                                         security(4, "D"), security(5, "E")};
    std::vector<fx::Security> e = m;
    for (auto& s : e) s.long_name = s.symbol + " long";
    std::vector<fx::Security> mismatch = e;
    mismatch[2].file_number = 7;

    FixtureDir dir;
    dir.write("MASTER", fx::master_image(m));
    dir.write("EMASTER", fx::emaster_image(mismatch));
    DataDirectory d;
    std::string warnings;
    ASSERT_TRUE(load(d, dir, warnings));
    EXPECT_EQ(warnings,
              "warning: inconsistent EMASTER and MASTER files, consider option "
              "--ignore-emaster\n");
    const char* const merged[] = {"", "A long", "B long", "C", "D", "E"};
    for (int n = 1; n <= 5; ++n) EXPECT_STREQ(d.mr_list[n].c_long_name, merged[n]) << n;

    FixtureDir shorter;
    shorter.write("MASTER", fx::master_image({m[0], m[1], m[2]}));
    shorter.write("EMASTER", fx::emaster_image({e[0], e[1], e[2], e[3]}));
    DataDirectory d2;
    ASSERT_TRUE(load(d2, shorter, warnings));
    EXPECT_EQ(warnings, "");
    for (size_t n = 1; n <= 3; ++n) EXPECT_STREQ(d2.mr_list[n].c_long_name, m[n - 1].name.c_str());
    EXPECT_EQ(d2.mr_list[4].record_number, 0);
}

TEST_F(DirectoryTest, EmasterAloneFillsTheEntries) {
    FixtureDir dir;
    dir.write("EMASTER", fx::emaster_image({security(2, "QRS", "QRS Mining")}));
    DataDirectory d;
    std::string warnings;
    ASSERT_TRUE(load(d, dir, warnings));
    EXPECT_EQ(warnings, "warning: Master file not found\n");
    EXPECT_EQ(d.mr_list[2].kind, 'E');
    EXPECT_EQ(d.mr_list[2].record_number, 1);
    EXPECT_STREQ(d.mr_list[2].c_long_name, "QRS Mining");
}

TEST_F(DirectoryTest, XmasterDescribesFilesAbove255AndGrowsTheTable) {
    FixtureDir dir;
    for (const char* name : {"F1.DAT", "F2.DAT", "F300.MWD"}) dir.write(name, std::string());
    dir.write("XMASTER", fx::xmaster_image({security(300, "BIG"), security(600, "FAR")}));
    DataDirectory d;
    std::string warnings;
    ASSERT_TRUE(load(d, dir, warnings));
    EXPECT_EQ(warnings, "warning: Master file not found\n");
    EXPECT_EQ(d.mr_capacity, 728);
    EXPECT_EQ(d.mr_list[300].kind, 'X');
    EXPECT_STREQ(d.mr_list[300].file_name, "F300.MWD");
    EXPECT_EQ(d.mr_list[600].record_number, 2);
    EXPECT_STREQ(d.mr_list[600].file_name, "");
    for (int n = 1; n <= 255; ++n) EXPECT_EQ(d.mr_list[n].record_number, 0) << n;
}

TEST_F(DirectoryTest, RecordsThatCannotFillAnEntryAreIgnoredWithAWarning) {
    // The first record naming a data file keeps it; later ones and impossible numbers are
    // passed over, each with its own warning, and the run goes on.
    FixtureDir dir;
    dir.write("Master", fx::master_image({security(4, "FIRST"), security(4, "SECOND"),
                                          security(0, "ZERO"), security(5, "OTHER")}));
    dir.write("xmaster", fx::xmaster_image({security(256, "HIGH"), security(255, "LOW"),
                                            security(0, "NONE"), security(256, "AGAIN")}));
    DataDirectory d;
    std::string warnings;
    ASSERT_TRUE(load(d, dir, warnings)) << d.lastError();
    EXPECT_EQ(warnings,
              "warning: Master: record 2: data file 4 already described, record ignored\n"
              "warning: Master: record 3: data file number 0, record ignored\n"
              "warning: xmaster: record 2: data file number 255 not above 255, record ignored\n"
              "warning: xmaster: record 3: data file number 0, record ignored\n"
              "warning: xmaster: record 4: data file 256 already described, record ignored\n");
    EXPECT_STREQ(d.mr_list[4].c_symbol, "FIRST");
    EXPECT_EQ(d.mr_list[4].record_number, 1);
    EXPECT_STREQ(d.mr_list[5].c_symbol, "OTHER");
    EXPECT_STREQ(d.mr_list[256].c_symbol, "HIGH");
    EXPECT_EQ(d.mr_list[255].record_number, 0);
    EXPECT_EQ(d.mr_list[0].record_number, 0);

    FixtureDir alone;
    alone.write("EMASTER", fx::emaster_image({security(9, "ONE"), security(9, "TWO")}));
    DataDirectory e;
    ASSERT_TRUE(load(e, alone, warnings));
    EXPECT_EQ(warnings,
              "warning: Master file not found\n"
              "warning: EMASTER: record 2: data file 9 already described, record ignored\n");
    EXPECT_STREQ(e.mr_list[9].c_symbol, "ONE");
}

TEST_F(DirectoryTest, AnIgnoredMasterRecordDoesNotStopTheMergeWithEmaster) {
    // Record 1 names file 0 in both files and record 3 repeats file 2: the positions still
    // pair, so every other entry gets its long name and no inconsistency is reported.
    const std::vector<fx::Security> m = {security(0, "NUL"), security(2, "B"), security(2, "C"),
                                         security(4, "D")};
    std::vector<fx::Security> e = m;
    for (auto& s : e) s.long_name = s.symbol + " long";
    FixtureDir dir;
    dir.write("MASTER", fx::master_image(m));
    dir.write("EMASTER", fx::emaster_image(e));
    DataDirectory d;
    std::string warnings;
    ASSERT_TRUE(load(d, dir, warnings));
    EXPECT_EQ(warnings,
              "warning: MASTER: record 1: data file number 0, record ignored\n"
              "warning: MASTER: record 3: data file 2 already described, record ignored\n");
    EXPECT_STREQ(d.mr_list[2].c_long_name, "B long");
    EXPECT_STREQ(d.mr_list[4].c_long_name, "D long");
    EXPECT_EQ(d.mr_list[0].record_number, 0);
}

TEST_F(DirectoryTest, UnusableIndexFilesAreNamedWhenAnotherIsUsable) {
    FixtureDir dir;
    dir.write("MASTER", std::string());
    dir.write("emaster", std::string(10, 'x'));
    dir.write("XMASTER", fx::xmaster_image({security(256, "HIGH")}));
    DataDirectory d;
    std::string warnings;
    ASSERT_TRUE(load(d, dir, warnings));
    EXPECT_EQ(warnings, "warning: MASTER: not usable\nwarning: emaster: not usable\n");
    EXPECT_EQ(d.mr_list[256].record_number, 1);
}

}  // namespace
