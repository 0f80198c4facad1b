#pragma once
#include <cstdint>

#include "ms_file/data_file_reader.h"

// Number columns of a decoded record, in output order.
constexpr int PRICE_NUMBER_COUNT = 6;  // open, high, low, close, volume, openint

// Where decode_records puts each record: every non-null array has room for the records
// decoded. A field the file lacks gets what the renderer shows for it: date and time 0,
// a number -0.0; the file's field bit set tells the two apart from stored values.
struct PriceColumns {
    int32_t* date = nullptr;                 // YYYYMMDD
    int32_t* time = nullptr;                 // HHMMSS, truncated toward zero
    float* number[PRICE_NUMBER_COUNT] = {};  // the stored single, exactly
};

// Records printRecords would write with the threshold date_from (records dated below it are
// skipped; a file without a date field skips none). reader.countRecords() must be 0 or more.
int32_t count_records_from(const DataFileReader& reader, int32_t date_from);

// Decodes the first `capacity` of those records, in file order, into columns from index 0,
// with the renderer's rules; returns the count decoded.
int32_t decode_records(const DataFileReader& reader, int32_t date_from, const PriceColumns& columns,
                       int32_t capacity);
