#pragma once
#include <cstdint>

#include "number_text/float_text.h"

// The price-row renderer's choices for one run: a value built before the first row and
// passed by const reference, so two runs can render at the same time with their own.
struct RenderSettings {
    char separator = '\t';
    uint8_t ts_columns = 255;  // field bits
    int32_t date_from = 0;     // YYYYMMDD; records dated below it are skipped
    NumberWriter openint_writer = float_to_dec_whole;
    NumberWriter volume_writer = float_to_dec_whole;
    NumberWriter price_writer = float_to_dec_fixed;
};

void ms_set_output_format(RenderSettings& settings, char separator, int ts_columns);
void ms_set_date_from(RenderSettings& settings, int32_t yyyymmdd);
// FIELD_VOLUME (16) makes the volume writer the price writer, FIELD_OPENINT (64) the open
// interest writer; other bits change nothing.
void ms_set_float_column(RenderSettings& settings, int column_bit);
