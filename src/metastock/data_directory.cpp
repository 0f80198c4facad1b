#include "metastock/data_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "metastock/names.h"
#include "ms_file/xmaster_file_reader.h"

#ifndef O_BINARY
#define O_BINARY 0
#endif
#if defined(O_DIRECTORY) && defined(O_CLOEXEC) && !defined(_WIN32)
#define KELP_OPEN_RELATIVE 1
#endif
#if defined(__linux__) && defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
#define KELP_CLOSE_RANGE 1
#endif

namespace {

constexpr int32_t READ_STEP = 16384;
// The largest file taken whole, with READ_STEP of room for the read that finds its end
// still within the 32-bit lengths.
constexpr int64_t MAX_READ_SIZE = int64_t{INT32_MAX / READ_STEP} * READ_STEP - READ_STEP;

// One read asks for at most this much, within what every platform's read returns.
#ifdef _WIN32
using ReadSize = unsigned int;
#else
using ReadSize = size_t;
#endif
constexpr int32_t MAX_READ_CALL = int32_t{1} << 30;

// The system's own message is not the same on every platform; this one is.
constexpr const char* NO_MEMORY = "Cannot allocate memory";

#ifdef O_NONBLOCK
// A FIFO must not block the open. Reads of a regular file ignore the flag, so it stays.
constexpr int READ_FLAGS = O_RDONLY | O_BINARY | O_NONBLOCK;
#else
constexpr int READ_FLAGS = O_RDONLY | O_BINARY;
#endif

constexpr int32_t XMASTER_RECORD = XmasterFileReader::record_length;
// Records a windowed XMASTER reads at a time: 75 KiB beside the header.
constexpr int XMASTER_WINDOW = 512;

// Reads size bytes to buffer, fewer only where the file ends: the count, or -1 with errno
// set. size stays below MAX_READ_CALL.
int32_t read_up_to(int fd, uint8_t* buffer, int32_t size) {
    int32_t done = 0;
    while (done < size) {
        const ssize_t count = read(fd, buffer + done, static_cast<ReadSize>(size - done));
        if (count < 0) return -1;
        if (count == 0) break;
        done += static_cast<int32_t>(count);
    }
    return done;
}

}  // namespace

DataDirectory::DataDirectory(int index_mask, const WarningSink& warning_sink, XmasterImage xmaster)
    : master_file_mask(index_mask), xmaster_image(xmaster), warnings(warning_sink) {}

DataDirectory::~DataDirectory() {
    closePending();
    if (x_fd >= 0) close(x_fd);
    if (dir_fd >= 0) close(dir_fd);
}

bool DataDirectory::setDataDirectory(const char* path, const OutputIdentity* output,
                                     ErrorText& error) {
    return setPath(path, error) && scanDirectory(output, error) && loadMasterFiles(error) &&
           buildTable(error);
}

bool DataDirectory::setPath(const char* path, ErrorText& error) {
    if (path[0] == '\0') {
        // Taken literally, "" would become "/" and convert the root directory.
        error.set("empty data directory name");
        return false;
    }
    data_dir.assign(path);
    if (data_dir.back() != '/') data_dir += '/';
    return true;
}

bool DataDirectory::scanDirectory(const OutputIdentity* output, ErrorText& error) {
    DIR* const dir = opendir(data_dir.c_str());
    if (dir == nullptr) {
        error.set(data_dir.c_str(), std::strerror(errno));
        return false;
    }
#ifdef KELP_OPEN_RELATIVE
    // Files are opened relative to the directory that was listed: one path lookup less per
    // file, and the same directory even if its name is moved meanwhile.
    if (dir_fd < 0) dir_fd = open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    std::string entry_path;
    const auto is_output = [&](const char* name) {
        if (output == nullptr) return false;
        entry_path.assign(data_dir).append(name);
        return output->isFile(entry_path);
    };
    for (;;) {
        // readdir tells its end from its failure only through errno.
        errno = 0;
        const dirent* const entry = readdir(dir);
        if (entry == nullptr) break;
        const char* const name = entry->d_name;
        const int32_t number = data_file_number(name);
        if (number > 0) {
            if (number > 65535 || is_output(name)) continue;
            if (!mr_table.addDataFile(number, name, error)) {
                closedir(dir);
                return false;
            }
        } else if ((master_file_mask & INDEX_MASTER) != 0 && equals_nocase(name, "MASTER") &&
                   !is_output(name)) {
            takeIndexName(m_buf, name);
        } else if ((master_file_mask & INDEX_EMASTER) != 0 && equals_nocase(name, "EMASTER") &&
                   !is_output(name)) {
            takeIndexName(e_buf, name);
        } else if ((master_file_mask & INDEX_XMASTER) != 0 && equals_nocase(name, "XMASTER") &&
                   !is_output(name)) {
            takeIndexName(x_buf, name);
        }
    }
    const int failure = errno;
    closedir(dir);
    if (failure != 0) {
        error.set(data_dir.c_str(), std::strerror(failure));
        return false;
    }
    return true;
}

