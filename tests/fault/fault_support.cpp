/*
 * Runs the program under test in two ways and turns the results into values that tests can
 * compare. The in-process way calls the parser and the conversion directly while descriptors 1 and
 * 2 are diverted, which costs no fork. The spawning way forks, arranges streams and limits in the
 * child, then executes the binary, so closed descriptors, signals and limits strike a real
 * process. Both leave their captured text in a scratch directory or a pipe, read back once the run
 * is over or the pipe ends. The remaining functions build inputs, split and group output rows, and
 * record a directory's contents.
 */
#include "fault/fault_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "entry/run_conversion.h"
#include "options/command_line.h"

#if defined(__SANITIZE_ADDRESS__)
#define KELP_FAULT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Asked in a nested #if because a preprocessor without __has_feature could not parse the call in
// the #elif above.
#define KELP_FAULT_ASAN 1
#endif
#endif

namespace {

// Shared by successive runs in this process: parsing fills it, the conversion reads it and
// release_command_line ends its use, so runs must not overlap.
CommandLineOptions options;

// Points descriptor fd at path for the life of the object.
class Redirect {
public:
    Redirect(int target_fd, const std::string& path) : fd(target_fd), saved(dup(target_fd)) {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (saved < 0 || file < 0) throw std::runtime_error("cannot redirect to " + path);
        dup2(file, fd);
        close(file);
    }
    // Puts the saved descriptor back over fd; text still in a stdio buffer by then would go to the
    // restored stream, so callers flush first.
    ~Redirect() {
        dup2(saved, fd);
        close(saved);
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    int fd;
    int saved;
};

// Child side only: failure leaves through _exit, which neither flushes the stdio buffers copied
// from the parent nor runs its exit handlers.
void redirect_fd(const std::string& path, int target, int flags) {
    const int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) _exit(126);
    // When target was closed, open may return that very number; closing it then would undo the
    // redirection.
    if (fd != target) {
        dup2(fd, target);
        close(fd);
    }
}

// The first number in statm is the total program size in pages: 25000 pages of 4096 bytes give
// 102400000.
rlim_t address_space_now() {
    unsigned long pages = 0;
    FILE* const statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) _exit(125);
    std::fclose(statm);
    return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

Outcome run_in_process(const Args& args, const std::string& data_dir) {
    FixtureDir scratch;
    std::vector<std::string> words = {"kelp"};
    words.insert(words.end(), args.begin(), args.end());
    std::string output;
    // The last "-o" wins, and one with no word after it is passed over. Only the separate form is
    // recognised, so another spelling leaves out empty.
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "-o") output = words[i + 1];
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    Outcome outcome{};
    // Text buffered before the run must leave now, or it would end up in the diverted streams.
    std::fflush(stdout);
    std::fflush(stderr);
    {
        const Redirect quiet_out(1, "/dev/null");
        const Redirect err(2, scratch.file("stderr"));
        if (parse_command_line(static_cast<int>(words.size()), argv.data(), &options) != 0) {
            outcome.status = 2;
        } else {
            outcome.status = run_conversion(options, data_dir.c_str());
        }
        // Flushed while the redirections still stand; the end of this block restores both
        // descriptors, and only then is the captured file read.
        std::fflush(stdout);
        std::fflush(stderr);
    }
    release_command_line(&options);
    outcome.err = scratch.read("stderr");
    if (!output.empty()) outcome.out = read_file(output);
    return outcome;
}

fx::Security daily(int file_number, const char* symbol) {
    fx::Security s;
    s.file_number = file_number;
    s.symbol = symbol;
    s.name = symbol;
    s.period = 'D';
    s.fields = 5;
    return s;
}

