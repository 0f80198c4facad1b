/*
 * Runs the kelp binary as a child process for the tests and compares text with golden files.
 * run_kelp picks the working directory and the capture files and passes them to run_process, which
 * waits for the child to end; the captures are read back after that. Output goes to files rather
 * than pipes, so a child that writes a lot cannot block while its parent waits. Windows and POSIX
 * each define run_process with the same signature, which keeps run_kelp free of platform branches.
 * expect_golden compares with what golden reads, or rewrites that file.
 */
#include "support/run_kelp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/fixture_dir.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32

// Quotes one word so that the C runtime's command-line parser gives it back unchanged:
// backslashes are literal except before a quote, where each one must be doubled.
void append_quoted(std::string& line, const std::string& word) {
    // An empty word needs the quotes too, or it would vanish from the line instead of arriving as
    // an empty argument.
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += word;
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Held-back backslashes are written once the next character is known. One backslash before
        // a quote becomes 2 * 1 + 1 = 3, the last of which escapes the quote; before any other
        // character it stays one.
        line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    // Trailing backslashes stand before the closing quote, so they are doubled; a single one would
    // escape it and the word would run on.
    line.append(2 * backslashes, '\\');
    line += '"';
}

std::string command_line(const std::string& argv0, const std::vector<std::string>& args) {
    // The first word follows other rules: it ends at the next quote, with no escapes.
    std::string line;
    if (argv0.find_first_of(" \t") == std::string::npos && !argv0.empty()) {
        line = argv0;
    } else {
        line = '"' + argv0 + '"';
    }
    for (const auto& a : args) {
        line += ' ';
        append_quoted(line, a);
    }
    return line;
}

// Gives the part before the first '=' in upper case, so path=x gives PATH; an entry without '=' is
// taken whole.
std::string upper_name(const std::string& entry) {
    std::string name = entry.substr(0, entry.find('='));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

// The parent's environment with the extra entries added; Windows names ignore case.
std::string environment_block(const std::vector<std::string>& extra) {
    std::vector<std::string> entries;
    char* const block = GetEnvironmentStringsA();
    // The block is a run of null-terminated strings closed by an empty one, so each step is a
    // string's length plus its terminator.
    for (const char* p = block; *p; p += std::strlen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsA(block);
    for (const auto& e : extra) {
        const std::string name = upper_name(e);
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::string& old) {
                                         // Entries that begin with '=' would have an empty name
                                         // here; they are passed on untouched.
                                         return old[0] != '=' && upper_name(old) == name;
                                     }),
                      entries.end());
        entries.push_back(e);
    }
    std::string result;
    for (const auto& e : entries) {
        result += e;
        result += '\0';
    }
    result += '\0';
    return result;
}

HANDLE open_inheritable(const std::string& path, bool for_writing) {
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    // The child can use a handle only if it was created inheritable and CreateProcessA is told to
    // inherit.
    sa.bInheritHandle = TRUE;
    const HANDLE h =
        CreateFileA(path.c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                    for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    return h;
}

int run_process(const std::vector<std::string>& args, const RunOptions& options,
                const std::string& cwd, const std::string& out_path, const std::string& err_path) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = open_inheritable("NUL", false);
    si.hStdOutput = options.close_stdout ? INVALID_HANDLE_VALUE : open_inheritable(out_path, true);
    si.hStdError = open_inheritable(err_path, true);

    // The binary is named separately in the call below, so argv0 can be any text without changing
    // which program runs.
    std::string line = command_line(options.argv0, args);
    std::string env = environment_block(options.env);
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessA(KELP_BINARY, line.data(), nullptr, nullptr, TRUE, 0,
                                        env.data(), cwd.c_str(), &si, &pi);
    // The parent's handles are closed before the result is checked, so a failed start does not
    // leave them open.
    CloseHandle(si.hStdInput);
    if (!options.close_stdout) CloseHandle(si.hStdOutput);
    CloseHandle(si.hStdError);
    if (!started) throw std::runtime_error("cannot start " KELP_BINARY);

    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

#else

void redirect(const std::string& path, int target, int flags) {
    const int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) _exit(126);
    // If open already returned target, closing fd would close the very descriptor that is wanted.
    if (fd != target) {
        dup2(fd, target);
        close(fd);
    }
}

int run_process(const std::vector<std::string>& args, const RunOptions& options,
                const std::string& cwd, const std::string& out_path, const std::string& err_path) {
    std::vector<std::string> words;
    words.push_back(options.argv0);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into words, so words must be complete before this loop and stay unchanged
    // until execv.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        redirect("/dev/null", 0, O_RDONLY);
        if (options.close_stdout) {
            // The open for standard error then gets the free descriptor 1; redirect moves it to 2
            // and closes 1 again, so the child still starts without standard output.
            close(1);
        } else {
            redirect(out_path, 1, O_WRONLY | O_CREAT | O_TRUNC);
        }
        redirect(err_path, 2, O_WRONLY | O_CREAT | O_TRUNC);
        // putenv keeps the pointer instead of copying the text; options.env is still there when
        // execv builds the new environment.
        for (const auto& e : options.env) putenv(const_cast<char*>(e.c_str()));
        execv(KELP_BINARY, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output that
        // the child inherited from the test process.
        _exit(127);
    }
    int wstatus = 0;
    // A signal can interrupt the wait before the child has ended, so it is repeated.
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

#endif

}  // namespace

RunResult run_kelp(const std::vector<std::string>& args, const RunOptions& options) {
    FixtureDir scratch;  // working directory when none is given, and the capture files
    // The child gets a subdirectory of scratch, so the capture files do not show up in its working
    // directory.
    const std::string cwd = options.cwd.empty() ? scratch.file("cwd") : options.cwd;
    if (options.cwd.empty()) scratch.mkdir("cwd");
    const std::string out_path =
        options.stdout_path.empty() ? scratch.file("stdout") : options.stdout_path;
    const std::string err_path = scratch.file("stderr");

    RunResult r;
    r.status = run_process(args, options, cwd, out_path, err_path);
    // A path given by the caller may be a device, and with standard output closed the capture file
    // was never created, so neither is read.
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
        // Binary mode keeps newlines as they are in actual, on Windows too.
        std::ofstream out(std::string(KELP_GOLDEN_DIR) + "/" + name, std::ios::binary);
        out << actual;
        return;
    }
    EXPECT_EQ(actual, golden(name)) << "golden file " << name;
}
