#pragma once
#include <cstdint>
#include <cstdio>

#include "metastock/data_directory.h"
#include "metastock/error_text.h"
#include "metastock/file_buffer.h"
#include "metastock/warning_sink.h"
#include "ms_file/data_file_reader.h"
#include "ms_file/master_record.h"

// Reads the data file of each selected entry, in file-number order, and calls
// visit(const MasterRecord&, const DataFileReader&) for each usable one; the reader borrows
// buffer until the next file. An entry without a data file ("missing data file") or with an
// unusable one ("fdat file unusable") is warned about and passed over. False when a file
// cannot be read (error holds the reason) or when visit returns false (visit set error).
template <class Visit>
bool for_each_price_file(const DataDirectory& directory, FileBuffer& buffer,
                         const WarningSink& warnings, ErrorText& error, Visit&& visit) {
    const MasterTable& table = directory.table();
    for (int32_t i = 1; i < table.capacity(); ++i) {
        if (!table.selected(i)) continue;
        const MasterRecord& mr = table.entry(i);
        buffer.setName(mr.file_name);
        if (!buffer.hasName()) {
            char detail[64];
            std::snprintf(detail, sizeof detail, "F%u.dat (or .mwd)", static_cast<unsigned>(i));
            print_warning(warnings, "missing data file", detail);
            continue;
        }
        if (!directory.readFile(buffer, error)) return false;
        const DataFileReader reader(buffer.data(), buffer.length, mr.field_bitset);
        if (reader.countRecords() < 0) {
            print_warning(warnings, "fdat file unusable", buffer.name);
            continue;
        }
        if (!visit(mr, reader)) return false;
    }
    return true;
}
