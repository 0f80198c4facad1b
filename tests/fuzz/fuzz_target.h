#pragma once
// Shared by the fuzz targets: quiet standard streams and a check that stops at once.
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
