#pragma once
#include <cassert>
#include <cstdint>
#include <vector>

#include "metastock/error_text.h"
#include "metastock/file_buffer.h"
#include "metastock/warning_sink.h"
#include "ms_file/master_record.h"
#include "ms_file/xmaster_file_reader.h"

// One MasterRecord per data-file number, indexed by that number (entry 0 stays empty), with
// the skip flags of the selection. The scan fills file names, the index files the rest.
class MasterTable {
public:
    // Entries 0..capacity() - 1 exist; entry n is described when its record_number is not 0.
    int32_t capacity() const { return static_cast<int32_t>(mr_list.size()); }
    // For every n below: 0 <= n < capacity().
    const MasterRecord& entry(int32_t n) const { return mr_list[at(n)]; }
    MasterRecord& entry(int32_t n) { return mr_list[at(n)]; }
    // Described and not skipped: the entries the listing and the export write.
    bool selected(int32_t n) const { return entry(n).record_number != 0 && mr_skip[at(n)] == 0; }
    bool skipped(int32_t n) const { return mr_skip[at(n)] != 0; }
    void skip(int32_t n, bool on) { mr_skip[at(n)] = on ? 1 : 0; }
    int32_t maxFileNumber() const { return max_file_number; }

    // Grows to new_capacity entries, zeroed; never shrinks. False with "Cannot allocate
    // memory" when the memory is refused, leaving the table as it was.
    bool grow(int32_t new_capacity, ErrorText& error);
    // Names data file number (1..65535) as the scan found it; grows to number + 128.
    bool addDataFile(int32_t number, const char* name, ErrorText& error);

private:
    size_t at(int32_t n) const {
        assert(n >= 0 && n < capacity());
        return static_cast<size_t>(n);
    }

    std::vector<MasterRecord> mr_list;
    std::vector<uint8_t> mr_skip;
    int32_t max_file_number = 0;
};

// Fills the table from the loaded index images (a buffer without a name was not found):
// MASTER records, lengthened by the EMASTER record at the same position when both files
// agree, or EMASTER alone; then XMASTER. Records that cannot describe their data file are
// warned about and ignored. False when no index file is usable or memory is refused.
bool buildMrList(MasterTable& table, const FileBuffer& m_buf, const FileBuffer& e_buf,
                 const FileBuffer& x_buf, const WarningSink& warnings, ErrorText& error);

// buildMrList in steps, for an XMASTER read in windows. First everything but the XMASTER
// records: xmaster needs only the header and the file's length, x_name is "" when no
// XMASTER was found. Then the XMASTER records first..last in order, as windows of them are
// read; every one lies in the reader's window. The warnings are those of buildMrList, in
// its order.
bool beginMrList(MasterTable& table, const FileBuffer& m_buf, const FileBuffer& e_buf,
                 const char* x_name, const XmasterFileReader& xmaster, const WarningSink& warnings,
                 ErrorText& error);
bool addXmasterRecords(MasterTable& table, const XmasterFileReader& xmaster, int first, int last,
                       const char* x_name, const WarningSink& warnings, ErrorText& error);
