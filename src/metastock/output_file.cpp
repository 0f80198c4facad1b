#include "metastock/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "metastock/names.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

// Rows leave in 64 KiB blocks, as on standard output: the 4 KiB default costs about 1.5x.
constexpr size_t OUTPUT_BUFFER_SIZE = 65536;

#ifdef _WIN32
// The identity an inode gives elsewhere: volume serial number and file index. Opening with
// no access right reads neither the file nor its contents and shares every mode.
bool file_identity(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE handle =
        CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return known;
}

// Windows' stat gives no inode. Equal normalised full paths are one file; otherwise two
// names of equal size (hard links, short names) are asked for their identities.
bool same_file(const char* path, const struct stat& a, const std::string& other,
               const struct stat& b) {
    char full_a[_MAX_PATH];
    char full_b[_MAX_PATH];
    if (_fullpath(full_a, path, sizeof full_a) != nullptr &&
        _fullpath(full_b, other.c_str(), sizeof full_b) != nullptr &&
        _stricmp(full_a, full_b) == 0) {
        return true;
    }
    if (a.st_size != b.st_size) return false;
    BY_HANDLE_FILE_INFORMATION ia;
    BY_HANDLE_FILE_INFORMATION ib;
    return file_identity(path, ia) && file_identity(other.c_str(), ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}
#else
bool same_file(const char*, const struct stat& a, const std::string&, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
#endif

// Moves a descriptor that took the place of a closed standard stream above 2, so that text
// meant for that stream never lands in the file; fd itself when it is above 2 or negative.
int move_above_standard(int fd) {
    int low[3];
    int count = 0;
    while (fd >= 0 && fd <= 2) {
        low[count++] = fd;
        fd = dup(fd);
    }
    const int error = errno;
    for (int i = 0; i < count; ++i) close(low[i]);
    errno = error;
    return fd;
}

// Calls visit(entry_path) for each entry of directory (prefix is its name with the closing
// '/') that the scan would take as an index or data file, until visit returns false.
// False, with errno set, when the directory cannot be listed.
template <class Visit>
bool for_each_scanned_entry(const char* directory, const std::string& prefix, Visit&& visit) {
    DIR* const dir = opendir(directory);
    if (dir == nullptr) return false;
    std::string entry_path;
    for (;;) {
        const dirent* const entry = readdir(dir);
        if (entry == nullptr) break;
        const char* const name = entry->d_name;
        if (!is_scanned_name(name)) continue;
        entry_path.assign(prefix);
        entry_path += name;
        if (!visit(entry_path)) break;
    }
    closedir(dir);
    return true;
}

// The identity of path's file compared with every entry of directory that the scan takes.
// False, with the reason, when it is one of them. For a regular file, which the run would
// truncate, also when that cannot be told: an entry whose identity cannot be read is not
// taken for another file, and a directory that cannot be listed (its files may still open
// by name) leaves the file alone with the reason the scan will give.
bool check_not_in_directory(const char* path, const struct stat& output, const char* directory,
                            const std::string& prefix, ErrorText& error) {
    const bool strict = S_ISREG(output.st_mode);
    bool refused = false;
    const bool listed = for_each_scanned_entry(directory, prefix, [&](const std::string& entry) {
        struct stat st;
        if (stat(entry.c_str(), &st) != 0) {
            // Gone since it was listed, or of no concern to a file that is not truncated.
            if (errno == ENOENT || !strict) return true;
            error.set(entry.c_str(), std::strerror(errno));
        } else if (same_file(path, output, entry, st)) {
            error.set(path, "output file is a file of the data directory");
        } else {
            return true;
        }
        refused = true;
        return false;
    });
    if (!listed && strict) {
        error.set(prefix.c_str(), std::strerror(errno));
        return false;
    }
    return !refused;
}

#ifdef _WIN32
bool is_separator(char c) { return c == '/' || c == '\\' || c == ':'; }
#else
bool is_separator(char c) { return c == '/'; }
#endif

// path without its final separators, which Windows' stat refuses; a root keeps one.
std::string without_final_separators(std::string path) {
    while (path.size() > 1 && is_separator(path.back()) && path[path.size() - 2] != ':') {
        path.pop_back();
    }
    return path;
}

// The folder part of path ("." when there is none), as the file system names it.
std::string parent_of(const char* path) {
    std::string parent(path);
    size_t end = parent.size();
    while (end > 0 && !is_separator(parent[end - 1])) --end;
    if (end == 0) return ".";
    parent.resize(end);
    return without_final_separators(parent);
}

std::string base_name_of(const char* path) {
    const std::string whole(path);
    size_t start = whole.size();
    while (start > 0 && !is_separator(whole[start - 1])) --start;
    return whole.substr(start);
}

// True when the two paths name one directory.
bool same_directory(const std::string& a, const char* b) {
    const std::string other = without_final_separators(b);
    struct stat sa;
    struct stat sb;
    if (stat(a.c_str(), &sa) != 0 || stat(other.c_str(), &sb) != 0) return false;
    return same_file(a.c_str(), sa, other, sb);
}

// Opens path for writing without truncating it. created tells whether this open made the
// file: a new file cannot be one of the data directory's.
int open_untruncated(const char* path, bool& created) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path, O_WRONLY | O_BINARY);
        if (fd >= 0 || errno != ENOENT) {
            created = false;
            return fd;
        }
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0600);
        if (fd >= 0 || errno != EEXIST) {
            created = fd >= 0;
            return fd;
        }
        // Made by someone else between the two opens: open it as an existing file.
    }
    created = false;
    return ::open(path, O_WRONLY | O_BINARY);
}

