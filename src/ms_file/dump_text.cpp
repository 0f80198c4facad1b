#include "ms_file/dump_text.h"

#include <cstdio>

std::string raw_text(const uint8_t* image, int32_t length, int32_t offset) {
    std::string text;
    for (int32_t i = offset; i < length && image[i] != 0; ++i) {
        text.push_back(static_cast<char>(image[i]));
    }
    return text;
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
