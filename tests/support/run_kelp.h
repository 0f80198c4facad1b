#pragma once
#include <string>
#include <vector>

struct RunResult {
    int status;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string cwd;  // working directory; empty = a fresh temporary directory
    std::string argv0 = "kelp";
    std::string stdout_path;  // when set, standard output goes to this file (e.g. /dev/full)
    bool close_stdout = false;
    std::vector<std::string> env;  // extra NAME=value entries
};

// Runs the built kelp with args and captures standard output and error byte for byte.
RunResult run_kelp(const std::vector<std::string>& args, const RunOptions& options = {});

// Contents of tests/cli/golden/<name>.
std::string golden(const std::string& name);
// EXPECT_EQ against golden(name); with KELP_UPDATE_GOLDEN=1 rewrites the file instead.
void expect_golden(const std::string& name, const std::string& actual);
