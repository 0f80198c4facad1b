#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "metastock/file_buffer.h"
#include "ms_file/master_record.h"

// Bits 1, 2, 4 allow the scan to pick up MASTER, EMASTER, XMASTER. Initially 7.
extern int master_file_mask;

constexpr int LAST_ERROR_SIZE = 256;

// The state of one conversion run: directory, file images, the master-record table and the
// output stream. Failing operations return false after setError; warnings go out at once.
class DataDirectory {
public:
    DataDirectory();
    ~DataDirectory();
    DataDirectory(const DataDirectory&) = delete;
    DataDirectory& operator=(const DataDirectory&) = delete;

    bool setOutputFile(const char* path);
    // False, with "<path>: output file is a file of the data directory", when path already
    // names the same file as an entry of directory that the scan takes as an index or data
    // file; an --output must never truncate the data it converts.
    bool checkOutputFile(const char* path, const char* directory);
    bool setIgnoreMasters(bool ignore_master, bool ignore_emaster, bool ignore_xmaster);
    bool setDataDirectory(const char* path);
    bool scanDirectory();
    bool readFile(FileBuffer& buffer);
    bool loadMasterFiles();
    bool buildMrList();
    bool growMrList(int32_t new_capacity);
    void addDataFile(int32_t number, const char* name);
    // True when the directory entry name is the --output file itself, which the scan passes
    // over: a new output file named like a data or index file is never read back as input.
    bool isOutputFile(const char* name) const;

    bool setFieldSeparator(const char* text);
    bool setOutputFormat(const char* text);
    bool parseFormatList(const char* text);

    bool printSymbols();
    bool printTimeSeries();
    bool selectDataFile(int32_t n);
    bool setDateFrom(const char* text);
    bool excludeOlderThan(const char* text);

    void dumpMaster();
    void dumpEmaster();
    void dumpXmaster();

    // Closes an --output stream (standard output is never closed); false when the close
    // or its final flush failed. Called by the destructor when not called before.
    bool closeOutput();

    const char* lastError() const { return last_error; }
    void setError(const char* subject, const char* detail = nullptr);

    int32_t date_from;
    char* data_dir;
    FileBuffer m_buf;
    FileBuffer e_buf;
    FileBuffer x_buf;
    FileBuffer d_buf;
    int32_t max_file_number;
    int32_t mr_capacity;
    MasterRecord* mr_list;
    uint8_t* mr_skip;
    FILE* out_stream;
    char last_error[LAST_ERROR_SIZE];

private:
    std::string output_path;  // empty without an --output file
    struct stat output_stat;
};
