#include "metastock/error_text.h"

#include <cstring>

namespace {

constexpr size_t ROOM = LAST_ERROR_SIZE - 1;
constexpr char ELISION[] = "...";
constexpr size_t ELISION_SIZE = sizeof ELISION - 1;

// Appends count bytes of text at length; the new length.
size_t append(char (&out)[LAST_ERROR_SIZE], size_t length, const char* text, size_t count) {
    std::memcpy(out + length, text, count);
    return length + count;
}

}  // namespace

void ErrorText::set(const char* subject, const char* detail) {
    const bool has_detail = detail != nullptr && detail[0] != '\0';
    // The reason is kept whole (cut only if it alone cannot fit); a subject too long for
    // the rest, such as a long path, loses its middle.
    const size_t detail_size = has_detail ? strnlen(detail, ROOM - 2) : 0;
    const size_t subject_room = has_detail ? ROOM - 2 - detail_size : ROOM;
    const size_t subject_size = std::strlen(subject);
    size_t length = 0;
    if (subject_size <= subject_room) {
        length = append(text_, length, subject, subject_size);
    } else if (subject_room < ELISION_SIZE + 2) {
        length = append(text_, length, subject, subject_room);
    } else {
        const size_t head = (subject_room - ELISION_SIZE) / 2;
        const size_t tail = subject_room - ELISION_SIZE - head;
        length = append(text_, length, subject, head);
        length = append(text_, length, ELISION, ELISION_SIZE);
        length = append(text_, length, subject + subject_size - tail, tail);
    }
    if (has_detail) {
        length = append(text_, length, ": ", 2);
        length = append(text_, length, detail, detail_size);
    }
    text_[length] = '\0';
}
