#pragma once
#include <cstdint>
#include <cstdio>

#include "ms_file/master_record.h"
#include "ms_file/render_settings.h"

// The longest row prefix: a symbol row of MAX_SIZE_MR_STRING - 1 characters and one separator.
constexpr int MAX_TS_PREFIX = MAX_SIZE_MR_STRING;

// Line buffer of a time-series row: the longest prefix, eight columns of at most 27
// characters with their separators, line end and terminator fit with room to spare.
constexpr int MAX_SIZE_TS_LINE = 512;

// Reader and row renderer of a price-data file F<n>.DAT / F<n>.MWD. Borrows the image.
class DataFileReader {
public:
    DataFileReader(const uint8_t* buf, int32_t size, uint8_t field_bitset);

    // Price records in the file (header count - 1), or -1 when the image cannot hold what
    // its header announces or the field bit set is empty.
    int32_t countRecords() const;

    // Whole records the image holds beyond its header's count (a count that wrapped at 16
    // bits, or a header that was not updated); 0 when countRecords() is below 0.
    int32_t extraRecords() const;

    // Writes one row per record passing the date threshold to out, each row starting with
    // the prefix_length (0..MAX_TS_PREFIX) bytes at prefix; does not flush. Returns a
    // negative value when a write failed or out's error flag is set, else the count of
    // records skipped by the threshold; writes nothing and returns 0 when countRecords() is
    // below 0.
    int32_t printRecords(const RenderSettings& settings, FILE* out, const char* prefix,
                         int32_t prefix_length) const;

    uint8_t field_bitset;
    int32_t record_length;
    const uint8_t* buf;
    int32_t size;
};

// Writes the time-series header row after the prefix (0..MAX_TS_PREFIX bytes) to out.
void print_ts_header(const RenderSettings& settings, FILE* out, const char* prefix,
                     int32_t prefix_length);
