#include "metastock/data_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "metastock/warning.h"
#include "ms_file/emaster_file_reader.h"
#include "ms_file/master_file_reader.h"
#include "ms_file/xmaster_file_reader.h"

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

int master_file_mask = 7;

namespace {

constexpr int32_t READ_STEP = 16384;
// The largest file the read loop below takes whole: its capacity grows in READ_STEPs up to
// the last multiple that fits 32 bits, and every read needs a full step of room.
constexpr int64_t MAX_READ_SIZE = int64_t{INT32_MAX / READ_STEP} * READ_STEP - READ_STEP;

// An --output file takes rows in 64 KiB blocks, as standard output does. glibc ignores a
// size given without a buffer; one open stream at a time uses this one, another the default.
char output_buffer[65536];
FILE* output_buffer_stream = nullptr;

// The system's own message is not the same on every platform; this one is.
constexpr const char* NO_MEMORY = "Cannot allocate memory";

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// name equals upper_text without regard to ASCII case; upper_text is in upper case.
bool equals_nocase(const char* name, const char* upper_text) {
    for (; *upper_text != '\0'; ++name, ++upper_text) {
        if (ascii_upper(*name) != *upper_text) return false;
    }
    return *name == '\0';
}

// Number of F<n>.DAT / F<n>.MWD (any case), or -1 when the name is no data-file name.
// Numbers that do not fit 32 bits give INT32_MAX, which the caller ignores like any
// number above 65535.
int32_t data_file_number(const char* name) {
    if ((name[0] != 'F' && name[0] != 'f') || name[1] < '1' || name[1] > '9') return -1;
    int64_t number = 0;
    const char* p = name + 1;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (number <= INT32_MAX) number = number * 10 + (*p - '0');
    }
    if (!equals_nocase(p, ".DAT") && !equals_nocase(p, ".MWD")) return -1;
    return number > INT32_MAX ? INT32_MAX : static_cast<int32_t>(number);
}

// Index-file names are protected whatever the --ignore switches say.
bool is_index_name(const char* name) {
    return equals_nocase(name, "MASTER") || equals_nocase(name, "EMASTER") ||
           equals_nocase(name, "XMASTER");
}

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

// Appends text to last_error at length, cut to fit with its terminator; the new length.
size_t append_cut(char (&last_error)[LAST_ERROR_SIZE], size_t length, const char* text) {
    const size_t room = LAST_ERROR_SIZE - 1 - length;
    const size_t count = strnlen(text, room);
    std::memcpy(last_error + length, text, count);
    last_error[length + count] = '\0';
    return length + count;
}

}  // namespace

DataDirectory::DataDirectory()
    : date_from(0),
      data_dir(nullptr),
      max_file_number(0),
      mr_capacity(0),
      mr_list(nullptr),
      mr_skip(nullptr),
      out_stream(stdout),
      last_error{},
      output_stat{} {}

DataDirectory::~DataDirectory() {
    std::free(mr_skip);
    std::free(mr_list);
    for (FileBuffer* buffer : {&d_buf, &x_buf, &e_buf, &m_buf}) {
        std::free(buffer->data);
        buffer->data = nullptr;
    }
    std::free(data_dir);
    closeOutput();
}

bool DataDirectory::closeOutput() {
    if (out_stream == stdout) return true;
    FILE* const stream = out_stream;
    out_stream = stdout;
    const bool buffered = stream == output_buffer_stream;
    const bool closed = std::fclose(stream) == 0;  // flushes from the buffer first
    if (buffered) output_buffer_stream = nullptr;
    return closed;
}

void DataDirectory::setError(const char* subject, const char* detail) {
    size_t length = append_cut(last_error, 0, subject);
    if (detail != nullptr && detail[0] != '\0') {
        length = append_cut(last_error, length, ": ");
        append_cut(last_error, length, detail);
    }
}

bool DataDirectory::setOutputFile(const char* path) {
    const int fd = move_above_standard(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0600));
    if (fd < 0) {
        setError(path, std::strerror(errno));
        return false;
    }
    FILE* const stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        const int error = errno;
        close(fd);
        setError(path, std::strerror(error));
        return false;
    }
    closeOutput();
    out_stream = stream;
    output_path.assign(path);
    if (fstat(fd, &output_stat) != 0) output_path.clear();
    if (output_buffer_stream == nullptr &&
        std::setvbuf(stream, output_buffer, _IOFBF, sizeof output_buffer) == 0) {
        output_buffer_stream = stream;
    }
    return true;
}

bool DataDirectory::checkOutputFile(const char* path, const char* directory) {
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
        setError(prefix.c_str(), std::strerror(errno));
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
    setError(path, "output file is a file of the data directory");
    return false;
}

bool DataDirectory::setIgnoreMasters(bool ignore_master, bool ignore_emaster, bool ignore_xmaster) {
    if (ignore_master) master_file_mask &= ~1;
    if (ignore_emaster) master_file_mask &= ~2;
    if (ignore_xmaster) master_file_mask &= ~4;
    return true;
}

