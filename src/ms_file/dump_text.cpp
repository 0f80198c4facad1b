/*
 * Small helpers for the dumps: they cut text out of fixed-size records, test byte ranges for zero
 * and print rule warnings in a common wording. The two rule checkers report through warn_header
 * and carry on, so one header can draw several warnings.
 */
#include "ms_file/dump_text.h"

#include <cstdio>

// An offset at or past record_size gives an empty string, as the scan never starts.
std::string raw_text(const uint8_t* record, int32_t record_size, int32_t offset) {
    int32_t end = offset;
    while (end < record_size && record[end] != 0) ++end;
    return std::string(reinterpret_cast<const char*>(record) + offset,
                       static_cast<size_t>(end - offset));
}

bool all_zero(const uint8_t* record, int first, int last) {
    for (int i = first; i <= last; ++i) {
        if (record[i] != 0) return false;
    }
    return true;
}

void warn_header(const char* subject, const char* rule) {
    const std::string detail = std::string("header: ") + rule;
    std::fprintf(stderr, "warning: %s: %s\n", subject, detail.c_str());
}

void warn_record(const char* subject, int r, const char* rule) {
    const std::string detail = "record " + std::to_string(r) + ": " + rule;
    std::fprintf(stderr, "warning: %s: %s\n", subject, detail.c_str());
}

void warn_size_rule(const char* subject, int32_t length, int record_length, int count_records) {
    // The header counts as a record: 576 bytes in records of 192 make 3, so 2 is expected. A count
    // of -1, meaning an image too short for its header, also fails here for any length above 0.
    if (length % record_length != 0 || count_records != length / record_length - 1) {
        warn_header(subject, "file size does not match the record count");
    }
}

void warn_count_header_rules(const char* subject, const uint8_t* image) {
    const int count = image[0];
    const int max_rec = image[2];
    if (count == 0) warn_header(subject, "record count is 0");
    if (image[1] != 0) warn_header(subject, "byte 1 is not 0");
    // A maxRec of 0 is reported even when the count is 0 too, which the comparison alone would let
    // pass.
    if (max_rec == 0 || max_rec < count) warn_header(subject, "maxRec is 0 or below the count");
    if (image[3] != 0) warn_header(subject, "byte 3 is not 0");
    if (!all_zero(image, 4, 48)) warn_header(subject, "bytes 4-48 are not 0");
}
