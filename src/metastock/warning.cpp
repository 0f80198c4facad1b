/*
 * Formats one warning line straight to standard error, treating an empty detail like a missing
 * one.
 */
#include "metastock/warning.h"

#include <cstdio>

void print_warning(const char* subject, const char* detail) {
    if (detail != nullptr && detail[0] != '\0') {
        std::fprintf(stderr, "warning: %s: %s\n", subject, detail);
    } else {
        std::fprintf(stderr, "warning: %s\n", subject);
    }
}
