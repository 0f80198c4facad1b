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

// False, with the reason, when path already names a file of directory that the scan takes
// as an index or data file.
bool check_output_file(const char* path, const char* directory, ErrorText& error) {
    struct stat output;
    if (stat(path, &output) != 0) return true;  // a new file cannot be one of the directory's
    // The directory as the scan names it, with its closing '/'.
    std::string prefix(directory);
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    DIR* const dir = opendir(directory);
    if (dir == nullptr) {
        // A directory that can be searched but not listed still lets a file in it be opened
        // by name: an existing file is not truncated for a run whose scan must fail anyway.
        // The reason is the one the scan gives; anything but a regular file is left to the
        // open, whose reason comes first.
        if (directory[0] == '\0' || !S_ISREG(output.st_mode)) return true;
        error.set(prefix.c_str(), std::strerror(errno));
        return false;
    }
    std::string entry_path;
    bool same = false;
    while (!same) {
        const dirent* const entry = readdir(dir);
        if (entry == nullptr) break;
        const char* const name = entry->d_name;
        const int32_t number = data_file_number(name);
        if (!(number > 0 && number <= 65535) && !is_index_name(name)) continue;
        entry_path.assign(prefix);
        entry_path += name;
        struct stat st;
        same = stat(entry_path.c_str(), &st) == 0 && same_file(path, output, entry_path, st);
    }
    closedir(dir);
    if (!same) return true;
    error.set(path, "output file is a file of the data directory");
    return false;
}

}  // namespace

bool OutputIdentity::isFile(const std::string& entry_path) const {
    struct stat st;
    return stat(entry_path.c_str(), &st) == 0 && same_file(path_.c_str(), st_, entry_path, st);
}

bool OutputFile::open(const char* path, const char* directory, ErrorText& error) {
    if (!check_output_file(path, directory, error)) return false;
    const int fd = move_above_standard(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0600));
    if (fd < 0) {
        error.set(path, std::strerror(errno));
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
    struct stat st;
    if (fstat(fd, &st) == 0) known.reset(new (std::nothrow) OutputIdentity(path, st));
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
