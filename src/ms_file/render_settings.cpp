#include "ms_file/render_settings.h"

namespace {

RenderSettings initial_settings() {
    return RenderSettings{
        stdout, '\t', 255, 0, float_to_dec_whole, float_to_dec_whole, float_to_dec_fixed};
}

// Function-local so that the settings exist before any other static initialiser uses them.
RenderSettings& settings() {
    static RenderSettings s = initial_settings();
    return s;
}

}  // namespace

const RenderSettings& render_settings() { return settings(); }

void ms_set_output_stream(FILE* stream) { settings().out_stream = stream; }

void ms_set_output_format(char separator, int ts_columns) {
    settings().separator = separator;
    settings().ts_columns = ts_columns & 0xFF;
}

void ms_set_date_from(int yyyymmdd) { settings().date_from = yyyymmdd; }

void ms_set_float_column(int column_bit) {
    RenderSettings& s = settings();
    if (column_bit == 16) s.volume_writer = s.price_writer;
    if (column_bit == 64) s.openint_writer = s.price_writer;
}

void ms_reset_render_settings() { settings() = initial_settings(); }
