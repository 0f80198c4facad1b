/*
 * Names an image and grows its block on demand, so one buffer can take file after file without a
 * new allocation each time.
 */
#include "metastock/file_buffer.h"

#include <cstring>
#include <new>

#include "metastock/names.h"

void FileBuffer::setName(const char* new_name) {
    length = 0;
    copy_bounded(name, new_name);
}

bool FileBuffer::reserve(int32_t size) {
    if (size <= capacity) return true;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (grown == nullptr) return false;
    // After setName length is 0, so nothing of the previous file is copied.
    if (length > 0) std::memcpy(grown.get(), block.get(), static_cast<size_t>(length));
    block = std::move(grown);
    capacity = size;
    return true;
}
