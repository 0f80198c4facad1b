// Nanoseconds per value of the number writers against snprintf and std::to_chars, one value
// per iteration, on pre-generated realistic values.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "number_text/float_text.h"
#include "number_text/int_text.h"

namespace {

constexpr size_t COUNT = 1 << 14;  // a power of two, so the index wraps with a mask

// Each vector gets one entry per pass of the same loop, so all hold COUNT elements, and volumes,
// counts and counts64 at one index come from the same draw.
struct Values {
    std::vector<float> prices;    // 0.01 .. 100000, five decimals, log-uniform
    std::vector<float> volumes;   // whole numbers 0 .. 1e9, log-uniform
    std::vector<int32_t> counts;  // the volumes as integers
    std::vector<uint64_t> counts64;
    std::vector<uint64_t> wide;  // 1 .. 2^64, log-uniform: every length from 1 to 20 digits
    std::vector<int32_t> dates;  // 1990-01-01 .. 2030-12-28
    std::vector<int32_t> times;  // 00:00:00 .. 23:59:59
};

// Built on the first call and shared by the benchmarks after it. The fixed seed gives competing
// writers identical input, and the call is evaluated before the loop in run starts, so generation
// is not timed.
const Values& values() {
    static const Values v = [] {
        Values r;
        std::mt19937_64 rng(20240102);
        std::uniform_real_distribution<double> price_exp(-2.0, 5.0);
        std::uniform_real_distribution<double> volume_exp(0.0, 9.0);
        std::uniform_int_distribution<int> shift(0, 63);
        for (size_t i = 0; i < COUNT; ++i) {
            // A uniform exponent makes each power of ten equally likely. An exponent of 2.5 gives
            // 316.22776..., which rounds to 316.22777; narrowing to float then moves it to the
            // nearest float.
            const double price = std::round(std::pow(10.0, price_exp(rng)) * 1e5) / 1e5;
            r.prices.push_back(static_cast<float>(price));
            // The exponent stays below 9, so the result fits the int32_t cast below.
            const double volume = std::floor(std::pow(10.0, volume_exp(rng)));
            // A float holds 24 significant bits, so above 16777216 this entry can differ from the
            // integer one: 123456789 becomes 123456792.
            r.volumes.push_back(static_cast<float>(volume));
            r.counts.push_back(static_cast<int32_t>(volume));
            r.counts64.push_back(static_cast<uint64_t>(volume));
            r.wide.push_back((rng() | 1) >> shift(rng));
            const auto year = static_cast<int32_t>(1990 + rng() % 41);
            const auto month = static_cast<int32_t>(1 + rng() % 12);
            // Stopping at 28 keeps the date valid in every month.
            const auto day = static_cast<int32_t>(1 + rng() % 28);
            // Packed as decimal digits: 2024, 3 and 7 give 20240307.
            r.dates.push_back(year * 10000 + month * 100 + day);
            const auto hh = static_cast<int32_t>(rng() % 24);
            const auto mm = static_cast<int32_t>(rng() % 60);
            const auto ss = static_cast<int32_t>(rng() % 60);
            // Leading zeros vanish in the packed form: 09:05:07 is 90507 and midnight is 0.
            r.times.push_back(hh * 10000 + mm * 100 + ss);
        }
        return r;
    }();
    return v;
}

// Write may be a function or a lambda taking the buffer and one value and returning the length.
// The input must hold at least COUNT elements, since the index is masked and not checked against
// the size.
template <typename T, typename Write>
void run(benchmark::State& state, const std::vector<T>& in, Write write) {
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        // After index 16383 the mask brings 16384 back to 0, without a division or a branch in the
        // timed loop.
        const auto n = write(buf, in[i++ & (COUNT - 1)]);
        benchmark::DoNotOptimize(n);
        // Exposing the buffer and then clobbering memory forces the written characters to be
        // stored; otherwise the compiler could drop the work being measured.
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
    }
}

// to_chars returns the end of the text and writes no terminator, so the length is a pointer
// difference. The error code is not looked at: 64 bytes exceed the longest text here, the 20
// digits of a uint64_t.
int chars(std::to_chars_result r, const char* buf) { return static_cast<int>(r.ptr - buf); }

void BM_fixed_kelp(benchmark::State& s) { run(s, values().prices, float_to_dec_fixed); }
void BM_fixed_snprintf(benchmark::State& s) {
    run(s, values().prices,
        [](char* b, float v) { return std::snprintf(b, 64, "%.5f", static_cast<double>(v)); });
}
void BM_fixed_to_chars(benchmark::State& s) {
    run(s, values().prices, [](char* b, float v) {
        return chars(std::to_chars(b, b + 64, v, std::chars_format::fixed, 5), b);
    });
}

