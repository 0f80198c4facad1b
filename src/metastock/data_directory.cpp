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

#ifndef O_BINARY
#define O_BINARY 0
#endif
#if defined(O_DIRECTORY) && defined(O_CLOEXEC) && !defined(_WIN32)
#define KELP_OPEN_RELATIVE 1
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

}  // namespace

DataDirectory::DataDirectory(int index_mask, const WarningSink& warning_sink)
    : master_file_mask(index_mask), warnings(warning_sink) {}

DataDirectory::~DataDirectory() {
    if (dir_fd >= 0) close(dir_fd);
}

bool DataDirectory::setDataDirectory(const char* path, const OutputIdentity* output,
                                     ErrorText& error) {
    return setPath(path, error) && scanDirectory(output, error) && loadMasterFiles(error) &&
           buildMrList(mr_table, m_buf, e_buf, x_buf, warnings, error);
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
    if (x_buf.hasName()) return readFile(x_buf, error);
    if ((master_file_mask & INDEX_XMASTER) != 0 && mr_table.maxFileNumber() > 255) {
        print_warning(warnings, "XMaster file not found");
    }
    return true;
}

bool DataDirectory::readFile(FileBuffer& buffer, ErrorText& error) const {
    const std::string path = data_dir + buffer.name;
#ifdef O_NONBLOCK
    // A FIFO must not block the open. Reads of a regular file ignore the flag, so it stays.
    constexpr int flags = O_RDONLY | O_BINARY | O_NONBLOCK;
#else
    constexpr int flags = O_RDONLY | O_BINARY;
#endif
#ifdef KELP_OPEN_RELATIVE
    const int fd =
        dir_fd >= 0 ? openat(dir_fd, buffer.name, flags | O_CLOEXEC) : open(path.c_str(), flags);
#else
    const int fd = open(path.c_str(), flags);
#endif
    if (fd < 0) {
        error.set(path.c_str(), std::strerror(errno));
        return false;
    }
    const bool ok = readOpenFile(fd, path, buffer, error);
    close(fd);
    return ok;
}

bool DataDirectory::readOpenFile(int fd, const std::string& path, FileBuffer& buffer,
                                 ErrorText& error) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        error.set(path.c_str(), std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        // A directory gets the system's own text, as its read would give; a FIFO or a
        // device, which could block or never end, gets ours.
        error.set(path.c_str(), S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        return false;
    }
    if (st.st_size > MAX_READ_SIZE) {
        error.set(path.c_str(), "File too large");
        return false;
    }
    // Sized once from the file, with room for the read that finds the end, so reading is
    // linear in the size. A file that grew since fstat gets room in growing steps.
    buffer.length = 0;
    if (!buffer.reserve(static_cast<int32_t>(st.st_size) + READ_STEP)) {
        error.set(path.c_str(), NO_MEMORY);
        return false;
    }
    for (;;) {
        if (buffer.length > MAX_READ_SIZE) {
            error.set(path.c_str(), "File too large");
            return false;
        }
        if (buffer.length == buffer.capacity) {
            const int64_t step = buffer.capacity / 2 > READ_STEP ? buffer.capacity / 2 : READ_STEP;
            const int64_t grown = int64_t{buffer.capacity} + step;
            const int64_t limit = MAX_READ_SIZE + READ_STEP;
            if (!buffer.reserve(static_cast<int32_t>(grown < limit ? grown : limit))) {
                error.set(path.c_str(), NO_MEMORY);
                return false;
            }
        }
        const int32_t room = buffer.capacity - buffer.length;
        const ssize_t count =
            read(fd, buffer.data() + buffer.length,
                 static_cast<ReadSize>(room < MAX_READ_CALL ? room : MAX_READ_CALL));
        if (count == 0) return true;
        if (count < 0) {
            error.set(path.c_str(), std::strerror(errno));
            return false;
        }
        buffer.length += static_cast<int32_t>(count);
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
