#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "metastock/error_text.h"
#include "metastock/file_buffer.h"
#include "metastock/master_table.h"
#include "metastock/output_file.h"
#include "metastock/warning_sink.h"

// Bits of the index-file mask: which index files the scan may pick up.
constexpr int INDEX_MASTER = 1;
constexpr int INDEX_EMASTER = 2;
constexpr int INDEX_XMASTER = 4;
constexpr int INDEX_ALL = 7;

// The time an --exclude-older-than text names, and which side of it is kept.
struct AgeLimit {
    time_t limit;
    bool reversed;  // keep files modified before the limit instead of at or after it
};

// How the XMASTER image is read: whole and kept after the table is built, as the -x dump
// needs, or in windows of records while the table is built, so that it is never whole in
// memory (up to 65,280 records of 150 bytes).
enum class XmasterImage { Whole, Windowed };

// One data directory: its scan, the images of its index files and the master-record table
// built from them. Warnings go out at once through the sink; failing operations return false
// after setting the reason in error.
class DataDirectory {
public:
    // index_mask: the INDEX_ bits the scan may pick up.
    DataDirectory(int index_mask, const WarningSink& warnings,
                  XmasterImage xmaster = XmasterImage::Whole);
    ~DataDirectory();
    DataDirectory(const DataDirectory&) = delete;
    DataDirectory& operator=(const DataDirectory&) = delete;

    // Takes path (with a final '/' added), scans it, loads its index files and builds the
    // table. The scan passes over the output file when one is given.
    bool setDataDirectory(const char* path, const OutputIdentity* output, ErrorText& error);

    // The steps of setDataDirectory, for callers that need them one at a time. A windowed
    // XMASTER is opened and its header read by loadMasterFiles, the rest read by buildTable.
    bool setPath(const char* path, ErrorText& error);
    bool scanDirectory(const OutputIdentity* output, ErrorText& error);
    bool loadMasterFiles(ErrorText& error);
    bool buildTable(ErrorText& error);

    // Reads the file named by buffer in this directory whole into buffer. Refuses what is
    // no regular file, and files above the size the 32-bit lengths hold. The file may stay
    // open until a few more are read, or until the directory is destroyed.
    bool readFile(FileBuffer& buffer, ErrorText& error) const;

    // Skips every entry but data file n; false when no index record describes n.
    bool selectDataFile(int32_t n, ErrorText& error);
    // Skips the entries whose data file was modified before the limit (after it, reversed);
    // false when a data file cannot be examined.
    bool excludeOlderThan(const AgeLimit& age, ErrorText& error);

    // The path with its final '/'.
    const std::string& path() const { return data_dir; }
    const MasterTable& table() const { return mr_table; }
    // The index images; a buffer without a name was not found (or is masked). A windowed
    // XMASTER keeps only its name (length 0) once the table is built.
    const FileBuffer& masterFile() const { return m_buf; }
    const FileBuffer& emasterFile() const { return e_buf; }
    const FileBuffer& xmasterFile() const { return x_buf; }

private:
    void takeIndexName(FileBuffer& buffer, const char* name);
    // "<directory><name>: <reason>" into error.
    void setFileError(const char* name, const char* reason, ErrorText& error) const;
    // The open descriptor of file name, or -1 after setting error.
    int openFile(const char* name, ErrorText& error) const;
    // The size of the open file name when it is a regular file that 32-bit lengths hold, or
    // -1 after setting error.
    int64_t regularFileSize(int fd, const char* name, ErrorText& error) const;
    bool readOpenFile(int fd, FileBuffer& buffer, ErrorText& error) const;
    // Closes fd, a file read whole, now or with the descriptors opened after it.
    void closeLater(int fd) const;
    void closePending() const;
    bool openXmasterWindows(ErrorText& error);
    bool buildFromXmasterWindows(ErrorText& error);

    const int master_file_mask;
    const XmasterImage xmaster_image;
    const WarningSink warnings;
    std::string data_dir;
    int dir_fd = -1;  // the scanned directory, which files are opened relative to; or -1
    FileBuffer m_buf;
    FileBuffer e_buf;
    // A whole XMASTER image; or, windowed, the header in its first 150 bytes and the window
    // of records after it.
    FileBuffer x_buf;
    // Descriptors of files read, still to be closed, in the order they were opened.
    static constexpr int CLOSING_RUN = 32;
    mutable int to_close[CLOSING_RUN] = {};
    mutable int closing = 0;
    int x_fd = -1;         // a windowed XMASTER while the table is built; or -1
    int32_t x_length = 0;  // a windowed XMASTER's length, for its record count
    MasterTable mr_table;
};
