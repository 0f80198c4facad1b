#pragma once
#include <cstdint>

#include "ms_file/master_record.h"

// Line buffer of a time-series row: prefix (at most MAX_SIZE_MR_STRING - 1 characters plus
// one separator), eight columns of at most 27 characters with their separators, line end and
// terminator fit with room to spare.
constexpr int MAX_SIZE_TS_LINE = 512;

// Reader and row renderer of a price-data file F<n>.DAT / F<n>.MWD. Borrows the image.
class DataFileReader {
public:
    DataFileReader(const uint8_t* buf, int32_t size, uint8_t field_bitset);

    // Price records in the file (header count - 1), or -1 when the image cannot hold what
    // its header announces or the field bit set is empty.
    int32_t countRecords() const;

    // Writes one row per record passing the date threshold to the RenderSettings stream,
    // each row starting with the prefix_length bytes at prefix, and flushes once. Returns a
    // negative value when any write or the flush failed, else 0 or more. Call only after
    // countRecords() returned 0 or more.
    int printRecords(const char* prefix, int32_t prefix_length) const;

    uint8_t field_bitset;
    int32_t record_length;
    const uint8_t* buf;
    int32_t size;
};

// Writes the time-series header row after the prefix to the RenderSettings stream.
void print_ts_header(const char* prefix, int32_t prefix_length);
