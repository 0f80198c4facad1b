#pragma once
#include <cstdint>
#include <cstdio>

#include "number_text/float_text.h"

// The price-row renderer's own copy of the output choices, written only through the ms_
// setters before the first row.
struct RenderSettings {
    FILE* out_stream;  // not owned; standard output until set
    char separator;
    int ts_columns;  // field bits, 8 used
    int date_from;   // YYYYMMDD; 0 = no threshold
    NumberWriter openint_writer;
    NumberWriter volume_writer;
    NumberWriter price_writer;
};

const RenderSettings& render_settings();

void ms_set_output_stream(FILE* stream);
void ms_set_output_format(char separator, int ts_columns);
void ms_set_date_from(int yyyymmdd);
// 16 makes the volume writer the price writer, 64 the open interest writer.
void ms_set_float_column(int column_bit);
// Back to the initial values (for tests and in-process runs).
void ms_reset_render_settings();
