#include "metastock/error_text.h"

#include <cstring>

namespace {

// Appends text at length, cut to fit with its terminator; the new length.
size_t append_cut(char (&out)[LAST_ERROR_SIZE], size_t length, const char* text) {
    const size_t room = LAST_ERROR_SIZE - 1 - length;
    const size_t count = strnlen(text, room);
    std::memcpy(out + length, text, count);
    out[length + count] = '\0';
    return length + count;
}

}  // namespace

void ErrorText::set(const char* subject, const char* detail) {
    size_t length = append_cut(text_, 0, subject);
    if (detail != nullptr && detail[0] != '\0') {
        length = append_cut(text_, length, ": ");
        append_cut(text_, length, detail);
    }
}
