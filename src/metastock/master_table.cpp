#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "metastock/data_directory.h"
#include "metastock/warning.h"
#include "ms_file/emaster_file_reader.h"
#include "ms_file/master_file_reader.h"
#include "ms_file/render_settings.h"
#include "ms_file/xmaster_file_reader.h"

namespace {

// Warns about index record r of the file named subject that cannot describe data file n
// (a number out of the file's range, or an entry filled before); true when the record
// may fill entry n.
bool record_may_fill(const char* subject, int r, int n, bool xmaster, const MasterRecord& entry) {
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
    print_warning(subject, detail);
    return false;
}

}  // namespace

bool DataDirectory::setDataDirectory(const char* path) {
    const size_t length = std::strlen(path);
    if (length == 0) {
        // Taken literally, "" would become "/" and convert the root directory.
        setError("empty data directory name");
        return false;
    }
    char* const dir = static_cast<char*>(std::malloc(length + 2));
    if (dir == nullptr) {
        setError("Cannot allocate memory");
        return false;
    }
    std::memcpy(dir, path, length + 1);
    if (dir[length - 1] != '/') {
        dir[length] = '/';
        dir[length + 1] = '\0';
    }
    std::free(data_dir);
    data_dir = dir;

    if (!scanDirectory()) return false;
    if (!loadMasterFiles()) return false;
    if (!buildMrList()) return false;
    ms_set_output_stream(out_stream);
    return true;
}

bool DataDirectory::loadMasterFiles() {
    if (m_buf.hasName()) {
        if (!readFile(m_buf)) return false;
    } else if (!e_buf.hasName() && !x_buf.hasName()) {
        setError("no *Master files found");
        return false;
    } else if ((master_file_mask & 1) != 0) {
        print_warning("Master file not found");
    }
    if (e_buf.hasName() && !readFile(e_buf)) return false;
    if (x_buf.hasName()) return readFile(x_buf);
    if ((master_file_mask & 4) != 0 && max_file_number > 255) {
        print_warning("XMaster file not found");
    }
    return true;
}

bool DataDirectory::buildMrList() {
    const MasterFileReader master(m_buf.data, m_buf.length);
    const EmasterFileReader emaster(e_buf.data, e_buf.length);
    const XmasterFileReader xmaster(x_buf.data, x_buf.length);
    const int mc = master.countRecords();
    const int ec = emaster.countRecords();
    const int xc = xmaster.countRecords();
    if (mc <= 0 && ec <= 0 && xc <= 0) {
        setError("all *Master files invalid");
        return false;
    }
    if (mc <= 0 && m_buf.hasName()) print_warning(m_buf.name, "not usable");
    if (ec <= 0 && e_buf.hasName()) print_warning(e_buf.name, "not usable");
    if (xc <= 0 && x_buf.hasName()) print_warning(x_buf.name, "not usable");

    // Readers give 0..65535 for a valid r, so growing to n + 128 always fits 32 bits.
    auto place = [this](int n) { return n < mr_capacity || growMrList(n + 128); };

    if (mc > 0) {
        for (int r = 1; r <= mc; ++r) {
            const int n = master.fileNumber(r);
            if (!place(n)) return false;
            if (record_may_fill(m_buf.name, r, n, false, mr_list[n])) {
                master.fillMasterRecord(mr_list[n], r);
            }
        }
        if (ec == mc) {
            for (int r = 1; r <= mc; ++r) {
                const int n = emaster.fileNumber(r);
                if (!place(n)) return false;
                if (mr_list[n].record_number != r) {
                    // Same position, same file: MASTER record r was ignored above, so
                    // there is nothing to complete, but the two files still agree.
                    if (n == master.fileNumber(r)) continue;
                    print_warning(
                        "inconsistent EMASTER and MASTER files, consider option "
                        "--ignore-emaster");
                    break;
                }
                emaster.mergeLongName(mr_list[n], r);
            }
        }
    } else {
        for (int r = 1; r <= ec; ++r) {
            const int n = emaster.fileNumber(r);
            if (!place(n)) return false;
            if (record_may_fill(e_buf.name, r, n, false, mr_list[n])) {
                emaster.fillMasterRecord(mr_list[n], r);
            }
        }
    }
    for (int r = 1; r <= xc; ++r) {
        const int n = xmaster.fileNumber(r);
        if (!place(n)) return false;
        if (record_may_fill(x_buf.name, r, n, true, mr_list[n])) {
            xmaster.fillMasterRecord(mr_list[n], r);
        }
    }
    return true;
}
