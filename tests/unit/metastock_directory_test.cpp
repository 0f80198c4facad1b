/*
 * Tests the reading of a data directory through real files in temporary fixture directories: the
 * scan that names data and index files, the sizing and refusals of readFile, the table filled from
 * MASTER, EMASTER and XMASTER records, and the exact texts of errors and warnings. The
 * DirectoryTest fixture holds the error and a warning sink that collects into a string. Its scan
 * stops after the listing, while its load runs setDataDirectory as a whole. Cases that limit
 * memory or descriptors do so in a forked child, because the limits would otherwise stay with the
 * test process.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "metastock/data_directory.h"
#include "metastock/error_text.h"
#include "metastock/file_buffer.h"
#include "metastock/master_table.h"
#include "metastock/warning_sink.h"
#include "ms_file/master_record.h"
#include "support/fixture_dir.h"
#include "support/fixture_writer.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define KELP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer by the macro tested first, Clang through __has_feature. The inner
// #if stands apart because a preprocessor without that feature test could not parse the call.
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

// Name and symbol are the same text, so a test that finds the symbol in c_long_name knows that the
// short name stayed and no long name replaced it.
fx::Security security(int file_number, const char* symbol, const char* long_name = "") {
    fx::Security s;
    s.file_number = file_number;
    s.symbol = symbol;
    s.name = symbol;
    s.long_name = long_name;
    return s;
}

// Appends each warning to the string at context as standard error would show it.
void collect_warning(void* context, const char* text) {
    // The context is the fixture's collected string, handed over with the sink; the text comes
    // without prefix or newline, so both are added here.
    std::string& collected = *static_cast<std::string*>(context);
    collected += "warning: ";
    collected += text;
    collected += '\n';
}

// Googletest builds a new fixture for each test, so error and collected start empty in each.
// Within one test they are shared by all directories it makes: error is passed to each call, and
// warnings pile up in collected until load or the test clears it.
class DirectoryTest : public ::testing::Test {
protected:
    // Lists dir without loading anything.
    bool scan(DataDirectory& d, const FixtureDir& dir) {
        // The path has to be set first, since the scan lists what setPath stored; a refused path
        // skips the scan and leaves its reason in error.
        return d.setPath(dir.path().c_str(), error) && d.scanDirectory(nullptr, error);
    }

    // setDataDirectory with the warnings its sink got; none may bypass the sink.
    bool load(DataDirectory& d, const FixtureDir& dir, std::string& warnings) {
        // A test may load several directories through the same sink, so each load starts from an
        // empty string and reports its own warnings.
        collected.clear();
        testing::internal::CaptureStderr();
        const bool ok = d.setDataDirectory(dir.path().c_str(), nullptr, error);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        warnings = collected;
        return ok;
    }

    std::string collected;
    // Outlives every directory a test makes.
    const WarningSink sink{collect_warning, &collected};
    ErrorText error;
};

TEST(WarningSink, StandardErrorShowsEachWarningOnItsOwnLine) {
    testing::internal::CaptureStderr();
    const WarningSink standard = standard_error_warnings();
    print_warning(standard, "subject", "detail");
    // An empty detail and an omitted one both drop the colon, so neither leaves a dangling
    // separator.
    print_warning(standard, "alone", "");
    print_warning(standard, "x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: subject: detail\nwarning: alone\nwarning: x\n");
}

TEST_F(DirectoryTest, ScanTakesDataFileNamesByTheirRules) {
    FixtureDir dir;
    // Together these show that letter case does not matter in the F or the extension, and that
    // numbers up to 65535 are taken.
    const char* const taken[] = {"f12.dat", "F13.Mwd", "F65535.MWD", "F300.DAT", "F7.MWD"};
    // Each name breaks a rule: zero, a leading zero, a stray letter, a wrong, missing or longer
    // extension, or a number past 65535. 4294967297 is 2^32 + 1, which would pass for 1 if the
    // digits were summed in 32 bits.
    const char* const ignored[] = {"F0.DAT", "F01.DAT",    "F1A.DAT", "F1.DAT.BAK",
                                   "F1.TXT", "F65536.MWD", "F2",      "F4294967297.DAT",
                                   "G3.DAT", "FF4.DAT",    "F5.DATA", "MASTERS"};
    for (const char* name : taken) dir.write(name, std::string("x"));
    for (const char* name : ignored) dir.write(name, std::string("x"));

    DataDirectory d(INDEX_ALL, sink);
    ASSERT_TRUE(scan(d, dir)) << error.text();
    const MasterTable& table = d.table();
    EXPECT_EQ(table.maxFileNumber(), 65535);
    EXPECT_EQ(table.capacity(), 65535 + 128);
    const std::pair<int, const char*> names[] = {
        {12, "f12.dat"}, {13, "F13.Mwd"}, {65535, "F65535.MWD"}, {300, "F300.DAT"}, {7, "F7.MWD"}};
    int named = 0;
    // The walk covers the spare entries past the highest number too, so a name stored in a wrong
    // slot would raise the count above five.
    for (int n = 0; n < table.capacity(); ++n) {
        if (table.entry(n).file_name[0] != '\0') ++named;
        // Record number 0 marks an entry that no index record describes; a scan finds files but
        // describes none of them.
        EXPECT_EQ(table.entry(n).record_number, 0) << n;
        EXPECT_FALSE(table.skipped(n)) << n;
    }
    EXPECT_EQ(named, 5);
    for (const auto& [n, name] : names) EXPECT_STREQ(table.entry(n).file_name, name) << n;
    // MASTERS is in the directory, so this also shows that an index name must match in full and
    // not just at its start.
    EXPECT_FALSE(d.masterFile().hasName() || d.emasterFile().hasName() ||
                 d.xmasterFile().hasName());
}

TEST_F(DirectoryTest, ScanGrowsTheTableByTheNumberPlus128) {
    FixtureDir dir;
    for (const char* name : {"F1.DAT", "F2.DAT", "F300.MWD"}) dir.write(name, std::string());
    DataDirectory d(INDEX_ALL, sink);
    ASSERT_TRUE(scan(d, dir));
    // The highest number decides, whatever order the listing gives: growing for F1 or F2 would
    // reach 129 or 130, so F300 still needs a larger table and brings it to 300 + 128 = 428.
    EXPECT_EQ(d.table().capacity(), 428);
    EXPECT_EQ(d.table().maxFileNumber(), 300);
}

TEST_F(DirectoryTest, ScanNamesIndexBuffersAsListedUnlessMasked) {
    // The last three fields are the names expected in the MASTER, EMASTER and XMASTER buffers,
    // empty where the file must not be taken. The spelling found on disk has to survive, because
    // on a case-sensitive file system no other spelling opens the file.
    const struct {
        const char* name;
        int mask;
        const char* m;
        const char* e;
        const char* x;
    } cases[] = {
        {"master", INDEX_ALL, "master", "", ""},
        {"Master", INDEX_ALL, "Master", "", ""},
        {"MASTER", INDEX_ALL & ~INDEX_MASTER, "", "", ""},
        {"eMaster", INDEX_ALL, "", "eMaster", ""},
        {"EMASTER", INDEX_ALL & ~INDEX_EMASTER, "", "", ""},
        {"xmaster", INDEX_ALL, "", "", "xmaster"},
        {"XMASTER", INDEX_ALL & ~INDEX_XMASTER, "", "", ""},
        {"MASTER.BAK", INDEX_ALL, "", "", ""},
    };
    for (const auto& c : cases) {
        FixtureDir dir;
        dir.write(c.name, std::string("x"));
        DataDirectory d(c.mask, sink);
        ASSERT_TRUE(scan(d, dir)) << c.name;
        EXPECT_STREQ(d.masterFile().name, c.m) << c.name;
        EXPECT_STREQ(d.emasterFile().name, c.e) << c.name;
        EXPECT_STREQ(d.xmasterFile().name, c.x) << c.name;
    }
}

TEST_F(DirectoryTest, EachMaskBitAdmitsItsOwnIndexFileOnly) {
    FixtureDir dir;
    for (const char* name : {"MASTER", "emaster", "XMaster"}) dir.write(name, std::string("x"));
    // Counting up to INDEX_ALL passes through each combination of the three bits, from none to
    // all, so a bit that let in a second file or blocked another would show.
    for (int mask = 0; mask <= INDEX_ALL; ++mask) {
        DataDirectory d(mask, sink);
        ASSERT_TRUE(scan(d, dir)) << mask;
        EXPECT_STREQ(d.masterFile().name, (mask & INDEX_MASTER) != 0 ? "MASTER" : "") << mask;
        EXPECT_STREQ(d.emasterFile().name, (mask & INDEX_EMASTER) != 0 ? "emaster" : "") << mask;
        EXPECT_STREQ(d.xmasterFile().name, (mask & INDEX_XMASTER) != 0 ? "XMaster" : "") << mask;
    }
}

TEST_F(DirectoryTest, ReadFileSizesTheBlockOnceFromTheFile) {
    // The file's size and a 16384-byte step of room for the read that reports the end.
    const size_t sizes[] = {0, 1, 16383, 16384, 16385, 40000};
    for (const size_t size : sizes) {
        // The room is added to the exact size, not to a rounded one: 16385 bytes give a block of
        // 32769, and an empty file still gets 16384.
        const int32_t capacity = static_cast<int32_t>(size) + 16384;
        FixtureDir dir;
        std::string content(size, '\0');
        // 7 is odd, so the pattern runs through all 256 byte values before it repeats; content
        // shifted by a smaller distance would not compare equal.
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + 3);
        dir.write("F1.DAT", content);
        DataDirectory d(INDEX_ALL, sink);
        ASSERT_TRUE(scan(d, dir));
        FileBuffer buffer;
        // A buffer needs nothing but its name; readFile looks for it in the directory that scan
        // has set.
        buffer.setName("F1.DAT");
        ASSERT_TRUE(d.readFile(buffer, error)) << error.text();
        EXPECT_EQ(buffer.length, static_cast<int32_t>(size));
        EXPECT_EQ(buffer.capacity, capacity) << size;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), size), content);
    }
}

TEST_F(DirectoryTest, ReusedBufferKeepsItsBlockAndTakesTheNewLength) {
    FixtureDir dir;
    dir.write("F1.DAT", std::string(40000, 'a'));
    dir.write("F2.DAT", std::string("bc"));
    DataDirectory d(INDEX_ALL, sink);
    ASSERT_TRUE(scan(d, dir));
    FileBuffer buffer;
    buffer.setName("F1.DAT");
    ASSERT_TRUE(d.readFile(buffer, error));
    const uint8_t* const block = buffer.data();
    buffer.setName("F2.DAT");
    // Setting a name already drops the old content, so a buffer never shows the length of one file
    // under the name of another, while the block stays for reuse.
    EXPECT_EQ(buffer.length, 0);
    ASSERT_TRUE(d.readFile(buffer, error));
    EXPECT_EQ(buffer.length, 2);
    // The capacity is still the 56384 of the first file, although two bytes would need only 2 +
    // 16384 = 16386.
    EXPECT_EQ(buffer.capacity, 40000 + 16384);
    EXPECT_EQ(buffer.data(), block);
    EXPECT_EQ(std::memcmp(buffer.data(), "bc", 2), 0);
}

TEST_F(DirectoryTest, ReadFileRefusesWhatIsNoRegularFileOrTooLarge) {
    FixtureDir dir;
    dir.mkdir("F2.DAT");
    // F1.DAT is never created, so the error has to come from opening it; the scan does not look
    // for the name.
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
    // 3 GiB is 3221225472, more than a signed 32-bit length can hold.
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
        DataDirectory d(INDEX_ALL, sink);
        ASSERT_TRUE(scan(d, dir));
        FileBuffer buffer;
        buffer.setName(name.c_str());
        EXPECT_FALSE(d.readFile(buffer, error)) << name;
        EXPECT_EQ(std::string(error.text()), dir.path() + "/" + name + ": " + detail);
    }
}

#if !defined(_WIN32) && !defined(KELP_ASAN)
// Left out under the address sanitizer, whose shadow memory reserves far more address space than
// the limit set below leaves.
TEST_F(DirectoryTest, ReadFileReportsExhaustedMemory) {
    FixtureDir dir;
    dir.write("F1.DAT", std::string());
    // 1 GiB is below the size that readFile refuses as too large, so the failure must come from
    // the allocation and not from the size check.
    ASSERT_EQ(truncate(dir.file("F1.DAT").c_str(), off_t{1} << 30), 0);
    // The limit cannot be raised again once the hard value is lowered, so it is set in a child.
    // The child reports by exit status: 0 for the expected error, 1 for any other outcome, 3 when
    // the setup itself failed.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // A child with 64 MiB of address space to spare: the 1 GiB image cannot be held.
        unsigned long pages = 0;
        FILE* const statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) _exit(3);
        std::fclose(statm);
        // The first number in statm is the address space in use, in pages; the limit is that
        // amount in bytes plus 64 MiB.
        const rlim_t bytes = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
        const rlimit limit = {bytes, bytes};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        DataDirectory d(INDEX_ALL, sink);
        // The scan already runs under the limit, so the spare 64 MiB have to be enough for the
        // listing and the table; a failure here counts as setup, not as a result.
        if (!scan(d, dir)) _exit(3);
        FileBuffer buffer;
        buffer.setName("F1.DAT");
        const bool ok = d.readFile(buffer, error);
        const std::string expected = dir.path() + "/F1.DAT: Cannot allocate memory";
        _exit(!ok && expected == error.text() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

TEST_F(DirectoryTest, GrowingTheTableFailsCleanlyWhenMemoryIsRefused) {
    MasterTable table;
    ASSERT_TRUE(table.grow(200, error));
    // A marked entry lets the later checks see whether growing, or failing to grow, lost what the
    // table held.
    table.entry(150).record_number = 9;
    EXPECT_TRUE(table.grow(100, error));  // never shrinks
    EXPECT_EQ(table.capacity(), 200);
#ifdef KELP_ASAN
    // The skip returns from the test here, so with the sanitizer just the checks above are made.
    GTEST_SKIP() << "the sanitizer aborts where a refused operator new would throw";
#endif
    // A refused growth must leave the old table in use: same capacity, same entries, and the
    // reason in error.
    EXPECT_FALSE(table.grow(INT32_MAX, error));
    EXPECT_STREQ(error.text(), "Cannot allocate memory");
    EXPECT_EQ(table.capacity(), 200);
    EXPECT_EQ(table.entry(150).record_number, 9);
}

TEST(ErrorText, JoinsSubjectAndDetailAndShortensTheSubjectToFit255) {
    ErrorText e;
    EXPECT_STREQ(e.text(), "");
    e.set("subject", "detail");
    EXPECT_STREQ(e.text(), "subject: detail");
    e.set("alone", "");
    EXPECT_STREQ(e.text(), "alone");
    e.set("x");
    EXPECT_STREQ(e.text(), "x");
    // The reason stays whole; the subject loses its middle, so 255 characters are used.
    const std::string long_subject = std::string(125, 'h') + std::string(125, 't');
    e.set(long_subject.c_str(), "0123456789");
    // The reason takes 10 characters and ": " takes 2, which leaves 255 - 12 = 243 for the
    // subject. Less the three dots that is 240, split into 120 from the front and 120 from the
    // back.
    EXPECT_EQ(std::string(e.text()),
              std::string(120, 'h') + "..." + std::string(120, 't') + ": 0123456789");
    const std::string alone = std::string(150, 'h') + std::string(150, 't');
    e.set(alone.c_str());
    // Without a detail there is no separator either: 255 - 3 = 252, so 126 characters stay at each
    // end.
    EXPECT_EQ(std::string(e.text()), std::string(126, 'h') + "..." + std::string(126, 't'));
    const std::string fits(243, 's');  // with ": " and the reason exactly 255
    e.set(fits.c_str(), "0123456789");
    EXPECT_EQ(std::string(e.text()), fits + ": 0123456789");
}

TEST_F(DirectoryTest, DataDirectoryPathGetsAFinalSlash) {
    FixtureDir dir;
    // One record is enough to give setDataDirectory an index file to load, so that the paths below
    // can succeed.
    dir.write("MASTER", fx::master_image({security(1, "ABC")}));
    // A final slash is added only when it is missing, and the path is not simplified otherwise: a
    // trailing "/." stays and gets its slash like any other name.
    const std::pair<std::string, std::string> cases[] = {
        {dir.path(), dir.path() + "/"},
        {dir.path() + "/", dir.path() + "/"},
        {dir.path() + "/.", dir.path() + "/./"},
    };
    for (const auto& [given, stored] : cases) {
        DataDirectory d(INDEX_ALL, sink);
        EXPECT_TRUE(d.setDataDirectory(given.c_str(), nullptr, error)) << error.text();
        EXPECT_EQ(d.path(), stored);
    }
    // Only "/" counts as the final separator; whether the result opens is the platform's.
    DataDirectory backslash(INDEX_ALL, sink);
    backslash.setDataDirectory((dir.path() + "\\").c_str(), nullptr, error);
    EXPECT_EQ(backslash.path(), dir.path() + "\\/");
    DataDirectory empty(INDEX_ALL, sink);
    // With a slash appended, an empty name would turn into the root directory, so it is refused
    // with its own message.
    EXPECT_FALSE(empty.setDataDirectory("", nullptr, error));
    EXPECT_STREQ(error.text(), "empty data directory name");
}

TEST_F(DirectoryTest, MasterAndEmasterMergeIntoOneEntryPerDataFile) {
    FixtureDir dir;
    // The order matters here: record numbers are positions counted from 1, while entries are found
    // by data file number. File 3 is therefore record 1 and file 1 is record 2.
    const std::vector<fx::Security> s = {security(3, "ABC", "ABC Long Holdings"),
                                         security(1, "XYZ")};
    dir.write("MASTER", fx::master_image(s));
    dir.write("EMASTER", fx::emaster_image(s));
    dir.write("F1.DAT", fx::price_image(0x7F, {}));
    DataDirectory d(INDEX_ALL, sink);
    std::string warnings;
    ASSERT_TRUE(load(d, dir, warnings)) << error.text();
    EXPECT_EQ(warnings, "");
    const MasterRecord& abc = d.table().entry(3);
    EXPECT_EQ(abc.record_number, 1);
    EXPECT_EQ(abc.kind, 'E');  // the entry took its name from EMASTER
    EXPECT_EQ(abc.file_number, 3);
    EXPECT_STREQ(abc.c_symbol, "ABC");
    EXPECT_STREQ(abc.c_long_name, "ABC Long Holdings");
    // There is no F3.DAT in the directory; a record describes its entry all the same, and the
    // empty file name tells that the data is absent.
    EXPECT_STREQ(abc.file_name, "");
    const MasterRecord& xyz = d.table().entry(1);
    EXPECT_EQ(xyz.record_number, 2);
    EXPECT_STREQ(xyz.file_name, "F1.DAT");
    EXPECT_EQ(xyz.kind, 'M');  // blank long name: the MASTER name stays
    EXPECT_STREQ(xyz.c_long_name, "XYZ");
    // Entry 2 lies between the two described files, but no record names it, so it keeps record
    // number 0.
    EXPECT_EQ(d.table().entry(2).record_number, 0);
}

TEST_F(DirectoryTest, EmasterIsUsedOnlyWithTheSameCountAndUpToItsFirstMismatch) {
    const std::vector<fx::Security> m = {security(1, "A"), security(2, "B"), security(3, "C"),
                                         security(4, "D"), security(5, "E")};
    std::vector<fx::Security> e = m;
    for (auto& s : e) s.long_name = s.symbol + " long";
    std::vector<fx::Security> mismatch = e;
    // The third EMASTER record now names file 7 where the third MASTER record names file 3, so the
    // two files stop pairing at that position.
    mismatch[2].file_number = 7;

    FixtureDir dir;
    dir.write("MASTER", fx::master_image(m));
    dir.write("EMASTER", fx::emaster_image(mismatch));
    DataDirectory d(INDEX_ALL, sink);
    std::string warnings;
    ASSERT_TRUE(load(d, dir, warnings));
    EXPECT_EQ(warnings,
              "warning: inconsistent EMASTER and MASTER files, consider option "
              "--ignore-emaster\n");
    // Names merged before the mismatch are kept: files 1 and 2 have their long names, and from
    // file 3 on the MASTER names stand, although records 4 and 5 would pair again. Index 0 is a
    // filler so that the index equals the file number.
    const char* const merged[] = {"", "A long", "B long", "C", "D", "E"};
    for (int n = 1; n <= 5; ++n) EXPECT_STREQ(d.table().entry(n).c_long_name, merged[n]) << n;

    FixtureDir shorter;
    // Three records against four: with unequal counts EMASTER is passed over as a whole and
    // without a warning. File 4, which only EMASTER names, therefore stays undescribed.
    shorter.write("MASTER", fx::master_image({m[0], m[1], m[2]}));
    shorter.write("EMASTER", fx::emaster_image({e[0], e[1], e[2], e[3]}));
    DataDirectory d2(INDEX_ALL, sink);
    ASSERT_TRUE(load(d2, shorter, warnings));
    EXPECT_EQ(warnings, "");
    for (int32_t n = 1; n <= 3; ++n) {
        EXPECT_STREQ(d2.table().entry(n).c_long_name, m[static_cast<size_t>(n) - 1].name.c_str());
    }
    EXPECT_EQ(d2.table().entry(4).record_number, 0);
}

TEST_F(DirectoryTest, EmasterAloneFillsTheEntries) {
    FixtureDir dir;
    dir.write("EMASTER", fx::emaster_image({security(2, "QRS", "QRS Mining")}));
    DataDirectory d(INDEX_ALL, sink);
    std::string warnings;
    ASSERT_TRUE(load(d, dir, warnings));
    // A missing MASTER is a warning and not an error as long as another index file can fill the
    // table.
    EXPECT_EQ(warnings, "warning: Master file not found\n");
    EXPECT_EQ(d.table().entry(2).kind, 'E');
    EXPECT_EQ(d.table().entry(2).record_number, 1);
    EXPECT_STREQ(d.table().entry(2).c_long_name, "QRS Mining");
}

TEST_F(DirectoryTest, XmasterDescribesFilesAbove255AndGrowsTheTable) {
    FixtureDir dir;
    for (const char* name : {"F1.DAT", "F2.DAT", "F300.MWD"}) dir.write(name, std::string());
    dir.write("XMASTER", fx::xmaster_image({security(300, "BIG"), security(600, "FAR")}));
    DataDirectory d(INDEX_ALL, sink);
    std::string warnings;
    ASSERT_TRUE(load(d, dir, warnings));
    EXPECT_EQ(warnings, "warning: Master file not found\n");
    // The scan left room for 428 entries; the record for file 600 grows the table to 600 + 128 =
    // 728 although no such data file exists.
    EXPECT_EQ(d.table().capacity(), 728);
    EXPECT_EQ(d.table().entry(300).kind, 'X');
    EXPECT_STREQ(d.table().entry(300).file_name, "F300.MWD");
    EXPECT_EQ(d.table().entry(600).record_number, 2);
    EXPECT_STREQ(d.table().entry(600).file_name, "");
    // F1.DAT and F2.DAT are on disk, but nothing in XMASTER describes them, and growing the table
    // must not make up a description either.
    for (int n = 1; n <= 255; ++n) EXPECT_EQ(d.table().entry(n).record_number, 0) << n;
}

TEST_F(DirectoryTest, RecordsThatCannotFillAnEntryAreIgnoredWithAWarning) {
    // The first record naming a data file keeps it; later ones and impossible numbers are
    // passed over, each with its own warning, and the run goes on.
    FixtureDir dir;
    dir.write("Master", fx::master_image({security(4, "FIRST"), security(4, "SECOND"),
                                          security(0, "ZERO"), security(5, "OTHER")}));
    // The numbers test both sides of the limit: 256 is the lowest that an XMASTER record may name,
    // 255 the highest that it may not. The last record repeats 256 to show that the first one wins
    // here as well.
    dir.write("xmaster", fx::xmaster_image({security(256, "HIGH"), security(255, "LOW"),
                                            security(0, "NONE"), security(256, "AGAIN")}));
    DataDirectory d(INDEX_ALL, sink);
    std::string warnings;
    ASSERT_TRUE(load(d, dir, warnings)) << error.text();
    // The subject is each file's name as it is spelled on disk, and the MASTER records are
    // reported before those of XMASTER.
    EXPECT_EQ(warnings,
              "warning: Master: record 2: data file 4 already described, record ignored\n"
              "warning: Master: record 3: data file number 0, record ignored\n"
              "warning: xmaster: record 2: data file number 255 not above 255, record ignored\n"
              "warning: xmaster: record 3: data file number 0, record ignored\n"
              "warning: xmaster: record 4: data file 256 already described, record ignored\n");
    EXPECT_STREQ(d.table().entry(4).c_symbol, "FIRST");
    EXPECT_EQ(d.table().entry(4).record_number, 1);
    EXPECT_STREQ(d.table().entry(5).c_symbol, "OTHER");
    EXPECT_STREQ(d.table().entry(256).c_symbol, "HIGH");
    // File 255 is within the table, so an empty entry shows that the record was dropped and not
    // merely reported.
    EXPECT_EQ(d.table().entry(255).record_number, 0);
    EXPECT_EQ(d.table().entry(0).record_number, 0);

    FixtureDir alone;
    // With no MASTER to pair with, EMASTER fills the entries itself and has to apply the rule
    // about repeated files on its own.
    alone.write("EMASTER", fx::emaster_image({security(9, "ONE"), security(9, "TWO")}));
    DataDirectory e(INDEX_ALL, sink);
    ASSERT_TRUE(load(e, alone, warnings));
    EXPECT_EQ(warnings,
              "warning: Master file not found\n"
              "warning: EMASTER: record 2: data file 9 already described, record ignored\n");
    EXPECT_STREQ(e.table().entry(9).c_symbol, "ONE");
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
    DataDirectory d(INDEX_ALL, sink);
    std::string warnings;
    ASSERT_TRUE(load(d, dir, warnings));
    // The same two records are in EMASTER too, but they are reported once, for MASTER; pairing
    // adds no warnings of its own.
    EXPECT_EQ(warnings,
              "warning: MASTER: record 1: data file number 0, record ignored\n"
              "warning: MASTER: record 3: data file 2 already described, record ignored\n");
    // Entry 2 belongs to record 2. Record 3 pairs as well, since both files name file 2 there, but
    // its "C long" must not replace the name.
    EXPECT_STREQ(d.table().entry(2).c_long_name, "B long");
    EXPECT_STREQ(d.table().entry(4).c_long_name, "D long");
    EXPECT_EQ(d.table().entry(0).record_number, 0);
}

TEST_F(DirectoryTest, UnusableIndexFilesAreNamedWhenAnotherIsUsable) {
    FixtureDir dir;
    // One index file is empty and one holds ten bytes of filler; XMASTER alone is left to fill the
    // table.
    dir.write("MASTER", std::string());
    dir.write("emaster", std::string(10, 'x'));
    dir.write("XMASTER", fx::xmaster_image({security(256, "HIGH")}));
    DataDirectory d(INDEX_ALL, sink);
    std::string warnings;
    ASSERT_TRUE(load(d, dir, warnings));
    // MASTER exists, so the text says that it is not usable; the warning about a Master file not
    // found belongs to a directory without one.
    EXPECT_EQ(warnings, "warning: MASTER: not usable\nwarning: emaster: not usable\n");
    EXPECT_EQ(d.table().entry(256).record_number, 1);
}

// 1,100 XMASTER records, record r naming data file 255 + r, with records that cannot fill an
// entry on both sides of the 512-record windows: 511 names 100, 513 repeats 512's file and
// 1025 names file 0.
std::vector<fx::Security> records_across_windows() {
    std::vector<fx::Security> records;
    for (int r = 1; r <= 1100; ++r) records.push_back(security(255 + r, "X"));
    // Records count from 1 and the vector from 0, hence the - 1. Record 511 would have named file
    // 766, which now stays undescribed.
    records[511 - 1].file_number = 100;
    // File 767 was taken by record 512, the last of the first window. The repeat opens the second
    // window, so it can be noticed only through what the table already holds.
    records[513 - 1].file_number = 255 + 512;
    // Windows cover records 1 to 512, 513 to 1024 and 1025 to 1100, so this is the first record of
    // the third.
    records[1025 - 1].file_number = 0;
    return records;
}

// Every column of every entry, one line each.
std::string table_text(const MasterTable& table) {
    std::string text;
    char line[MAX_SIZE_MR_STRING];
    // Each entry adds a line, described or not, so tables of different capacity give different
    // texts even if the extra entries are blank.
    for (int n = 0; n < table.capacity(); ++n) {
        text.append(line, static_cast<size_t>(mr_to_string(line, table.entry(n), 0x3FF, ',')));
        text += '\n';
    }
    return text;
}

TEST_F(DirectoryTest, WindowedXmasterBuildsTheTableOfTheWholeImage) {
    const fx::Bytes whole = fx::xmaster_image(records_across_windows());
    fx::Bytes stray = whole;
    // 77 bytes are less than one 150-byte record; such a tail is passed over without a warning.
    stray.insert(stray.end(), 77, 0x01);
    fx::Bytes cut = whole;
    // The header takes up the space of one record, so 1,001 times 150 bytes hold it and 1,000
    // records.
    cut.resize(1001 * 150);  // 1,000 records where the header counts 1,100
    const char* const ignored =
        "warning: XMASTER: record 511: data file number 100 not above 255, record ignored\n"
        "warning: XMASTER: record 513: data file 767 already described, record ignored\n"
        "warning: XMASTER: record 1025: data file number 0, record ignored\n";
    const struct {
        const fx::Bytes image;
        const char* warnings;
    } cases[] = {
        {whole, ignored},
        {stray, ignored},
        {cut, "warning: XMASTER: not usable\n"},
        {fx::xmaster_image({}), "warning: XMASTER: not usable\n"},
    };
    for (const auto& c : cases) {
        FixtureDir dir;
        // A usable MASTER lets the load succeed when XMASTER is refused, and keeps the warning
        // about a missing MASTER out of the expected texts.
        dir.write("MASTER", fx::master_image({security(1, "A"), security(2, "B")}));
        dir.write("XMASTER", c.image);
        // The directory that keeps the whole image is the reference: the windowed one must give
        // the same warnings and, entry by entry, the same table.
        DataDirectory kept(INDEX_ALL, sink, XmasterImage::Whole);
        DataDirectory windowed(INDEX_ALL, sink, XmasterImage::Windowed);
        std::string kept_warnings;
        std::string windowed_warnings;
        ASSERT_TRUE(load(kept, dir, kept_warnings)) << error.text();
        ASSERT_TRUE(load(windowed, dir, windowed_warnings)) << error.text();
        EXPECT_EQ(kept_warnings, c.warnings) << c.image.size();
        EXPECT_EQ(windowed_warnings, c.warnings) << c.image.size();
        EXPECT_EQ(table_text(windowed.table()), table_text(kept.table())) << c.image.size();
        // The windowed reading leaves no image behind in the directory's own buffer.
        EXPECT_EQ(windowed.xmasterFile().length, 0);
    }
}

TEST_F(DirectoryTest, WindowedXmasterChangedAfterItsHeaderIsReadStaysInItsBytes) {
    // Cut after the first window was read, the records end with the last whole one left;
    // lengthened, the records end at the header's count.
    const fx::Bytes image = fx::xmaster_image(records_across_windows());
    const std::string before_cut =
        "warning: Master file not found\n"
        "warning: XMASTER: record 511: data file number 100 not above 255, record ignored\n"
        "warning: XMASTER: record 513: data file 767 already described, record ignored\n";
    // The cut size holds the header, 700 records and 40 bytes of the next, so file 255 + 700 = 955
    // is the last described and record 1025 is never reached to be reported. The longer size has
    // room for 3000 / 150 = 20 records more, yet the table ends at record 1100, file 1355.
    const struct {
        int64_t size;
        int last_described;  // the highest data-file number described
        std::string warnings;
    } cases[] = {
        {(1 + 700) * 150 + 40, 255 + 700, before_cut},
        {int64_t{1101} * 150 + 3000, 255 + 1100,
         before_cut + "warning: XMASTER: record 1025: data file number 0, record ignored\n"},
    };
    for (const auto& c : cases) {
        FixtureDir dir;
        dir.write("XMASTER", image);
        DataDirectory d(INDEX_ALL, sink, XmasterImage::Windowed);
        // The steps are called one by one, so that the file can change size between
        // loadMasterFiles, which reads the header, and buildTable, which reads the remaining
        // windows. As load is not used, the string is cleared by hand.
        collected.clear();
        ASSERT_TRUE(scan(d, dir) && d.loadMasterFiles(error)) << error.text();
        ASSERT_TRUE(set_file_size(dir.file("XMASTER"), c.size));
        ASSERT_TRUE(d.buildTable(error)) << error.text();
        int last = 0;
        for (int n = 0; n < d.table().capacity(); ++n) {
            if (d.table().entry(n).record_number != 0) last = n;
        }
        EXPECT_EQ(last, c.last_described) << c.size;
        // Record 512 keeps file 767 against the repeat in record 513, which comes from the next
        // window.
        EXPECT_EQ(d.table().entry(255 + 512).record_number, 512);
        EXPECT_EQ(collected, c.warnings) << c.size;
    }
}

#ifndef _WIN32
// Open descriptors below 1024.
int open_descriptors() {
    int count = 0;
    // F_GETFD fails with -1 for a number that is not open and changes nothing for one that is, so
    // asking does not disturb the count.
    for (int fd = 0; fd < 1024; ++fd) count += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return count;
}

TEST_F(DirectoryTest, FilesReadAreClosedAndNeedNoMoreThanOneFreeDescriptor) {
    FixtureDir dir;
    for (int n = 1; n <= 100; ++n) dir.write("F" + std::to_string(n) + ".DAT", std::string("x"));
    // One buffer serves all 100 files, and the first failure ends the run with its reason in
    // error. Each file holds a single byte, so any other length means that content was lost or
    // carried over.
    const auto read_all = [&](DataDirectory& d) {
        FileBuffer buffer;
        for (int n = 1; n <= 100; ++n) {
            buffer.setName(("F" + std::to_string(n) + ".DAT").c_str());
            if (!d.readFile(buffer, error) || buffer.length != 1) return false;
        }
        return true;
    };
    const int before = open_descriptors();
    {
        DataDirectory d(INDEX_ALL, sink);
        ASSERT_TRUE(scan(d, dir));
        EXPECT_TRUE(read_all(d)) << error.text();
    }
    // The count is taken after the block has destroyed the directory, so a descriptor left open by
    // a file or by the directory itself would show.
    EXPECT_EQ(open_descriptors(), before);

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Every descriptor the limit allows taken but two: the listing and the directory's
        // own take both during the scan, then one is left for the files.
        const rlimit limit{40, 40};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
        int taken[2] = {-1, -1};
        // Opens descriptors until the limit refuses one and remembers the latest two, which are
        // closed below; a negative taken[0] means that fewer than two could be opened.
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) {
            taken[0] = taken[1];
            taken[1] = fd;
        }
        if (taken[0] < 0 || close(taken[0]) != 0 || close(taken[1]) != 0) _exit(3);
        DataDirectory d(INDEX_ALL, sink);
        // With one descriptor left for 100 files, the run succeeds only if each file is closed
        // before the next is opened. Status 1 means that the scan or a read failed, 3 that the
        // setup did.
        _exit(scan(d, dir) && read_all(d) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
