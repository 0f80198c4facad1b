/*
 * Changes a caller's RenderSettings in place, one choice at a time.
 */
#include "ms_file/render_settings.h"

#include "ms_file/master_record.h"

void ms_set_output_format(RenderSettings& settings, char separator, int ts_columns) {
    settings.separator = separator;
    settings.ts_columns = static_cast<uint8_t>(ts_columns & 0xFF);
}

void ms_set_date_from(RenderSettings& settings, int32_t yyyymmdd) { settings.date_from = yyyymmdd; }

void ms_set_float_column(RenderSettings& settings, int column_bit) {
    // Copies the price writer as it is at this moment; a later change to it does not carry over.
    // The match is exact, so 16 + 64 = 80 selects neither column.
    if (column_bit == FIELD_VOLUME) settings.volume_writer = settings.price_writer;
    if (column_bit == FIELD_OPENINT) settings.openint_writer = settings.price_writer;
}
