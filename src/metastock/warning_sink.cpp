/*
 * Joins a warning's subject and detail into one text and passes it to the sink's callback, which
 * by default prints it to standard error.
 */
#include "metastock/warning_sink.h"

#include <cstdio>
#include <string>

namespace {

void to_standard_error(void* output, const char* text) {
    if (output != nullptr) std::fflush(static_cast<FILE*>(output));
    std::fprintf(stderr, "warning: %s\n", text);
}

}  // namespace

WarningSink standard_error_warnings(FILE* output) { return WarningSink{to_standard_error, output}; }

void print_warning(const WarningSink& sink, const char* subject, const char* detail) {
    if (detail == nullptr || detail[0] == '\0') {
        sink.emit(sink.context, subject);
        return;
    }
    std::string text(subject);
    text += ": ";
    text += detail;
    // The text dies when this function returns, so a sink that collects warnings must copy it.
    sink.emit(sink.context, text.c_str());
}
