#include "entry/run_conversion.h"

#include <cstdio>
#include <new>

#include "metastock/data_directory.h"
#include "metastock/output_settings.h"

namespace {

// The option steps in their fixed order, then the commands; false at the first failure,
// with the reason in dir's last-error text.
bool convert(const CommandLineOptions& options, const char* data_dir, DataDirectory& dir) {
    if (options.output_given != 0 && (!dir.checkOutputFile(options.output_arg, data_dir) ||
                                      !dir.setOutputFile(options.output_arg))) {
        return false;
    }
    dir.setIgnoreMasters(options.ignore_master_given != 0, options.ignore_emaster_given != 0,
                         options.ignore_xmaster_given != 0);
    if (!dir.setDataDirectory(data_dir)) return false;
    if (options.field_separator_given != 0 && !dir.setFieldSeparator(options.field_separator_arg)) {
        return false;
    }
    set_skip_header(options.skip_header_given);
    if (!dir.setOutputFormat(options.format_given != 0 ? options.format_arg : nullptr)) {
        return false;
    }
    set_float_columns(options.float_openint_given != 0, options.float_volume_given != 0);
    if (options.fdat_given != 0 && !dir.selectDataFile(options.fdat_arg)) return false;
    if (options.date_from_given != 0 && !dir.setDateFrom(options.date_from_arg)) return false;
    if (options.exclude_older_than_given != 0 &&
        !dir.excludeOlderThan(options.exclude_older_than_arg)) {
        return false;
    }

    const bool dumps = options.dump_master_given != 0 || options.dump_emaster_given != 0 ||
                       options.dump_xmaster_given != 0;
    if (options.dump_master_given != 0) dir.dumpMaster();
    if (options.dump_emaster_given != 0) dir.dumpEmaster();
    if (options.dump_xmaster_given != 0) dir.dumpXmaster();
    if (options.symbols_given != 0) return dir.printSymbols();
    if (!dumps) return dir.printTimeSeries();
    return true;
}

}  // namespace

int run_conversion(const CommandLineOptions& options, const char* data_dir) {
    DataDirectory dir;
    bool ok = false;
    try {
        ok = convert(options, data_dir, dir);
    } catch (const std::bad_alloc&) {
        // The dumps and a few option steps allocate; running out ends the run like any failure.
        dir.setError("Cannot allocate memory");
    }
    // Rows still buffered for an --output file are lost when its last flush fails.
    if (ok && !dir.closeOutput()) {
        dir.setError("writing interrupted");
        ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "error: %s\n", dir.lastError());
        return 2;
    }
    return 0;
}
