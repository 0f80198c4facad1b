#pragma once
#include <cstdint>

#include "metastock/error_text.h"
#include "ms_file/render_settings.h"

constexpr uint16_t DEFAULT_TS_SYMBOL_COLUMNS = 1;
constexpr uint8_t DEFAULT_TS_COLUMNS = 255;
constexpr uint16_t DEFAULT_SYMBOL_COLUMNS = 65535;

// The columns an -f text selects.
struct ColumnSet {
    uint8_t ts_columns = DEFAULT_TS_COLUMNS;                 // time-series columns (field bits)
    uint16_t ts_symbol_columns = DEFAULT_TS_SYMBOL_COLUMNS;  // in front of every time-series row
    uint16_t symbol_columns = DEFAULT_SYMBOL_COLUMNS;        // of the symbol listing
};

// The output choices of one run, a value built before the first output; the initial values
// are the defaults. The separator and the time-series columns live in render, the one place
// both the renderer and the listing read them.
struct OutputSettings {
    uint16_t ts_symbol_columns = DEFAULT_TS_SYMBOL_COLUMNS;
    uint16_t symbol_columns = DEFAULT_SYMBOL_COLUMNS;
    bool print_header = true;
    RenderSettings render;
};

// Takes the columns into settings (the time-series ones into its render settings).
void set_columns(OutputSettings& settings, const ColumnSet& columns);

// The -F text: exactly one byte. False with "bad field separator" otherwise.
bool parse_field_separator(const char* text, char* separator, ErrorText& error);

// The -f text: a number (the time-series columns in bits 0..7, a symbol set from bit 9) or a
// list of column tokens, "all" and "none", each with an optional + or - sign; a list that
// opens with a sign edits the defaults. Null or empty gives the defaults. On a bad token,
// columns holds what the tokens before it made.
bool parse_output_format(const char* text, ColumnSet* columns, ErrorText& error);

// Column bit of a token, case-insensitive; 0 when it names no column.
uint8_t ts_column_bit(const char* token);
uint16_t symbol_column_bit(const char* token);
