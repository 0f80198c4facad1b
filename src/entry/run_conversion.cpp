#include "entry/run_conversion.h"

#include <cstdio>
#include <new>

#include "metastock/data_directory.h"
#include "metastock/date_text.h"
#include "metastock/error_text.h"
#include "metastock/index_dumps.h"
#include "metastock/output_file.h"
#include "metastock/output_settings.h"
#include "metastock/symbol_listing.h"
#include "metastock/time_series.h"
#include "metastock/warning_sink.h"

namespace {

int index_mask(const CommandLineOptions& options) {
    int mask = INDEX_ALL;
    if (options.ignore_master_given != 0) mask &= ~INDEX_MASTER;
    if (options.ignore_emaster_given != 0) mask &= ~INDEX_EMASTER;
    if (options.ignore_xmaster_given != 0) mask &= ~INDEX_XMASTER;
    return mask;
}

// The output settings from the options, in the order their failures are reported.
bool make_output_settings(const CommandLineOptions& options, OutputSettings& settings,
                          ErrorText& error) {
    if (options.field_separator_given != 0 &&
        !parse_field_separator(options.field_separator_arg, &settings.render.separator, error)) {
        return false;
    }
    settings.print_header = options.skip_header_given == 0;
    ColumnSet columns;
    if (!parse_output_format(options.format_given != 0 ? options.format_arg : nullptr, &columns,
                             error)) {
        return false;
    }
    set_columns(settings, columns);
    if (options.float_openint_given != 0) ms_set_float_column(settings.render, FIELD_OPENINT);
    if (options.float_volume_given != 0) ms_set_float_column(settings.render, FIELD_VOLUME);
    return true;
}

// The run in its fixed order, false at the first failure with the reason in error: the
// output file is opened before the scan (which passes over it), the directory is read, the
// output settings and the selection are made from the options, and only then does
// anything reach the output.
bool convert(const CommandLineOptions& options, const char* data_dir, OutputFile& output,
             ErrorText& error) {
    if (options.output_given != 0 && !output.open(options.output_arg, data_dir, error)) {
        return false;
    }
    const WarningSink warnings = standard_error_warnings(output.stream());
    // Only the -x dump needs the XMASTER image once the table is built.
    DataDirectory directory(
        index_mask(options), warnings,
        options.dump_xmaster_given != 0 ? XmasterImage::Whole : XmasterImage::Windowed);
    if (!directory.setDataDirectory(data_dir, output.identity(), error)) return false;

    OutputSettings settings;
    if (!make_output_settings(options, settings, error)) return false;
    if (options.fdat_given != 0 && !directory.selectDataFile(options.fdat_arg, error)) {
        return false;
    }
    if (options.date_from_given != 0) {
        int32_t date_from = 0;
        if (!parse_date(options.date_from_arg, &date_from, error)) return false;
        ms_set_date_from(settings.render, date_from);
    }
    if (options.exclude_older_than_given != 0) {
        AgeLimit age{};
        if (!parse_date_time(options.exclude_older_than_arg, &age, error) ||
            !directory.excludeOlderThan(age, error)) {
            return false;
        }
    }

    const bool dumps = options.dump_master_given != 0 || options.dump_emaster_given != 0 ||
                       options.dump_xmaster_given != 0;
    if (options.dump_master_given != 0) dumpIndexFile(directory, IndexFile::Master, warnings);
    if (options.dump_emaster_given != 0) dumpIndexFile(directory, IndexFile::Emaster, warnings);
    if (options.dump_xmaster_given != 0) dumpIndexFile(directory, IndexFile::Xmaster, warnings);
    if (options.symbols_given != 0) {
        return printSymbols(directory, settings, output.stream(), error);
    }
    if (!dumps) return printTimeSeries(directory, settings, output.stream(), warnings, error);
    return true;
}

}  // namespace

int run_conversion(const CommandLineOptions& options, const char* data_dir) {
    ErrorText error;
    OutputFile output;
    bool ok = false;
    try {
        ok = convert(options, data_dir, output, error);
    } catch (const std::bad_alloc&) {
        // Containers report a refused allocation by throwing; it ends the run like any failure.
        error.set("Cannot allocate memory");
    }
    // Rows still buffered for an --output file are lost when its last flush fails.
    if (ok && !output.close()) {
        error.set("writing interrupted");
        ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "error: %s\n", error.text());
        return 2;
    }
    return 0;
}