bool DataDirectory::scanDirectory() {
    DIR* const dir = opendir(data_dir);
    if (dir == nullptr) {
        setError(data_dir, std::strerror(errno));
        return false;
    }
    for (;;) {
        // readdir tells its end from its failure only through errno.
        errno = 0;
        const dirent* const entry = readdir(dir);
        if (entry == nullptr) break;
        const char* const name = entry->d_name;
        const int32_t number = data_file_number(name);
        if (number > 0) {
            if (number > 65535 || isOutputFile(name)) continue;
            addDataFile(number, name);
            if (number >= mr_capacity) {  // growMrList has set the reason
                closedir(dir);
                return false;
            }
        } else if ((master_file_mask & 1) != 0 && equals_nocase(name, "MASTER") &&
                   !isOutputFile(name)) {
            m_buf.setName(name);
        } else if ((master_file_mask & 2) != 0 && equals_nocase(name, "EMASTER") &&
                   !isOutputFile(name)) {
            e_buf.setName(name);
        } else if ((master_file_mask & 4) != 0 && equals_nocase(name, "XMASTER") &&
                   !isOutputFile(name)) {
            x_buf.setName(name);
        }
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) {
        setError(data_dir, std::strerror(error));
        return false;
    }
    return true;
}

bool DataDirectory::isOutputFile(const char* name) const {
    if (output_path.empty()) return false;
    std::string entry_path(data_dir);
    entry_path += name;
    struct stat st;
    return stat(entry_path.c_str(), &st) == 0 &&
           same_file(output_path.c_str(), output_stat, entry_path, st);
}

void DataDirectory::addDataFile(int32_t number, const char* name) {
    if (number > max_file_number) max_file_number = number;
    if (number >= mr_capacity && !growMrList(number + 128)) return;
    char* const file_name = mr_list[number].file_name;
    const size_t count = strnlen(name, sizeof mr_list[number].file_name - 1);
    std::memcpy(file_name, name, count);
    file_name[count] = '\0';
}

bool DataDirectory::growMrList(int32_t new_capacity) {
    if (new_capacity <= mr_capacity) return true;
    const size_t count = static_cast<size_t>(new_capacity);
    if (count > SIZE_MAX / sizeof(MasterRecord)) {
        setError(NO_MEMORY);
        return false;
    }
    // Each block is kept as soon as it is grown, so a failure leaves both valid for
    // the old capacity.
    void* const list = std::realloc(mr_list, count * sizeof(MasterRecord));
    if (list == nullptr) {
        setError(NO_MEMORY);
        return false;
    }
    mr_list = static_cast<MasterRecord*>(list);
    void* const skip = std::realloc(mr_skip, count);
    if (skip == nullptr) {
        setError(NO_MEMORY);
        return false;
    }
    mr_skip = static_cast<uint8_t*>(skip);
    const size_t old_count = static_cast<size_t>(mr_capacity);
    std::memset(mr_list + old_count, 0, (count - old_count) * sizeof(MasterRecord));
    std::memset(mr_skip + old_count, 0, count - old_count);
    mr_capacity = new_capacity;
    return true;
}

bool DataDirectory::readFile(FileBuffer& buffer) {
    const char* const dir = data_dir != nullptr ? data_dir : "";
    const size_t dir_length = std::strlen(dir);
    char local_path[512];
    char* path = local_path;
    if (dir_length + FILE_BUFFER_NAME_SIZE > sizeof local_path) {
        path = static_cast<char*>(std::malloc(dir_length + FILE_BUFFER_NAME_SIZE));
        if (path == nullptr) {
            setError(NO_MEMORY);
            return false;
        }
    }
    std::memcpy(path, dir, dir_length);
    std::strcpy(path + dir_length, buffer.name);

    bool ok = false;
#ifdef O_NONBLOCK
    // A FIFO must not block the open; the flag is cleared once the file proved regular.
    const int fd = open(path, O_RDONLY | O_BINARY | O_NONBLOCK);
#else
    const int fd = open(path, O_RDONLY | O_BINARY);
#endif
    struct stat st;
    if (fd < 0) {
        setError(path, std::strerror(errno));
    } else if (fstat(fd, &st) != 0) {
        setError(path, std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        // A directory gets the system's own text, as its read would give; a FIFO or a
        // device, which could block or never end, gets ours.
        setError(path, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    } else if (st.st_size > MAX_READ_SIZE) {
        setError(path, "File too large");
    } else {
#ifdef O_NONBLOCK
        const int flags = fcntl(fd, F_GETFL);
        if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
#endif
        buffer.length = 0;
        for (;;) {
            if (buffer.length + (READ_STEP - 1) >= buffer.capacity) {
                // The file may have grown since fstat; the length fields are 32-bit.
                if (buffer.capacity > INT32_MAX - READ_STEP) {
                    setError(path, "File too large");
                    break;
                }
                const int32_t new_capacity = buffer.capacity + READ_STEP;
                void* const grown = std::realloc(buffer.data, static_cast<size_t>(new_capacity));
                if (grown == nullptr) {
                    setError(path, NO_MEMORY);
                    break;
                }
                buffer.data = static_cast<uint8_t*>(grown);
                buffer.capacity = new_capacity;
            }
            const ssize_t count = read(fd, buffer.data + buffer.length, READ_STEP);
            if (count == 0) {
                ok = true;
                break;
            }
            if (count < 0) {
                setError(path, std::strerror(errno));
                break;
            }
            buffer.length += static_cast<int32_t>(count);
        }
    }
    if (fd >= 0) close(fd);
    if (path != local_path) std::free(path);
    return ok;
}

void DataDirectory::dumpMaster() {
    if (m_buf.hasName()) {
        MasterFileReader(m_buf.data, m_buf.length).dump();
    } else {
        print_warning("no MASTER found");
    }
}

void DataDirectory::dumpEmaster() {
    if (e_buf.hasName()) {
        EmasterFileReader(e_buf.data, e_buf.length).dump();
    } else {
        print_warning("no EMASTER found");
    }
}

void DataDirectory::dumpXmaster() {
    if (x_buf.hasName()) {
        XmasterFileReader(x_buf.data, x_buf.length).dump();
    } else {
        print_warning("no XMASTER found");
    }
}
