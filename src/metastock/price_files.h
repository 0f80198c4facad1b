#pragma once
#include <cstdint>
#include <cstdio>

#include "metastock/data_directory.h"
#include "metastock/error_text.h"
#include "metastock/file_buffer.h"
#include "metastock/warning_sink.h"
#include "ms_file/data_file_reader.h"
#include "ms_file/master_record.h"

// Warns about the records of a data file that were present and not written: those the
// default date threshold skipped (their date decodes below 0), when the user gave none, and
// whole records beyond the header's count.
void warn_unwritten_records(const WarningSink& warnings, const char* name,
                            int32_t below_default_threshold, int32_t beyond_count);

// Reads the data file of each selected entry, in file-number order, and calls
// visit(const MasterRecord&, const DataFileReader&) for each usable one; the reader borrows
// buffer until the next file. visit returns the count of records the date threshold
// skipped, or a negative value after setting error. An entry without a data file ("missing
// data file") or with an unusable one ("fdat file unusable") is warned about and passed
// over, and so are records not written (default_threshold: no --date-from was given). False
// when a file cannot be read (error holds the reason) or visit failed.
template <class Visit>
bool for_each_price_file(const DataDirectory& directory, bool default_threshold, FileBuffer& buffer,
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
        const int32_t skipped = visit(mr, reader);
        if (skipped < 0) return false;
        warn_unwritten_records(warnings, buffer.name, default_threshold ? skipped : 0,
                               reader.extraRecords());
    }
    return true;
}