void BM_whole_kelp(benchmark::State& s) { run(s, values().volumes, float_to_dec_whole); }
void BM_whole_snprintf(benchmark::State& s) {
    run(s, values().volumes,
        [](char* b, float v) { return std::snprintf(b, 64, "%.0f", static_cast<double>(v)); });
}
void BM_whole_to_chars(benchmark::State& s) {
    run(s, values().volumes, [](char* b, float v) {
        return chars(std::to_chars(b, b + 64, v, std::chars_format::fixed, 0), b);
    });
}

// The whole-number writer on prices, where most values carry a fraction to round away.
void BM_whole_prices_kelp(benchmark::State& s) { run(s, values().prices, float_to_dec_whole); }
// Precision 0 rounds to the nearest whole number, so 2.7 is written as 3.
void BM_whole_prices_to_chars(benchmark::State& s) {
    run(s, values().prices, [](char* b, float v) {
        return chars(std::to_chars(b, b + 64, v, std::chars_format::fixed, 0), b);
    });
}

// The counts are never negative, so no minus sign is timed.
void BM_int32_kelp(benchmark::State& s) { run(s, values().counts, int32_to_dec); }
void BM_int32_snprintf(benchmark::State& s) {
    run(s, values().counts, [](char* b, int32_t v) { return std::snprintf(b, 64, "%d", v); });
}
void BM_int32_to_chars(benchmark::State& s) {
    run(s, values().counts,
        [](char* b, int32_t v) { return chars(std::to_chars(b, b + 64, v), b); });
}

// Same numbers as the int32 group, so the difference between the two is the cost of the wider
// type.
void BM_uint64_kelp(benchmark::State& s) { run(s, values().counts64, uint64_to_dec); }
void BM_uint64_snprintf(benchmark::State& s) {
    run(s, values().counts64, [](char* b, uint64_t v) {
        // uint64_t is unsigned long on some platforms; the cast matches %llu on all of them.
        return std::snprintf(b, 64, "%llu", static_cast<unsigned long long>(v));
    });
}
void BM_uint64_to_chars(benchmark::State& s) {
    run(s, values().counts64,
        [](char* b, uint64_t v) { return chars(std::to_chars(b, b + 64, v), b); });
}
void BM_uint64_wide_kelp(benchmark::State& s) { run(s, values().wide, uint64_to_dec); }
void BM_uint64_wide_to_chars(benchmark::State& s) {
    run(s, values().wide,
        [](char* b, uint64_t v) { return chars(std::to_chars(b, b + 64, v), b); });
}

void BM_date_kelp(benchmark::State& s) { run(s, values().dates, date_to_text); }
void BM_date_snprintf(benchmark::State& s) {
    run(s, values().dates, [](char* b, int32_t v) {
        // Divisions unpack the fields: 20240307 gives 2024, then 202403 % 100 = 3, then 7.
        return std::snprintf(b, 64, "%04d-%02d-%02d", v / 10000, v / 100 % 100, v % 100);
    });
}
// The plain eight digits of the packed value: a lower bound for any to_chars-based date.
void BM_date_to_chars(benchmark::State& s) {
    run(s, values().dates,
        [](char* b, int32_t v) { return chars(std::to_chars(b, b + 64, v), b); });
}

void BM_time_kelp(benchmark::State& s) { run(s, values().times, time_to_text); }
void BM_time_snprintf(benchmark::State& s) {
    run(s, values().times, [](char* b, int32_t v) {
        return std::snprintf(b, 64, "%02d:%02d:%02d", v / 10000, v / 100 % 100, v % 100);
    });
}
// Writes the packed number without colons or padding, so times before 10:00:00 come out shorter
// than six digits.
void BM_time_to_chars(benchmark::State& s) {
    run(s, values().times,
        [](char* b, int32_t v) { return chars(std::to_chars(b, b + 64, v), b); });
}

}  // namespace

// A benchmark runs only if it is registered here; a new function above needs its own line.
BENCHMARK(BM_fixed_kelp);
BENCHMARK(BM_fixed_snprintf);
BENCHMARK(BM_fixed_to_chars);
BENCHMARK(BM_whole_kelp);
BENCHMARK(BM_whole_snprintf);
BENCHMARK(BM_whole_to_chars);
BENCHMARK(BM_whole_prices_kelp);
BENCHMARK(BM_whole_prices_to_chars);
BENCHMARK(BM_int32_kelp);
BENCHMARK(BM_int32_snprintf);
BENCHMARK(BM_int32_to_chars);
BENCHMARK(BM_uint64_kelp);
BENCHMARK(BM_uint64_snprintf);
BENCHMARK(BM_uint64_to_chars);
BENCHMARK(BM_uint64_wide_kelp);
BENCHMARK(BM_uint64_wide_to_chars);
BENCHMARK(BM_date_kelp);
BENCHMARK(BM_date_snprintf);
BENCHMARK(BM_date_to_chars);
BENCHMARK(BM_time_kelp);
BENCHMARK(BM_time_snprintf);
BENCHMARK(BM_time_to_chars);
