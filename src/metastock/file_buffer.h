#pragma once
#include <cstdint>

constexpr int FILE_BUFFER_NAME_SIZE = 11;  // "F65535.MWD" and its terminator

// A named, growable whole-file image. Reused buffers only ever grow.
class FileBuffer {
public:
    FileBuffer();
    ~FileBuffer();
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    bool hasName() const { return name[0] != '\0'; }
    // Sets length to 0 and copies at most 10 characters of name; keeps the block.
    void setName(const char* new_name);

    char name[FILE_BUFFER_NAME_SIZE];
    uint8_t* data;
    int32_t length;
    int32_t capacity;
};
