#pragma once
#include <cstdint>

// The output choices of the run; the initial values are the defaults.
struct OutputSettings {
    uint16_t ts_symbol_columns;  // symbol columns in front of every time-series row
    uint8_t ts_columns;          // time-series columns (field bits)
    uint16_t symbol_columns;     // columns of the symbol listing
    char separator;
    bool print_header;
};

extern OutputSettings output_settings;

constexpr uint16_t DEFAULT_TS_SYMBOL_COLUMNS = 1;
constexpr uint8_t DEFAULT_TS_COLUMNS = 255;
constexpr uint16_t DEFAULT_SYMBOL_COLUMNS = 65535;

// A header row is written exactly when count is 0.
void set_skip_header(unsigned count);
bool set_float_columns(bool float_openint, bool float_volume);
// Column bit of a token, case-insensitive; 0 when it names no column.
uint8_t ts_column_bit(const char* token);
uint16_t symbol_column_bit(const char* token);
// Back to the defaults (for tests and in-process runs).
void reset_output_settings();
