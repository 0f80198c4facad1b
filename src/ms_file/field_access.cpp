/*
 * Provides the bit count and text copy that the record readers share.
 */
#include "ms_file/field_access.h"

int count_bits(uint8_t value) {
    int n = 0;
    // Each step clears the lowest set bit: 0xB0, 0xA0, 0x80, 0 gives 3.
    for (unsigned v = value; v != 0; v &= v - 1) ++n;
    return n;
}

void copy_trimmed(char* destination, const uint8_t* source, int width) {
    int end = 0;  // one past the last non-blank byte copied
    for (int i = 0; i < width && source[i] != 0; ++i) {
        destination[i] = static_cast<char>(source[i]);
        if (source[i] != ' ') end = i + 1;
    }
    // Cuts off trailing blanks but keeps inner ones; an all-blank field becomes an empty string.
    destination[end] = '\0';
}
