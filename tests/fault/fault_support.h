#pragma once
// Support of the fault-injection tests: whole runs in this process (fast enough for sweeps
// of thousands of damaged directories) and runs of the built kelp under a failing device,
// a closed stream, a resource limit or another user.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/fixture_dir.h"
#include "support/fixture_writer.h"

using Args = std::vector<std::string>;

struct Outcome {
    int status;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// One run_conversion in this process. Standard output (the dumps) is thrown away; out is the
// --output file when args name one with "-o", else empty. data_dir is the last word of the
// command line.
Outcome run_in_process(const Args& args, const std::string& data_dir);

enum class Stdout { File, Closed, ReaderGone, DevFull };

struct Spawn {
    Args prefix;  // words before kelp itself, e.g. setpriv and its options
    Stdout stdout_mode = Stdout::File;
    bool close_stdin = false;
    bool close_stderr = false;      // err is then empty
    bool ignore_sigpipe = false;    // as a parent that ignores SIGPIPE would leave it
    long file_size_limit = -1;      // RLIMIT_FSIZE in bytes; -1 = unlimited
    long address_space_spare = -1;  // RLIMIT_AS: this many bytes above the start; -1 = none
};

// Runs the built kelp (after the prefix words) with args; captures both streams.
Outcome spawn_kelp(const Args& args, const Spawn& how = {});

// A daily security of five fields (date, high, low, close, volume) named by its symbol.
fx::Security daily(int file_number, const char* symbol);

// The words that start a program as the nobody account, which mode bits do bind; empty
// when this process is not root (its own account is bound already).
Args unprivileged();

// Lines of text, each without its line feed.
std::vector<std::string> lines_of(const std::string& text);

// Rows grouped by column `column` (0-based) of a separator-joined row; header excluded
// when `header` is set.
std::map<std::string, std::vector<std::string>> group_rows(const std::string& text, size_t column,
                                                           char separator, bool header);

// The directory's files as name -> bytes, for before/after comparisons.
std::map<std::string, std::string> snapshot(const FixtureDir& dir);

// True when this program runs with AddressSanitizer (resource limits on address space then
// break the runtime itself).
bool built_with_asan();
