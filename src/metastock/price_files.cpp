/*
 * Reports the unwritten records of one data file as up to two warnings, one for each count above
 * zero.
 */
#include "metastock/price_files.h"

#include <string>

namespace {

// "<count> record(s) <what> not written" to the sink, under the file's name.
void warn_count(const WarningSink& warnings, const char* name, int32_t count, const char* what) {
    std::string detail = std::to_string(count);
    detail += count == 1 ? " record " : " records ";
    detail += what;
    detail += " not written";
    print_warning(warnings, name, detail.c_str());
}

}  // namespace

void warn_unwritten_records(const WarningSink& warnings, const char* name,
                            int32_t below_default_threshold, int32_t beyond_count) {
    // for_each_price_file passes 0 here unless the default threshold applied, so records left out
    // by a date the user gave cause no warning.
    if (below_default_threshold > 0) {
        warn_count(warnings, name, below_default_threshold, "dated below 0");
    }
    if (beyond_count > 0) warn_count(warnings, name, beyond_count, "beyond the header's count");
}
