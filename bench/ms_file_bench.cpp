// Rows per second of the price-row renderer: a 65,534-record file with all eight fields,
// default columns and a symbol prefix, written to a null sink with kelp's 64 KiB stream
// buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "fixture/fixture_writer.h"
#include "ms_file/data_file_reader.h"
#include "ms_file/render_settings.h"

namespace {

constexpr int RECORDS = 65534;  // the most a 16-bit header count allows

#ifdef _WIN32
const char* const NULL_DEVICE = "NUL";
#else
const char* const NULL_DEVICE = "/dev/null";
#endif

// Intraday bars: ascending dates and times, prices on a random walk with cent steps,
// whole volumes and open interest.
const fx::Bytes& eight_field_image() {
    static const fx::Bytes image = [] {
        std::mt19937 rng(20050103);
        std::uniform_int_distribution<int> step(-25, 25);
        std::uniform_int_distribution<int> volume(100, 5000000);
        std::vector<fx::Row> rows;
        rows.reserve(RECORDS);
        int cents = 4250;
        int32_t date = 19950102;
        for (int i = 0; i < RECORDS; ++i) {
            const int minute = i % 390;
            if (i > 0 && minute == 0) date = date % 100 < 28 ? date + 1 : date - 27 + 100;
            if (date % 10000 > 1231) date = (date / 10000 + 1) * 10000 + 101;
            const int hhmm = (9 * 60 + 30 + minute) / 60 * 100 + (9 * 60 + 30 + minute) % 60;
            cents = std::max(100, cents + step(rng));
            const double close = cents / 100.0;
            rows.push_back({static_cast<double>(date), hhmm * 100.0, close - 0.05, close + 0.1,
                            close - 0.1, close, static_cast<double>(volume(rng)),
                            static_cast<double>(volume(rng) / 10)});
        }
        return fx::price_image(0xFF, rows);
    }();
    return image;
}

void BM_PrintRecords(benchmark::State& state) {
    const fx::Bytes& image = eight_field_image();
    FILE* sink = std::fopen(NULL_DEVICE, "wb");
    if (sink == nullptr) {
        state.SkipWithError("cannot open the null device");
        return;
    }
    // The buffer kelp gives standard output and the --output file.
    static char sink_buffer[65536];
    std::setvbuf(sink, sink_buffer, _IOFBF, sizeof sink_buffer);
    const RenderSettings settings{};
    const DataFileReader reader(image.data(), static_cast<int32_t>(image.size()), 0xFF);
    const char prefix[] = "MSFT\t";
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.printRecords(settings, sink, prefix, sizeof prefix - 1));
    }
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * RECORDS, benchmark::Counter::kIsRate);
    std::fclose(sink);
}
BENCHMARK(BM_PrintRecords)->Unit(benchmark::kMillisecond);

}  // namespace
