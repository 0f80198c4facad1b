#pragma once
#include <cstdint>
#include <memory>

constexpr int FILE_BUFFER_NAME_SIZE = 11;  // "F65535.MWD" and its terminator

// A named whole-file image. A reused buffer keeps its block while the next file fits.
class FileBuffer {
public:
    bool hasName() const { return name[0] != '\0'; }
    // Sets length to 0 and copies at most 10 characters of name; keeps the block.
    void setName(const char* new_name);
    // Room for at least size bytes, keeping the first length; false when memory is refused.
    bool reserve(int32_t size);

    const uint8_t* data() const { return block.get(); }
    uint8_t* data() { return block.get(); }

    char name[FILE_BUFFER_NAME_SIZE] = {};
    int32_t length = 0;
    int32_t capacity = 0;

private:
    std::unique_ptr<uint8_t[]> block;
};
