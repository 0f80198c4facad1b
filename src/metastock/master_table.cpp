#include "metastock/master_table.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

#include "metastock/names.h"
#include "ms_file/emaster_file_reader.h"
#include "ms_file/master_file_reader.h"
#include "ms_file/xmaster_file_reader.h"

namespace {

// The system's own message is not the same on every platform; this one is.
constexpr const char* NO_MEMORY = "Cannot allocate memory";

// Entries of a table grown to number + 128 for numbers up to 255, and up to 65535.
constexpr size_t SMALL_CAPACITY = 255 + 128;
constexpr size_t FULL_CAPACITY = 65535 + 128;

// Warns about index record r of the file named subject that cannot describe data file n
// (a number out of the file's range, or an entry filled before); true when the record
// may fill entry n.
bool record_may_fill(const WarningSink& warnings, const char* subject, int r, int n, bool xmaster,
                     const MasterRecord& entry) {
    char detail[96];
    if (n == 0) {
        std::snprintf(detail, sizeof detail, "record %d: data file number 0, record ignored", r);
    } else if (xmaster && n <= 255) {
        std::snprintf(detail, sizeof detail,
                      "record %d: data file number %d not above 255, record ignored", r, n);
    } else if (entry.record_number != 0) {
        std::snprintf(detail, sizeof detail,
                      "record %d: data file %d already described, record ignored", r, n);
    } else {
        return true;
    }
    print_warning(warnings, subject, detail);
    return false;
}

// Makes entry n exist. Readers give 0..65535 for a valid record, so n + 128 always fits.
bool place(MasterTable& table, int n, ErrorText& error) {
    return n < table.capacity() || table.grow(n + 128, error);
}

}  // namespace

bool MasterTable::grow(int32_t new_capacity, ErrorText& error) {
    if (new_capacity <= capacity()) return true;
    const size_t count = static_cast<size_t>(new_capacity);
    if (count > mr_list.max_size()) {
        error.set(NO_MEMORY);
        return false;
    }
    // Past the numbers MASTER and EMASTER name, room is reserved at once for every number
    // up to 65535, so the block never moves: a move copies the table and holds the old and
    // the new block at once, and steps of 128 entries would move it once per step. Pages
    // never written are not resident.
    const size_t room = count > SMALL_CAPACITY && count < FULL_CAPACITY ? FULL_CAPACITY : count;
    try {
        // Both reserved before either grows, so a refusal leaves them in step.
        mr_list.reserve(room);
        mr_skip.reserve(room);
    } catch (const std::bad_alloc&) {
        error.set(NO_MEMORY);
        return false;
    }
    mr_list.resize(count, MasterRecord{});
    mr_skip.resize(count, 0);
    return true;
}

bool MasterTable::addDataFile(int32_t number, const char* name, ErrorText& error) {
    assert(number > 0 && number <= 65535);
    if (number > max_file_number) max_file_number = number;
    if (number >= capacity() && !grow(number + 128, error)) return false;
    copy_bounded(entry(number).file_name, name);
    return true;
}

bool buildMrList(MasterTable& table, const FileBuffer& m_buf, const FileBuffer& e_buf,
                 const FileBuffer& x_buf, const WarningSink& warnings, ErrorText& error) {
    const XmasterFileReader xmaster(x_buf.data(), x_buf.length);
    return beginMrList(table, m_buf, e_buf, x_buf.name, xmaster, warnings, error) &&
           addXmasterRecords(table, xmaster, 1, xmaster.countRecords(), x_buf.name, warnings,
                             error);
}

bool beginMrList(MasterTable& table, const FileBuffer& m_buf, const FileBuffer& e_buf,
                 const char* x_name, const XmasterFileReader& xmaster, const WarningSink& warnings,
                 ErrorText& error) {
    const MasterFileReader master(m_buf.data(), m_buf.length);
    const EmasterFileReader emaster(e_buf.data(), e_buf.length);
    const int mc = master.countRecords();
    const int ec = emaster.countRecords();
    const int xc = xmaster.countRecords();
    if (mc <= 0 && ec <= 0 && xc <= 0) {
        error.set("all *Master files invalid");
        return false;
    }
    if (mc <= 0 && m_buf.hasName()) print_warning(warnings, m_buf.name, "not usable");
    if (ec <= 0 && e_buf.hasName()) print_warning(warnings, e_buf.name, "not usable");
    if (xc <= 0 && x_name[0] != '\0') print_warning(warnings, x_name, "not usable");

    if (mc > 0) {
        for (int r = 1; r <= mc; ++r) {
            const int n = master.fileNumber(r);
            if (!place(table, n, error)) return false;
            if (record_may_fill(warnings, m_buf.name, r, n, false, table.entry(n))) {
                master.fillMasterRecord(table.entry(n), r);
            }
        }
        if (ec == mc) {
            for (int r = 1; r <= mc; ++r) {
                const int n = emaster.fileNumber(r);
                if (!place(table, n, error)) return false;
                if (table.entry(n).record_number != r) {
                    // Same position, same file: MASTER record r was ignored above, so
                    // there is nothing to complete, but the two files still agree.
                    if (n == master.fileNumber(r)) continue;
                    print_warning(warnings,
                                  "inconsistent EMASTER and MASTER files, consider option "
                                  "--ignore-emaster");
                    break;
                }
                emaster.mergeLongName(table.entry(n), r);
            }
        }
    } else {
        for (int r = 1; r <= ec; ++r) {
            const int n = emaster.fileNumber(r);
            if (!place(table, n, error)) return false;
            if (record_may_fill(warnings, e_buf.name, r, n, false, table.entry(n))) {
                emaster.fillMasterRecord(table.entry(n), r);
            }
        }
    }
    return true;
}

bool addXmasterRecords(MasterTable& table, const XmasterFileReader& xmaster, int first, int last,
                       const char* x_name, const WarningSink& warnings, ErrorText& error) {
    for (int r = first; r <= last; ++r) {
        const int n = xmaster.fileNumber(r);
        assert(n >= 0);  // r is one of the records the window holds
        if (!place(table, n, error)) return false;
        if (record_may_fill(warnings, x_name, r, n, true, table.entry(n))) {
            xmaster.fillMasterRecord(table.entry(n), r);
        }
    }
    return true;
}
