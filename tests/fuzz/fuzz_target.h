#pragma once
// Shared by the fuzz targets: quiet standard streams and a check that stops at once.
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ms_file/master_record.h"

// The readers' dumps and warnings would flood the fuzzer's log. Standard output goes to
// /dev/null; the standard error stream is replaced, not its descriptor, so that the
// fuzzer's and the sanitizers' own reports, written to descriptor 2, still show.
inline void quiet_standard_streams() {
    static bool done = false;
    if (done) return;
    done = true;
    std::fflush(stdout);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    FILE* const null_err = std::fopen("/dev/null", "w");
    if (null_err == nullptr) std::abort();
    stderr = null_err;
}

// Bytes written to stdout and stderr since counting_standard_streams() replaced them.
inline size_t& standard_bytes_written() {
    static size_t n = 0;
    return n;
}

inline ssize_t count_and_drop(void*, const char*, size_t size) {
    standard_bytes_written() += size;
    return static_cast<ssize_t>(size);
}

// Like quiet_standard_streams, but both streams become one stream that counts what it is
// given, so a target can bound the output of a dump. A flush makes the count current.
inline void counting_standard_streams() {
    static bool done = false;
    if (done) return;
    done = true;
    std::fflush(stdout);
    std::fflush(stderr);
    cookie_io_functions_t io{};
    io.write = count_and_drop;
    FILE* const counted = fopencookie(nullptr, "w", io);
    if (counted == nullptr) std::abort();
    std::setvbuf(counted, nullptr, _IOFBF, 1 << 16);
    stdout = counted;
    stderr = counted;
}

// Descriptor 2 as a stream, kept apart from the replaced stderr.
inline FILE* fuzz_report_stream() {
    static FILE* const stream = fdopen(2, "w");
    return stream != nullptr ? stream : stdout;
}

// A broken invariant is a finding: trap, so that the fuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                 \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            std::fprintf(fuzz_report_stream(), "fuzz check failed: %s (%s:%d)\n", #condition, \
                         __FILE__, __LINE__);                                                 \
            std::fflush(fuzz_report_stream());                                                \
            __builtin_trap();                                                                 \
        }                                                                                     \
    } while (0)

// What every filled entry must hold whatever the image: its record number and kind, texts
// terminated within their fields and without trailing blanks.
inline void check_filled_record(const MasterRecord& mr, int r, char kind, size_t name_width) {
    FUZZ_CHECK(mr.record_number == r);
    FUZZ_CHECK(mr.kind == kind);
    const size_t symbol = strnlen(mr.c_symbol, sizeof mr.c_symbol);
    const size_t name = strnlen(mr.c_long_name, sizeof mr.c_long_name);
    FUZZ_CHECK(symbol <= 14);
    FUZZ_CHECK(name <= name_width);
    FUZZ_CHECK(symbol == 0 || mr.c_symbol[symbol - 1] != ' ');
    FUZZ_CHECK(name == 0 || mr.c_long_name[name - 1] != ' ');
}

// Renders the entry at its widest (every column, the longest file name) into a block of
// exactly MAX_SIZE_MR_STRING bytes, where a sanitizer catches one byte too many.
inline void check_rendering(MasterRecord mr) {
    std::memcpy(mr.file_name, "F65535.MWD", sizeof mr.file_name);
    const std::unique_ptr<char[]> row(new char[MAX_SIZE_MR_STRING]);
    const int32_t n = mr_to_string(row.get(), mr, 0xFFFF, '\t');
    FUZZ_CHECK(n >= 0 && n < MAX_SIZE_MR_STRING && row[static_cast<size_t>(n)] == '\0');
    const int32_t h = mr_header_to_string(row.get(), 0xFFFF, '\t');
    FUZZ_CHECK(h == 96);
}

// Runs reader.dump() and checks that both streams together received at most 32 bytes per
// byte of the image plus 4 KiB. A record's line and all its warnings stay below 23 bytes
// per byte of the record (MASTER, the densest), the header's below 4 KiB; a text that ran
// on past its record would make the output grow with the square of the image's size.
template <typename Reader>
void check_dump_is_linear(const Reader& reader, size_t length) {
    std::fflush(stdout);
    const size_t before = standard_bytes_written();
    FUZZ_CHECK(reader.dump());
    std::fflush(stdout);
    FUZZ_CHECK(standard_bytes_written() - before <= 32 * length + 4096);
}
