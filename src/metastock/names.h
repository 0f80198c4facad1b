#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Names of the files the scan takes from a data directory and of the output columns, told
// apart in ASCII case only: the locale is never consulted.

// a equals b without regard to ASCII case.
bool equals_nocase(const char* a, const char* b);

// Number of F<n>.DAT / F<n>.MWD (any case), or -1 when the name is no data-file name.
// Numbers that do not fit 32 bits give INT32_MAX, which callers ignore like any number
// above 65535.
int32_t data_file_number(const char* name);

// MASTER, EMASTER or XMASTER in any case.
bool is_index_name(const char* name);

// A name the scan takes as an index file or as a data file of number 1..65535.
bool is_scanned_name(const char* name);

// Copies text into destination, cut to its capacity - 1 characters, and terminates it.
template <size_t N>
void copy_bounded(char (&destination)[N], const char* text) {
    static_assert(N > 0, "room for the terminator");
    const size_t count = strnlen(text, N - 1);
    std::memcpy(destination, text, count);
    destination[count] = '\0';
}