Args unprivileged() {
    if (geteuid() != 0) return {};
    // Mode bits do not hold root back, and leftover supplementary groups could still grant access,
    // so they are cleared too.
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

Outcome spawn_kelp(const Args& args, const Spawn& how) {
    FixtureDir scratch;
    const std::string out_path = scratch.file("stdout");
    const std::string err_path = scratch.file("stderr");
    std::vector<std::string> words = how.prefix;
    words.push_back(KELP_BINARY);
    words.insert(words.end(), args.begin(), args.end());
    // These pointers reach into words, which must not grow or change from here on.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    // RLIMIT_FSIZE limits every file the child writes, the captured standard error too, so
    // under a limit standard error goes through a pipe, which the limit does not touch.
    const bool err_through_pipe = how.file_size_limit >= 0 && !how.close_stderr;
    int err_pipe[2] = {-1, -1};
    if (err_through_pipe && pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    int gone[2] = {-1, -1};
    if (how.stdout_mode == Stdout::ReaderGone) {
        if (pipe(gone) != 0) throw std::runtime_error("pipe failed");
        // Closed before the fork, so the child inherits no read end either and its first write
        // meets a pipe without readers.
        close(gone[0]);  // nobody will ever read
    }
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Set explicitly both ways because an ignored signal stays ignored across exec, and the
        // test runner may itself have inherited that.
        signal(SIGPIPE, how.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        if (how.close_stdin) {
            close(0);
        } else {
            redirect_fd("/dev/null", 0, O_RDONLY);
        }
        if (how.close_stderr) {
            close(2);
        } else if (err_through_pipe) {
            close(err_pipe[0]);
            dup2(err_pipe[1], 2);
            close(err_pipe[1]);
        } else {
            redirect_fd(err_path, 2, O_WRONLY | O_CREAT | O_TRUNC);
        }
        switch (how.stdout_mode) {
            case Stdout::File:
                redirect_fd(out_path, 1, O_WRONLY | O_CREAT | O_TRUNC);
                break;
            case Stdout::DevFull:
                redirect_fd("/dev/full", 1, O_WRONLY);
                break;
            case Stdout::ReaderGone:
                dup2(gone[1], 1);
                close(gone[1]);
                break;
            case Stdout::Closed:
                close(1);
                break;
        }
        if (how.file_size_limit >= 0) {
            const rlimit limit = {static_cast<rlim_t>(how.file_size_limit),
                                  static_cast<rlim_t>(how.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        }
        if (how.address_space_spare >= 0) {
            // Measured before exec, so the base is the size of this forked test process; the limit
            // then carries over to the executed program.
            const rlim_t bytes = address_space_now() + static_cast<rlim_t>(how.address_space_spare);
            const rlimit limit = {bytes, bytes};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        }
        // Searches PATH, which lets a prefix word such as setpriv go without a directory. Exit
        // codes 125 to 127 mark a failed setup, apart from the 0 and 2 that tests expect.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (gone[1] >= 0) close(gone[1]);
    std::string piped_err;
    if (err_through_pipe) {
        // While the parent holds this write end, the read loop below would never see end of file.
        close(err_pipe[1]);
        char chunk[4096];
        ssize_t got = 0;
        // Drained before waitpid: a child blocked on a full pipe would never exit. An interrupted
        // read is retried, any other error ends the capture.
        while ((got = read(err_pipe[0], chunk, sizeof chunk)) != 0) {
            if (got < 0 && errno != EINTR) break;
            if (got > 0) piped_err.append(chunk, static_cast<size_t>(got));
        }
        close(err_pipe[0]);
    }
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    Outcome outcome;
    // Death by SIGPIPE, signal 13 on Linux, becomes 141.
    outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    outcome.out = how.stdout_mode == Stdout::File ? read_file(out_path) : "";
    outcome.err = how.close_stderr ? "" : err_through_pipe ? piped_err : read_file(err_path);
    return outcome;
}

// A final line feed adds no empty line, but one in the middle does: "a\n\nb\n" gives "a", "" and
// "b", and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::map<std::string, std::vector<std::string>> group_rows(const std::string& text, size_t column,
                                                           char separator, bool header) {
    std::map<std::string, std::vector<std::string>> groups;
    const std::vector<std::string> lines = lines_of(text);
    for (size_t i = header ? 1 : 0; i < lines.size(); ++i) {
        size_t start = 0;
        // Steps past one separator per column. For column 1 of "S1\tF1.DAT\t5" the tab at 2 moves
        // start to 3, and the next tab at 9 gives a key of 6 characters, "F1.DAT".
        for (size_t c = 0; c < column && start != std::string::npos; ++c) {
            start = lines[i].find(separator, start);
            if (start != std::string::npos) ++start;
        }
        // Stays empty for a row with too few columns, so such rows gather under "" instead of
        // vanishing. Within a group, rows keep their order in the text.
        std::string key;
        if (start != std::string::npos)
            key = lines[i].substr(start, lines[i].find(separator, start) - start);
        groups[key].push_back(lines[i]);
    }
    return groups;
}

std::map<std::string, std::string> snapshot(const FixtureDir& dir) {
    std::map<std::string, std::string> files;
    DIR* const d = opendir(dir.path().c_str());
    // A directory that cannot be opened yields the same empty map as one without entries.
    if (d == nullptr) return files;
    while (const dirent* const e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        const std::string path = dir.file(name);
        // lstat does not follow links, so a file replaced by a symlink to identical bytes still
        // shows up as a change.
        if (lstat(path.c_str(), &st) != 0) continue;
        files[name] = S_ISREG(st.st_mode) ? read_file(path) : "<not a regular file>";
    }
    closedir(d);
    return files;
}

bool built_with_asan() {
#ifdef KELP_FAULT_ASAN
    return true;
#else
    return false;
#endif
}
