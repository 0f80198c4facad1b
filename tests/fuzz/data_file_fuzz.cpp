// Price-file reader and row renderer over arbitrary bytes. The first bytes choose the
// settings; the rows go to a counting sink that checks every line: one per record that
// passes the date threshold, each starting with the prefix and no longer than the widest
// row can be. The renderer's count of skipped records and the reader's count of records
// beyond the header's must agree with the image.
//
// Input: bit set, time-series columns, flags (1 threshold, 2 float volume, 4 float open
// interest, 8 header), separator, prefix length (modulo MAX_TS_PREFIX + 1, the lengths the
// renderer takes), threshold (int32, little-endian), then the file image.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_target.h"
#include "ms_file/data_file_reader.h"
#include "ms_file/render_settings.h"

namespace {

constexpr size_t SETTINGS_SIZE = 9;
// Date 10, time 8, six numbers of 27, seven separators and the line end.
constexpr size_t MAX_COLUMNS = 10 + 8 + 6 * 27 + 7 + 1;

struct Sink {
    const char* prefix;
    size_t prefix_length;
    size_t lines;
    size_t column;  // bytes of the current line so far
};

Sink sink;

ssize_t sink_write(void*, const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            FUZZ_CHECK(sink.column >= sink.prefix_length);
            FUZZ_CHECK(sink.column + 1 <= sink.prefix_length + MAX_COLUMNS);
            ++sink.lines;
            sink.column = 0;
            continue;
        }
        if (sink.column < sink.prefix_length) FUZZ_CHECK(data[i] == sink.prefix[sink.column]);
        ++sink.column;
    }
    return static_cast<ssize_t>(size);
}

FILE* sink_stream() {
    static FILE* const stream = [] {
        cookie_io_functions_t io{};
        io.write = sink_write;
        FILE* const f = fopencookie(nullptr, "w", io);
        FUZZ_CHECK(f != nullptr);
        std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
        return f;
    }();
    return stream;
}

// The stored YYYMMDD date of a record as YYYYMMDD, decoded here in double arithmetic
// rather than by the reader's own MBF code.
int64_t record_date(const uint8_t* field) {
    const uint32_t x = static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8 |
                       static_cast<uint32_t>(field[2]) << 16 |
                       static_cast<uint32_t>(field[3]) << 24;
    const int exponent = static_cast<int>(x >> 24);
    double value = 0.0;
    if (exponent != 0) {
        value = std::ldexp(1.0 + (x & 0x7FFFFF) / 8388608.0, exponent - 129);
        if (x & 0x800000) value = -value;
    }
    value = std::trunc(value);
    const double clamped = value > 2147483647.0    ? 2147483647.0
                           : value < -2147483648.0 ? -2147483648.0
                                                   : value;
    const int64_t date = static_cast<int64_t>(clamped) + 19000000;
    return date > INT32_MAX ? INT32_MAX : date;
}

int count_bits_here(uint8_t v) {
    int n = 0;
    for (; v != 0; v = static_cast<uint8_t>(v & (v - 1))) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quiet_standard_streams();
    if (size < SETTINGS_SIZE || size - SETTINGS_SIZE > INT32_MAX) return 0;
    const uint8_t bitset = data[0];
    const uint8_t flags = data[2];
    const char separator = data[3] == '\n' ? '\t' : static_cast<char>(data[3]);
    const size_t prefix_length = static_cast<size_t>(data[4] % (MAX_TS_PREFIX + 1));
    int32_t threshold = 0;
    if (flags & 1) {
        threshold = static_cast<int32_t>(static_cast<uint32_t>(data[5]) | uint32_t{data[6]} << 8 |
                                         uint32_t{data[7]} << 16 | uint32_t{data[8]} << 24);
    }
    const uint8_t* const image = data + SETTINGS_SIZE;
    const int32_t length = static_cast<int32_t>(size - SETTINGS_SIZE);

    FILE* const out = sink_stream();
    RenderSettings settings;
    ms_set_output_format(settings, separator, data[1]);
    ms_set_date_from(settings, threshold);
    if (flags & 2) ms_set_float_column(settings, FIELD_VOLUME);
    if (flags & 4) ms_set_float_column(settings, FIELD_OPENINT);

    char prefix[MAX_TS_PREFIX];
    for (size_t i = 0; i < prefix_length; ++i) prefix[i] = static_cast<char>('a' + i % 26);
    sink = Sink{prefix, prefix_length, 0, 0};
    size_t expected = 0;
    if (flags & 8) {
        print_ts_header(settings, out, prefix, static_cast<int32_t>(prefix_length));
        expected = 1;
    }

    const DataFileReader reader(image, length, bitset);
    const int32_t count = reader.countRecords();
    const int32_t record_length = 4 * count_bits_here(bitset);
    FUZZ_CHECK(reader.record_length == record_length);
    FUZZ_CHECK(count >= -1 && count <= 65534);
    if (count < 0) FUZZ_CHECK(reader.extraRecords() == 0);
    if (count >= 0) {
        FUZZ_CHECK(record_length > 0 && int64_t{count + 1} * record_length <= length);
        FUZZ_CHECK(reader.extraRecords() == length / record_length - (count + 1));
        int32_t skipped = 0;
        for (int32_t r = 1; r <= count; ++r) {
            const uint8_t* const record =
                image + static_cast<size_t>(r) * static_cast<size_t>(record_length);
            if (!(bitset & 1) || record_date(record) >= threshold) {
                ++expected;
            } else {
                ++skipped;
            }
        }
        FUZZ_CHECK(reader.printRecords(settings, out, prefix,
                                       static_cast<int32_t>(prefix_length)) == skipped);
    }
    FUZZ_CHECK(std::fflush(out) == 0);
    FUZZ_CHECK(sink.lines == expected && sink.column == 0);
    return 0;
}
