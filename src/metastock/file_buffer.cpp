#include "metastock/file_buffer.h"

#include <cstdlib>
#include <cstring>

FileBuffer::FileBuffer() : name{}, data(nullptr), length(0), capacity(0) {}

FileBuffer::~FileBuffer() { std::free(data); }

void FileBuffer::setName(const char* new_name) {
    length = 0;
    const size_t count = strnlen(new_name, FILE_BUFFER_NAME_SIZE - 1);
    std::memcpy(name, new_name, count);
    name[count] = '\0';
}