void DataDirectory::takeIndexName(FileBuffer& buffer, const char* name) {
    // Of two names in different letter case the one listed later is used; say so, since
    // which one that is depends on the platform's listing order.
    if (buffer.hasName()) {
        const std::string detail = std::string("differ only in letter case, using ") + name;
        const std::string subject = std::string(buffer.name) + " and " + name;
        print_warning(warnings, subject.c_str(), detail.c_str());
    }
    buffer.setName(name);
}

bool DataDirectory::loadMasterFiles(ErrorText& error) {
    if (m_buf.hasName()) {
        if (!readFile(m_buf, error)) return false;
    } else if (!e_buf.hasName() && !x_buf.hasName()) {
        error.set("no *Master files found");
        return false;
    } else if ((master_file_mask & INDEX_MASTER) != 0) {
        print_warning(warnings, "Master file not found");
    }
    if (e_buf.hasName() && !readFile(e_buf, error)) return false;
    if (x_buf.hasName()) {
        return xmaster_image == XmasterImage::Whole ? readFile(x_buf, error)
                                                    : openXmasterWindows(error);
    }
    if ((master_file_mask & INDEX_XMASTER) != 0 && mr_table.maxFileNumber() > 255) {
        print_warning(warnings, "XMaster file not found");
    }
    return true;
}

bool DataDirectory::buildTable(ErrorText& error) {
    if (x_fd < 0) return buildMrList(mr_table, m_buf, e_buf, x_buf, warnings, error);
    const bool built = buildFromXmasterWindows(error);
    close(x_fd);
    x_fd = -1;
    x_buf.length = 0;
    return built;
}

bool DataDirectory::openXmasterWindows(ErrorText& error) {
    if (x_fd >= 0) close(x_fd);
    x_fd = openFile(x_buf.name, error);
    if (x_fd < 0) return false;
    const int64_t size = regularFileSize(x_fd, x_buf.name, error);
    bool ok = size >= 0;
    constexpr int32_t room = (1 + XMASTER_WINDOW) * XMASTER_RECORD;
    x_buf.length = 0;
    if (ok && !x_buf.reserve(room)) {
        setFileError(x_buf.name, NO_MEMORY, error);
        ok = false;
    }
    // The header and the first window in one read.
    const int32_t wanted = size < room ? static_cast<int32_t>(size) : room;
    const int32_t count = ok ? read_up_to(x_fd, x_buf.data(), wanted) : 0;
    if (count < 0) {
        setFileError(x_buf.name, std::strerror(errno), error);
        ok = false;
    }
    if (!ok) {
        close(x_fd);
        x_fd = -1;
        return false;
    }
    x_buf.length = count;
    // The records are counted in the length fstat gave, or in what the read found when the
    // file has shrunk since: a reader never counts a record that was not there.
    x_length = count < wanted ? count : static_cast<int32_t>(size);
    return true;
}

bool DataDirectory::buildFromXmasterWindows(ErrorText& error) {
    const uint8_t* const header = x_buf.data();
    uint8_t* const slots = x_buf.data() + XMASTER_RECORD;
    int first = 1;
    int count = x_buf.length / XMASTER_RECORD > 1 ? x_buf.length / XMASTER_RECORD - 1 : 0;
    bool ended = false;  // a later read found the end (the first one's is in x_length)
    XmasterFileReader window(header, x_length, slots, first, count);
    if (!beginMrList(mr_table, m_buf, e_buf, x_buf.name, window, warnings, error)) return false;
    const int records = window.countRecords();
    // Windows follow each other in the file, so each read goes on where the last one ended.
    // A file that has shrunk since it was opened ends its records where its bytes end;
    // one that has grown is read no further than its count.
    for (;;) {
        const int last = first + count - 1 < records ? first + count - 1 : records;
        if (!addXmasterRecords(mr_table, window, first, last, x_buf.name, warnings, error)) {
            return false;
        }
        first = last + 1;
        if (first > records || ended) return true;
        const int wanted =
            records - first + 1 < XMASTER_WINDOW ? records - first + 1 : XMASTER_WINDOW;
        const int32_t bytes = read_up_to(x_fd, slots, wanted * XMASTER_RECORD);
        if (bytes < 0) {
            setFileError(x_buf.name, std::strerror(errno), error);
            return false;
        }
        ended = bytes < wanted * XMASTER_RECORD;
        count = bytes / XMASTER_RECORD;
        window = XmasterFileReader(header, x_length, slots, first, count);
    }
}

void DataDirectory::setFileError(const char* name, const char* reason, ErrorText& error) const {
    error.set((data_dir + name).c_str(), reason);
}

