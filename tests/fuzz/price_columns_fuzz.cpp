// The column decoder against the row renderer over arbitrary price-file images: every
// record the renderer writes is decoded, in the same order, to the values whose text the
// renderer wrote; the rounded whole numbers are the ones the whole-number text shows.
//
// Input: bit set, flags (1 threshold, 2 float volume, 4 float open interest), threshold
// (int32, little-endian), then the file image.
#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "ms_file/data_file_decoder.h"
#include "ms_file/data_file_reader.h"
#include "ms_file/render_settings.h"
#include "number_text/float_text.h"
#include "number_text/float_whole.h"
#include "number_text/int_text.h"

namespace {

// One byte of bit set, one of flags and four of threshold. The threshold bytes are consumed even
// when flag 1 is clear, so the image always starts at offset 6.
constexpr size_t SETTINGS_SIZE = 6;

// The renderer's rows for the image, one string per line without its line end.
std::vector<std::string> rendered_rows(const RenderSettings& settings,
                                       const DataFileReader& reader) {
    // open_memstream sets text and length reliably only after a flush or close, so the stream is
    // closed before either is read. The buffer then belongs to this function, which frees it.
    char* text = nullptr;
    size_t length = 0;
    FILE* const out = open_memstream(&text, &length);
    FUZZ_CHECK(out != nullptr);
    FUZZ_CHECK(reader.printRecords(settings, out, "", 0) >= 0);
    FUZZ_CHECK(std::fclose(out) == 0);
    std::vector<std::string> rows;
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '\n') continue;
        rows.emplace_back(text + start, text + i);
        start = i + 1;
    }
    // Holds only if the output is empty or ends in a line end; a partial last line would leave
    // start short of length.
    FUZZ_CHECK(start == length);
    std::free(text);
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quiet_standard_streams();
    // The first test keeps the unsigned subtraction from wrapping; the second lets the image
    // length fit the int32_t cast below.
    if (size < SETTINGS_SIZE || size - SETTINGS_SIZE > INT32_MAX) return 0;
    const uint8_t bitset = data[0];
    const uint8_t flags = data[1];
    RenderSettings settings;
    if (flags & 1) {
        settings.date_from =
            static_cast<int32_t>(uint32_t{data[2]} | uint32_t{data[3]} << 8 |
                                 uint32_t{data[4]} << 16 | uint32_t{data[5]} << 24);
    }
    if (flags & 2) ms_set_float_column(settings, FIELD_VOLUME);
    if (flags & 4) ms_set_float_column(settings, FIELD_OPENINT);
    const DataFileReader reader(data + SETTINGS_SIZE, static_cast<int32_t>(size - SETTINGS_SIZE),
                                bitset);
    const int32_t count = reader.countRecords();
    if (count < 0) return 0;

    const std::vector<std::string> rows = rendered_rows(settings, reader);
    const int32_t passing = count_records_from(reader, settings.date_from);
    FUZZ_CHECK(rows.size() == static_cast<size_t>(passing));

    // One element more than the records, so that even a count of 0 gives each array real storage.
    const size_t n = static_cast<size_t>(count) + 1;
    std::vector<int32_t> date(n), time(n);
    std::vector<float> number[PRICE_NUMBER_COUNT];
    PriceColumns columns;
    columns.date = date.data();
    columns.time = time.data();
    for (int j = 0; j < PRICE_NUMBER_COUNT; ++j) {
        // Filled with 1 rather than 0, so an element the decoder failed to write does not pass for
        // a decoded zero.
        number[j].assign(n, 1.0f);
        columns.number[j] = number[j].data();
    }
    FUZZ_CHECK(decode_records(reader, settings.date_from, columns, count) == passing);

    // Indexed like columns.number: four prices, then volume and open interest. Taken after the
    // flags have been applied, since those may change the last two writers.
    const NumberWriter writers[PRICE_NUMBER_COUNT] = {
        settings.price_writer, settings.price_writer,  settings.price_writer,
        settings.price_writer, settings.volume_writer, settings.openint_writer};
    for (size_t i = 0; i < rows.size(); ++i) {
        char line[MAX_SIZE_TS_LINE];
        char* out = line;
        out += date_to_text(out, date[i]);
        *out++ = '\t';
        out += time_to_text(out, time[i]);
        for (int j = 0; j < PRICE_NUMBER_COUNT; ++j) {
            *out++ = '\t';
            const float value = number[j][i];
            const int32_t k = writers[j](out, value);
            if (writers[j] == float_to_dec_whole) {
                int64_t whole = 0;
                if (float_to_whole_int64(value, &whole)) {
                    // The sign is left out on both sides: for -12 the text skips its '-' and "12"
                    // is compared with "12". A text of "-0" therefore matches a whole of 0.
                    const std::string digits = std::to_string(whole < 0 ? -whole : whole);
                    FUZZ_CHECK(std::string(out + (out[0] == '-'), out + k) == digits);
                }
            }
            out += k;
        }
        // Nothing above sets a separator or column choice, so this equality relies on the defaults
        // of RenderSettings giving all eight columns, parted by tabs.
        FUZZ_CHECK(rows[i] == std::string(line, out));
    }
    return 0;
}
