#include "support/run_kelp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/fixture_dir.h"

namespace {

void redirect(const std::string& path, int target, int flags) {
    const int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) _exit(126);
    if (fd != target) {
        dup2(fd, target);
        close(fd);
    }
}

}  // namespace

RunResult run_kelp(const std::vector<std::string>& args, const RunOptions& options) {
    FixtureDir scratch;  // working directory when none is given, and the capture files
    const std::string cwd = options.cwd.empty() ? scratch.file("cwd") : options.cwd;
    if (options.cwd.empty()) scratch.mkdir("cwd");
    const std::string out_path =
        options.stdout_path.empty() ? scratch.file("stdout") : options.stdout_path;
    const std::string err_path = scratch.file("stderr");

    std::vector<std::string> words;
    words.push_back(options.argv0);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        redirect("/dev/null", 0, O_RDONLY);
        if (options.close_stdout) {
            close(1);
        } else {
            redirect(out_path, 1, O_WRONLY | O_CREAT | O_TRUNC);
        }
        redirect(err_path, 2, O_WRONLY | O_CREAT | O_TRUNC);
        for (const auto& e : options.env) putenv(const_cast<char*>(e.c_str()));
        execv(KELP_BINARY, argv.data());
        _exit(127);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    RunResult r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = options.stdout_path.empty() && !options.close_stdout ? read_file(out_path) : "";
    r.err = read_file(err_path);
    return r;
}

std::string golden(const std::string& name) {
    return read_file(std::string(KELP_GOLDEN_DIR) + "/" + name);
}

void expect_golden(const std::string& name, const std::string& actual) {
    const char* update = std::getenv("KELP_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream out(std::string(KELP_GOLDEN_DIR) + "/" + name, std::ios::binary);
        out << actual;
        return;
    }
    EXPECT_EQ(actual, golden(name)) << "golden file " << name;
}