int DataDirectory::openFile(const char* name, ErrorText& error) const {
    const auto open_file = [&] {
#ifdef KELP_OPEN_RELATIVE
        return dir_fd >= 0 ? openat(dir_fd, name, READ_FLAGS | O_CLOEXEC)
                           : open((data_dir + name).c_str(), READ_FLAGS);
#else
        return open((data_dir + name).c_str(), READ_FLAGS);
#endif
    };
    int fd = open_file();
    // The descriptors still to be closed may be the ones the limit leaves.
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && closing > 0) {
        closePending();
        fd = open_file();
    }
    if (fd < 0) setFileError(name, std::strerror(errno), error);
    return fd;
}

void DataDirectory::closeLater(int fd) const {
#ifdef KELP_CLOSE_RANGE
    // Each file opened while the ones before are still open gets the next free descriptor,
    // so the descriptors come in runs of consecutive numbers, and one close_range call
    // closes a run where a close each costs a system call per file.
    to_close[closing++] = fd;
    if (closing == CLOSING_RUN) closePending();
#else
    close(fd);
#endif
}

void DataDirectory::closePending() const {
    for (int i = 0; i < closing;) {
        int end = i + 1;
        while (end < closing && to_close[end] == to_close[end - 1] + 1) ++end;
        const int first = to_close[i];
        const int last = to_close[end - 1];
        i = end;
#ifdef KELP_CLOSE_RANGE
        // Kernels before 5.9 refuse the call and leave the run open.
        if (first < last &&
            close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) {
            continue;
        }
#endif
        for (int fd = first; fd <= last; ++fd) close(fd);
    }
    closing = 0;
}

int64_t DataDirectory::regularFileSize(int fd, const char* name, ErrorText& error) const {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        setFileError(name, std::strerror(errno), error);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        // A directory gets the system's own text, as its read would give; a FIFO or a
        // device, which could block or never end, gets ours.
        setFileError(name, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file",
                     error);
        return -1;
    }
    if (st.st_size > MAX_READ_SIZE) {
        setFileError(name, "File too large", error);
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

bool DataDirectory::readFile(FileBuffer& buffer, ErrorText& error) const {
    const int fd = openFile(buffer.name, error);
    if (fd < 0) return false;
    if (!readOpenFile(fd, buffer, error)) {
        close(fd);  // at once: a FIFO's writer is not kept waiting on a reader
        return false;
    }
    closeLater(fd);
    return true;
}

bool DataDirectory::readOpenFile(int fd, FileBuffer& buffer, ErrorText& error) const {
    const int64_t size = regularFileSize(fd, buffer.name, error);
    if (size < 0) return false;
    // Sized once from the file, with room for the read that finds the end, so reading is
    // linear in the size. A file that grew since fstat gets room in growing steps.
    buffer.length = 0;
    if (!buffer.reserve(static_cast<int32_t>(size) + READ_STEP)) {
        setFileError(buffer.name, NO_MEMORY, error);
        return false;
    }
    for (;;) {
        if (buffer.length > MAX_READ_SIZE) {
            setFileError(buffer.name, "File too large", error);
            return false;
        }
        if (buffer.length == buffer.capacity) {
            const int64_t step = buffer.capacity / 2 > READ_STEP ? buffer.capacity / 2 : READ_STEP;
            const int64_t grown = int64_t{buffer.capacity} + step;
            const int64_t limit = MAX_READ_SIZE + READ_STEP;
            if (!buffer.reserve(static_cast<int32_t>(grown < limit ? grown : limit))) {
                setFileError(buffer.name, NO_MEMORY, error);
                return false;
            }
        }
        const int32_t room = buffer.capacity - buffer.length;
        const ssize_t count =
            read(fd, buffer.data() + buffer.length,
                 static_cast<ReadSize>(room < MAX_READ_CALL ? room : MAX_READ_CALL));
        if (count == 0) return true;
        if (count < 0) {
            setFileError(buffer.name, std::strerror(errno), error);
            return false;
        }
        buffer.length += static_cast<int32_t>(count);
        // The size fstat gave is read: the read that would find the end is spared. A file
        // that has grown since fills more and is read on to its end; a size of 0 proves
        // nothing (files of /proc report it and hold bytes).
        if (buffer.length == size && size > 0) return true;
    }
}

bool DataDirectory::selectDataFile(int32_t n, ErrorText& error) {
    for (int32_t i = 1; i < mr_table.capacity(); ++i) mr_table.skip(i, true);
    if (n > 0 && n < mr_table.capacity() && mr_table.entry(n).record_number != 0) {
        mr_table.skip(n, false);
        return true;
    }
    error.set("data file not referenced by master files");
    return false;
}

bool DataDirectory::excludeOlderThan(const AgeLimit& age, ErrorText& error) {
    std::string path;
    for (int32_t i = 1; i < mr_table.capacity(); ++i) {
        const char* const name = mr_table.entry(i).file_name;
        if (name[0] == '\0' || mr_table.skipped(i)) continue;
        path.assign(data_dir).append(name);
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            error.set(path.c_str(), std::strerror(errno));
            return false;
        }
        // Kept: modified at or after the limit; reversed, modified before it.
        if ((st.st_mtime < age.limit) != age.reversed) mr_table.skip(i, true);
    }
    return true;
}