// True when output is the pipe, FIFO or socket that standard input reads: kelp would write
// into its own unread input and wait for ever once it is full. A terminal or the null
// device may be both without harm.
bool is_standard_input_pipe(const struct stat& output) {
#ifdef _WIN32
    (void)output;
    return false;
#else
    if (!S_ISFIFO(output.st_mode) && !S_ISSOCK(output.st_mode)) return false;
    struct stat in;
    return fstat(0, &in) == 0 && in.st_dev == output.st_dev && in.st_ino == output.st_ino;
#endif
}

}  // namespace

bool OutputIdentity::isFile(const std::string& entry_path) const {
    struct stat st;
    return stat(entry_path.c_str(), &st) == 0 && same_file(path_.c_str(), st_, entry_path, st);
}

bool OutputFile::open(const char* path, const char* directory, ErrorText& error) {
    // The directory as the scan names it, with its closing '/'.
    std::string prefix(directory);
    if (prefix.empty() || prefix.back() != '/') prefix += '/';

    // An existing file is judged before the open, so that its reason comes first even when
    // it could not be opened for writing.
    // An empty name names no directory; the run fails on it after the open, as before.
    const bool checked = directory[0] != '\0';
    struct stat existing;
    if (checked && stat(path, &existing) == 0 &&
        !check_not_in_directory(path, existing, directory, prefix, error)) {
        return false;
    }
    // A new file in the data directory named like an index or data file would be read back
    // by the next run, in any letter case.
    if (checked && is_scanned_name(base_name_of(path).c_str()) &&
        same_directory(parent_of(path), directory)) {
        error.set(path, "output file would be read as a file of the data directory");
        return false;
    }

    // The file that is checked is the file that is written: the identity comes from the open
    // descriptor, and only then is the file truncated, so a link made at the path meanwhile
    // cannot reach a data file.
    bool created = false;
    const int fd = move_above_standard(open_untruncated(path, created));
    if (fd < 0) {
        error.set(path, std::strerror(errno));
        return false;
    }
    struct stat st;
    bool usable = fstat(fd, &st) == 0;
    if (!usable) {
        error.set(path, std::strerror(errno));
    } else if (is_standard_input_pipe(st)) {
        error.set(path, "output file is the standard input");
        usable = false;
    } else if (!created && S_ISREG(st.st_mode)) {
        usable = !checked || check_not_in_directory(path, st, directory, prefix, error);
        if (usable && ftruncate(fd, 0) != 0) {
            error.set(path, std::strerror(errno));
            usable = false;
        }
    }
    if (!usable) {
        ::close(fd);
        return false;
    }
    FILE* const stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        const int failure = errno;
        ::close(fd);
        error.set(path, std::strerror(failure));
        return false;
    }
    close();
    file = stream;
    known.reset(new (std::nothrow) OutputIdentity(path, st));
    buffer.reset(new (std::nothrow) char[OUTPUT_BUFFER_SIZE]);
    // glibc ignores a size given without a buffer; without one the default stays.
    if (buffer != nullptr) std::setvbuf(stream, buffer.get(), _IOFBF, OUTPUT_BUFFER_SIZE);
    return true;
}

bool OutputFile::close() {
    known.reset();
    if (file == nullptr) return true;
    FILE* const stream = file;
    file = nullptr;
    const bool closed = std::fclose(stream) == 0;  // flushes from the buffer first
    buffer.reset();
    return closed;
}
