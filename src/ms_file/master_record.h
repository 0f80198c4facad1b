#pragma once
#include <cstdint>

// Capacity, terminator included, of a row or header rendered from a MasterRecord. The widest
// row (all ten columns: 14-char symbol, 45-char name, five-digit numbers, 10-char file name,
// three-digit bitset, nine separators) is 113 characters.
constexpr int MAX_SIZE_MR_STRING = 114;

// Field bits of a price record; also the time-series column bits.
constexpr uint8_t FIELD_DATE = 0x01;
constexpr uint8_t FIELD_HIGH = 0x02;
constexpr uint8_t FIELD_LOW = 0x04;
constexpr uint8_t FIELD_CLOSE = 0x08;
constexpr uint8_t FIELD_VOLUME = 0x10;
constexpr uint8_t FIELD_OPEN = 0x20;
constexpr uint8_t FIELD_OPENINT = 0x40;
constexpr uint8_t FIELD_TIME = 0x80;

// Symbol column bits, written in this order.
constexpr uint16_t COL_SYMBOL = 0x001;
constexpr uint16_t COL_LONG_NAME = 0x002;
constexpr uint16_t COL_BARSIZE = 0x004;
constexpr uint16_t COL_FROM_DATE = 0x008;
constexpr uint16_t COL_TO_DATE = 0x010;
constexpr uint16_t COL_FILE_NUMBER = 0x020;
constexpr uint16_t COL_FILE_NAME = 0x040;
constexpr uint16_t COL_FIELD_BITSET = 0x080;
constexpr uint16_t COL_RECORD_NUMBER = 0x100;
constexpr uint16_t COL_KIND = 0x200;
constexpr int SYMBOL_COLUMN_COUNT = 10;

// The merged description of one data file F<n>.DAT / F<n>.MWD. All zero = empty.
struct MasterRecord {
    uint16_t record_number;  // 1-based index record that filled it; 0 = empty
    char kind;               // 'M', 'E' or 'X'; 0 while empty
    uint16_t file_number;
    uint8_t field_bitset;
    char barsize;
    char c_symbol[15];
    char c_long_name[46];
    char file_name[11];  // set by the directory scan, never by the index readers
    int32_t from_date;   // YYYYMMDD
    int32_t to_date;     // YYYYMMDD
};

// Name of symbol column i (0..9, in output order) and its bit.
const char* symbol_column_name(int index);

// Writes the selected columns (bits above 0x200 ignored) joined by separator, then a NUL;
// returns the count before the NUL. destination holds MAX_SIZE_MR_STRING bytes.
int32_t mr_to_string(char* destination, const MasterRecord& mr, uint16_t columns, char separator);

// The same with the column names.
int32_t mr_header_to_string(char* destination, uint16_t columns, char separator);
