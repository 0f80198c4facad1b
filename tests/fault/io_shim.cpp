// A library preloaded into kelp by the hardening tests (Linux only). Settings come from the
// environment, so one build serves every case:
//
//   KELP_SHIM_SWAP_PATH, KELP_SHIM_SWAP_TARGET: the first open of SWAP_PATH for writing
//       first replaces whatever is at SWAP_PATH by a symbolic link to SWAP_TARGET, as
//       another process could between a check of the path and its open.
//   KELP_SHIM_WATCH, KELP_SHIM_REPORT: the reads of the file opened by the base name WATCH
//       are counted; after each one REPORT holds "<reads> <bytes> <moves>", where a move is
//       a read into a place other than the end of the previous one (the block was moved).
//   KELP_SHIM_APPEND: just before the first read of WATCH, the bytes of this file are
//       appended to WATCH, as a writer would after kelp took the file's size.
// open and open64 are defined here each under its own name, which the 64-bit file-offset
// names of a 32-bit build would make one; the fortified headers define open themselves.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using ReadFn = ssize_t (*)(int, void*, size_t);

template <class Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

struct Watch {
    int fd = -1;
    char path[4096] = {};  // as opened, relative to at_fd
    int at_fd = AT_FDCWD;
    long reads = 0;
    long long bytes = 0;
    long moves = 0;
    const char* expected_at = nullptr;  // where the next read continues the block
    bool appended = false;
};

Watch watch;
bool swapped = false;

const char* setting(const char* name) {
    const char* const value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

const char* base_name(const char* path) {
    const char* const slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

void before_open(int at_fd, const char* path, int flags) {
    const char* const swap_path = setting("KELP_SHIM_SWAP_PATH");
    const char* const target = setting("KELP_SHIM_SWAP_TARGET");
    if (swapped || swap_path == nullptr || target == nullptr || (flags & O_ACCMODE) == O_RDONLY ||
        at_fd != AT_FDCWD || std::strcmp(path, swap_path) != 0) {
        return;
    }
    swapped = true;
    unlink(path);
    if (symlink(target, path) != 0) std::perror("io shim: symlink");
}

int after_open(int at_fd, const char* path, int fd) {
    const char* const name = setting("KELP_SHIM_WATCH");
    if (fd >= 0 && name != nullptr && std::strcmp(base_name(path), name) == 0) {
        watch.fd = fd;
        watch.at_fd = at_fd;
        std::snprintf(watch.path, sizeof watch.path, "%s", path);
        watch.expected_at = nullptr;
    }
    return fd;
}

void report() {
    const char* const path = setting("KELP_SHIM_REPORT");
    if (path == nullptr) return;
    char text[96];
    const int n =
        std::snprintf(text, sizeof text, "%ld %lld %ld\n", watch.reads, watch.bytes, watch.moves);
    const int fd = next<OpenFn>("open")(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, text, static_cast<size_t>(n)) != n) std::perror("io shim: report");
    close(fd);
}

void append_once() {
    const char* const source = setting("KELP_SHIM_APPEND");
    if (watch.appended || source == nullptr) return;
    watch.appended = true;
    const int in = next<OpenFn>("open")(source, O_RDONLY | O_CLOEXEC);
    const int out =
        next<OpenatFn>("openat")(watch.at_fd, watch.path, O_WRONLY | O_APPEND | O_CLOEXEC);
    char block[4096];
    ssize_t n = 0;
    while (in >= 0 && out >= 0 && (n = next<ReadFn>("read")(in, block, sizeof block)) > 0) {
        if (write(out, block, static_cast<size_t>(n)) != n) std::perror("io shim: append");
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
}

int mode_of(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = mode_of(flags, args);
    va_end(args);
    before_open(AT_FDCWD, path, flags);
    return after_open(AT_FDCWD, path, next<OpenFn>("open")(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = mode_of(flags, args);
    va_end(args);
    before_open(AT_FDCWD, path, flags);
    return after_open(AT_FDCWD, path, next<OpenFn>("open64")(path, flags, mode));
}

int openat(int at_fd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = mode_of(flags, args);
    va_end(args);
    before_open(at_fd, path, flags);
    return after_open(at_fd, path, next<OpenatFn>("openat")(at_fd, path, flags, mode));
}

int openat64(int at_fd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = mode_of(flags, args);
    va_end(args);
    before_open(at_fd, path, flags);
    return after_open(at_fd, path, next<OpenatFn>("openat64")(at_fd, path, flags, mode));
}

ssize_t read(int fd, void* buffer, size_t size) {
    if (fd == watch.fd && fd >= 0) append_once();
    const ssize_t n = next<ReadFn>("read")(fd, buffer, size);
    if (fd != watch.fd || watch.fd < 0) return n;
    const char* const at = static_cast<const char*>(buffer);
    if (watch.expected_at != nullptr && at != watch.expected_at) ++watch.moves;
    ++watch.reads;
    if (n > 0) {
        watch.bytes += n;
        watch.expected_at = at + n;
    } else {
        watch.expected_at = at;
    }
    report();
    return n;
}

int close(int fd) {
    if (fd == watch.fd && fd >= 0) watch.fd = -1;
    return next<int (*)(int)>("close")(fd);
}
}
