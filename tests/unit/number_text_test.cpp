/*
 * Checks the integer, date, time and float text writers in two ways: against tables of hand-picked
 * edge values, and against snprintf over long sweeps. The table tests and the integer and calendar
 * sweeps go through int_text or float_text, which place '#' bytes around the output and turn the
 * counted text into a string. The float sweeps use check_pattern instead, which tallies failures
 * in a SweepResult without touching gtest, and expect_clean then replays the first failing pattern
 * with full messages. Floats are mostly named by bit pattern, so signed zeros, subnormals and NaNs
 * can be reached exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "number_text/float_text.h"
#include "number_text/int_text.h"

namespace {

constexpr int GUARD = 8;  // bytes before out that must stay as they were

// Copies the bits unchanged, so patterns with no literal form, such as a NaN with a chosen
// payload, can be fed to the writers.
float float_of(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t bits_of(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Runs an integer writer on a '#'-filled buffer and returns its text; fails when the
// count is off or a byte before or after the text was touched.
template <typename Writer, typename Value>
std::string int_text(Writer writer, Value value) {
    // The widest accepted text has 20 characters, so even the byte checked after it, at GUARD +
    // 20, lies inside the 32 bytes behind the guard.
    char buf[GUARD + 32];
    std::memset(buf, '#', sizeof buf);
    const int32_t n = writer(buf + GUARD, value);
    EXPECT_TRUE(n >= 1 && n <= 20) << value;
    // EXPECT_TRUE does not stop the function, so this return keeps a wild count from indexing
    // outside buf. The "<count n>" text equals no expected number, so the caller's comparison
    // fails too and shows the count.
    if (n < 1 || n > 20) return "<count " + std::to_string(n) + ">";
    EXPECT_EQ(std::string(buf, GUARD), std::string(GUARD, '#')) << value;
    // The integer writers add no NUL: the byte right after the counted text must still hold the
    // fill.
    EXPECT_EQ(buf[GUARD + n], '#') << "byte after the text of " << value;
    return std::string(buf + GUARD, static_cast<size_t>(n));
}

// Runs a float writer likewise; the NUL must stand right after the counted text.
std::string float_text(NumberWriter writer, float value) {
    // The longest text expected in the tables, "-18446742974197923840.00000", takes 27 characters
    // and a NUL.
    char buf[GUARD + 40];
    std::memset(buf, '#', sizeof buf);
    const int32_t n = writer(buf + GUARD, value);
    EXPECT_TRUE(n >= 1 && n <= MAX_FIXED_TEXT) << bits_of(value);
    if (n < 1 || n > MAX_FIXED_TEXT) return "<count " + std::to_string(n) + ">";
    EXPECT_EQ(std::string(buf, GUARD), std::string(GUARD, '#')) << bits_of(value);
    EXPECT_EQ(buf[GUARD + n], '\0') << bits_of(value);
    // With the NUL at index n already checked, an equal strlen shows that no earlier NUL hides
    // inside the counted text.
    EXPECT_EQ(std::strlen(buf + GUARD), static_cast<size_t>(n)) << bits_of(value);
    return std::string(buf + GUARD, static_cast<size_t>(n));
}

TEST(Int32ToDec, WritesCanonicalDecimal) {
    // The values sit on both sides of a new digit and of each group of four digits. 100010001
    // splits into 1, 0001 and 0001, so it goes wrong if the zeros inside a lower group are
    // dropped. The smallest value is spelled as a subtraction because 2147483648 does not fit a
    // 32-bit int.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"},
        {9, "9"},
        {10, "10"},
        {99, "99"},
        {100, "100"},
        {999, "999"},
        {1000, "1000"},
        {9999, "9999"},
        {10000, "10000"},
        {99999999, "99999999"},
        {100000000, "100000000"},
        {100010001, "100010001"},
        {1000000001, "1000000001"},
        {2147483647, "2147483647"},
        {-1, "-1"},
        {-10000, "-10000"},
        {-2147483647 - 1, "-2147483648"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(int_text(int32_to_dec, value), text);
}

TEST(Uint64ToDec, WritesCanonicalDecimal) {
    // 4294967295 and 4294967296 straddle the 32-bit limit, and 42949672960000 is 2^32 times 10000,
    // so its upper part still needs 33 bits after the last four digits are split off. The last
    // value has the full 20 digits.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},
        {9999, "9999"},
        {10000, "10000"},
        {4294967295u, "4294967295"},
        {4294967296u, "4294967296"},
        {42949672960000u, "42949672960000"},
        {100000000000001u, "100000000000001"},
        {10000000000000000u, "10000000000000000"},
        {18446742974197923840u, "18446742974197923840"},
        {18446744073709551615u, "18446744073709551615"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(int_text(uint64_to_dec, value), text);
}

TEST(DateToText, WritesTenCharactersWithoutValidation) {
    // The input is read as the decimal digits yyyymmdd, so 10101 becomes 0001-01-01 and the
    // impossible 20231399 is still written as 2023-13-99. Zero, negative values and anything above
    // eight digits give the all-zero text.
    const std::pair<int32_t, const char*> cases[] = {
        {1, "0000-00-01"},          {19000000, "1900-00-00"},
        {20231231, "2023-12-31"},   {20231399, "2023-13-99"},
        {99999999, "9999-99-99"},   {10101, "0001-01-01"},
        {0, "0000-00-00"},          {100000000, "0000-00-00"},
        {-20231231, "0000-00-00"},  {-2147483647 - 1, "0000-00-00"},
        {2147483647, "0000-00-00"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(int_text(date_to_text, value), text);
}

TEST(TimeToText, WritesEightCharactersWithoutValidation) {
    // The digits are read as hhmmss, so 93000 gains a leading zero and becomes 09:30:00. Values
    // outside 1 to 999999 give 00:00:00.
    const std::pair<int32_t, const char*> cases[] = {
        {1, "00:00:01"},       {93000, "09:30:00"},  {235959, "23:59:59"},
        {999999, "99:99:99"},  {100000, "10:00:00"}, {0, "00:00:00"},
        {1000000, "00:00:00"}, {-1, "00:00:00"},     {-2147483647 - 1, "00:00:00"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(int_text(time_to_text, value), text);
}

// Every value up to a million covers each digit count and every group value in the last
// group; the strides reach the other groups and the widest values.
TEST(IntegerWriters, MatchSnprintf) {
    char ref[32];
    // ASSERT_EQ returns only from the lambda, so the loops below go on to the next value after a
    // mismatch.
    const auto check_int32 = [&](int32_t v) {
        std::snprintf(ref, sizeof ref, "%" PRId32, v);
        ASSERT_EQ(int_text(int32_to_dec, v), ref);
    };
    const auto check_uint64 = [&](uint64_t v) {
        std::snprintf(ref, sizeof ref, "%" PRIu64, v);
        ASSERT_EQ(int_text(uint64_to_dec, v), ref);
    };
    for (int32_t v = -1000000; v <= 1000000; ++v) check_int32(v);
    // The counter has 64 bits because a 32-bit one could never exceed UINT32_MAX and the loop
    // would not end. The cast turns the upper half of the range into negative values.
    for (uint64_t b = 0; b <= UINT32_MAX; b += 10007) check_int32(static_cast<int32_t>(b));
    // The stride steps over both ends of the int32_t range, so they are checked by hand.
    check_int32(INT32_MAX);
    check_int32(INT32_MIN);
    for (uint64_t v = 0; v <= 100000; ++v) check_uint64(v);
    uint64_t x = 1;
    for (int i = 0; i < 200000; ++i) {
        // Unsigned arithmetic wraps modulo 2^64, which gives the same scattered sequence on each
        // run.
        x = x * 6364136223846793005u + 1442695040888963407u;
        check_uint64(x);
        // Shifting by 0 to 63 bits brings in shorter numbers, down to 0 or 1, which the unshifted
        // sequence would hardly ever hit.
        check_uint64(x >> (i % 64));
    }
    // The bound keeps p *= 10 from overflowing. The last power checked is 10^18; the next product,
    // 10^19, still fits and ends the loop.
    for (uint64_t p = 1; p <= UINT64_MAX / 10; p *= 10) {
        check_uint64(p - 1);
        check_uint64(p);
        check_uint64(p + 1);
    }
    check_uint64(UINT64_MAX);
}

TEST(CalendarWriters, MatchSnprintf) {
    char ref[32];
    // 97 shares no factor with 100, so the last two digits run through all their values. The sweep
    // starts at 1 because zero has its own fixed text.
    for (int32_t v = 1; v <= 99999999; v += 97) {
        std::snprintf(ref, sizeof ref, "%04d-%02d-%02d", v / 10000, v / 100 % 100, v % 100);
        ASSERT_EQ(int_text(date_to_text, v), ref);
    }
    for (int32_t v = 1; v <= 999999; ++v) {
        std::snprintf(ref, sizeof ref, "%02d:%02d:%02d", v / 10000, v / 100 % 100, v % 100);
        ASSERT_EQ(int_text(time_to_text, v), ref);
    }
}

TEST(FloatToDecFixed, WritesFiveDecimals) {
    // The sign survives even when all digits are zero. 5.0e-06f is stored slightly below five
    // millionths and so rounds down, while 123456.789f is stored as 123456.7890625, which explains
    // the final 06.
    const std::pair<uint32_t, const char*> cases[] = {
        {0x00000000, "0.00000"},
        {0x80000000, "-0.00000"},
        {0x00000001, "0.00000"},  // smallest subnormal
        {0x80000001, "-0.00000"},
        {0x2D7FFFFF, "0.00000"},  // largest with the fixed text
        {0x2D800000, "0.00000"},  // 2^-36, the smallest converted
        {bits_of(5.0e-06f), "0.00000"},
        {bits_of(6.0e-06f), "0.00001"},
        {bits_of(1.0e-05f), "0.00001"},
        {bits_of(-0.000001f), "-0.00000"},
        {bits_of(0.1f), "0.10000"},
        {bits_of(0.5f), "0.50000"},
        {0x3EFFFFFF, "0.50000"},  // largest below 0.5
        {bits_of(1.25f), "1.25000"},
        {bits_of(12.345675f), "12.34568"},
        {bits_of(123456.789f), "123456.78906"},
        {bits_of(-123456.789f), "-123456.78906"},
        {bits_of(8388607.5f), "8388607.50000"},  // e = 22, one fraction bit
        {bits_of(8388608.0f), "8388608.00000"},  // e = 23, no fraction bits
        {bits_of(16777216.0f), "16777216.00000"},
        {0x5F7FFFFF, "18446742974197923840.00000"},  // largest below 2^64
        {0xDF7FFFFF, "-18446742974197923840.00000"},
    };
    for (const auto& [bits, text] : cases) {
        EXPECT_EQ(float_text(float_to_dec_fixed, float_of(bits)), text) << std::hex << bits;
    }
}

TEST(FloatToDecFixed, RoundsHalfToEvenAndCarries) {
    // The first six values are exact ties at the sixth decimal. 0.015625 keeps its even 2 and
    // gives 0.01562, while 0.046875 has an odd 7 before the 5 and goes up to 0.04688.
    const std::pair<float, const char*> cases[] = {
        {0.015625f, "0.01562"},    {0.046875f, "0.04688"},         {0.078125f, "0.07812"},
        {2.015625f, "2.01562"},    {99999.015625f, "99999.01562"}, {-0.046875f, "-0.04688"},
        {1.099995f, "1.10000"},   // carry out of four decimals into the first
        {0.9999996f, "1.00000"},  // carry into an integer part of zero
        {9.999995f, "10.00000"},  // carry through the point into a new digit
        {-9.999995f, "-10.00000"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(float_text(float_to_dec_fixed, value), text) << value;
    }
}

// 2^64 and above, infinities and NaNs: sign bit, then the largest unsigned 32-bit value.
TEST(FloatWriters, WriteTheCapForHugeValuesAndNaNs) {
    // 0x5F800000 is exactly 2^64, one step above the largest value that is converted. The text
    // therefore drops from 18446742974197923840 to 4294967295 at that step and does not grow with
    // the value there.
    const std::pair<uint32_t, const char*> cases[] = {
        {0x5F800000, ""}, {0x7F7FFFFF, ""},  {0x7F800000, ""},  {0x7FC00000, ""},
        {0x7F800001, ""}, {0xFF800000, "-"}, {0xFFC00000, "-"}, {0xDF800000, "-"},
    };
    for (const auto& [bits, sign] : cases) {
        const std::string s = sign;
        EXPECT_EQ(float_text(float_to_dec_fixed, float_of(bits)), s + "4294967295.00000")
            << std::hex << bits;
        EXPECT_EQ(float_text(float_to_dec_whole, float_of(bits)), s + "4294967295")
            << std::hex << bits;
    }
}

TEST(FloatToDecWhole, RoundsHalfToEven) {
    // Ties go to the even neighbour: 0.5 gives 0, 1.5 and 2.5 both give 2, and 3.5 gives 4. 9999.5
    // rounds up because 9999 is odd, and the carry adds a digit.
    const std::pair<uint32_t, const char*> cases[] = {
        {0x00000000, "0"},
        {0x80000000, "-0"},
        {0x00000001, "0"},
        {0x80000001, "-0"},
        {bits_of(-0.3f), "-0"},
        {0x3EFFFFFF, "0"},  // largest below 0.5
        {bits_of(0.5f), "0"},
        {bits_of(-0.5f), "-0"},
        {bits_of(0.75f), "1"},
        {0x3F7FFFFF, "1"},  // largest below 1
        {bits_of(1.0f), "1"},
        {bits_of(1.5f), "2"},
        {bits_of(2.5f), "2"},
        {bits_of(3.5f), "4"},
        {bits_of(-1.5f), "-2"},
        {bits_of(-2.5f), "-2"},
        {bits_of(123456.789f), "123457"},
        {bits_of(8388606.5f), "8388606"},
        {bits_of(8388607.5f), "8388608"},
        {bits_of(9999.5f), "10000"},
        {bits_of(16777216.0f), "16777216"},
        {0x5F7FFFFF, "18446742974197923840"},
        {0xDF7FFFFF, "-18446742974197923840"},
    };
    for (const auto& [bits, text] : cases) {
        EXPECT_EQ(float_text(float_to_dec_whole, float_of(bits)), text) << std::hex << bits;
    }
}

// The exact text of a bit pattern. glibc's printf converts exactly and rounds ties to even;
// the classes with a fixed text follow their own rule.
int reference_text(char* ref, size_t size, uint32_t bits, bool fixed) {
    const uint32_t biased = (bits >> 23) & 0xFF;
    const char* sign = (bits >> 31) != 0 ? "-" : "";
    // A biased exponent of 191 means 2^(191-127) = 2^64 or more, infinities and NaNs included.
    // They are taken out first because printf would write them out in full or as inf and nan.
    if (biased >= 191)
        return std::snprintf(ref, size, "%s4294967295%s", sign, fixed ? ".00000" : "");
    if (fixed && biased <= 90) return std::snprintf(ref, size, "%s0.00000", sign);
    // Exponents up to 125 cover everything below 0.5, which rounds to zero. 0.5 itself has
    // exponent 126 and is left to printf as a tie.
    if (!fixed && biased <= 125) return std::snprintf(ref, size, "%s0", sign);
    // Widening a float to double is exact, so printf rounds the float's own value and no second
    // rounding creeps in.
    const double v = float_of(bits);
    return fixed ? std::snprintf(ref, size, "%.5f", v) : std::snprintf(ref, size, "%.0f", v);
}

// checked counts writer calls, two for each pattern. first_bad means something only while
// mismatches is not zero, since pattern 0 is also its starting value.
struct SweepResult {
    uint64_t checked = 0;
    uint64_t mismatches = 0;
    uint32_t first_bad = 0;
};

// Compares both writers with the reference on one pattern, including the bytes around the
// text; no gtest calls, so workers can run it in parallel.
void check_pattern(uint32_t bits, SweepResult& r) {
    for (const bool fixed : {true, false}) {
        char ref[64];
        char buf[GUARD + 40];
        const int len = reference_text(ref, sizeof ref, bits, fixed);
        buf[GUARD - 1] = '#';
        // This is where the NUL must land. Setting it to '#' first keeps a zero left on the stack
        // from passing as the terminator.
        buf[GUARD + len] = '#';
        const int32_t n =
            (fixed ? float_to_dec_fixed : float_to_dec_whole)(buf + GUARD, float_of(bits));
        // n == len is tested first, so a wrong count ends the expression before it is used as an
        // index.
        const bool ok = n == len && buf[GUARD - 1] == '#' && buf[GUARD + n] == '\0' &&
                        std::memcmp(buf + GUARD, ref, static_cast<size_t>(len)) == 0;
        // The counter moves only on a failure, and its old value is zero just once, so first_bad
        // keeps the earliest failing pattern of this result.
        if (!ok && r.mismatches++ == 0) r.first_bad = bits;
        ++r.checked;
    }
}

// The number of checks is compared as well, so a sweep that skipped patterns cannot pass. Both
// writers are replayed because first_bad does not say which of them failed.
void expect_clean(const SweepResult& r, uint64_t expected_checks) {
    EXPECT_EQ(r.checked, expected_checks);
    EXPECT_EQ(r.mismatches, 0u) << "first mismatch at bit pattern 0x" << std::hex << r.first_bad;
    if (r.mismatches != 0) {
        const float v = float_of(r.first_bad);
        char ref[64];
        reference_text(ref, sizeof ref, r.first_bad, true);
        EXPECT_EQ(float_text(float_to_dec_fixed, v), ref);
        reference_text(ref, sizeof ref, r.first_bad, false);
        EXPECT_EQ(float_text(float_to_dec_whole, v), ref);
    }
}

// Every 10007th pattern and its two neighbours; the stride is prime, so the low fraction
// bits and the exponents are all reached.
TEST(FloatWriters, MatchExactReferenceOnAStride) {
    SweepResult r;
    uint64_t patterns = 0;
    for (uint64_t b = 1; b < UINT32_MAX; b += 10007) {
        // The triples are 0, 1, 2, then 10007, 10008, 10009 and so on. As b stays below
        // UINT32_MAX, b + 1 still fits the cast.
        for (uint64_t nb = b - 1; nb <= b + 1; ++nb) check_pattern(static_cast<uint32_t>(nb), r);
        patterns += 3;
    }
    expect_clean(r, 2 * patterns);
}

#if KELP_EXHAUSTIVE
TEST(FloatWriters, MatchExactReferenceOnAllPatterns) {
    constexpr uint64_t CHUNK = uint64_t{1} << 20;
    constexpr uint64_t TOTAL = uint64_t{1} << 32;
    std::atomic<uint64_t> next{0};
    // hardware_concurrency may return 0 when the number is unknown, and at least one worker is
    // needed.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    // Sized before any thread starts, so no element moves, and each worker writes only its own
    // slot without a lock.
    std::vector<SweepResult> results(workers);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            // Each fetch_add claims one of 4096 chunks for a single worker. Every worker
            // overshoots TOTAL once before it stops, which a 64-bit counter takes without
            // wrapping.
            for (uint64_t start; (start = next.fetch_add(CHUNK)) < TOTAL;) {
                for (uint64_t b = start; b < start + CHUNK; ++b) {
                    check_pattern(static_cast<uint32_t>(b), results[w]);
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    SweepResult all;
    for (const auto& r : results) {
        // This must come before the sum below, which would make all.mismatches non-zero. The
        // pattern kept is from the first failing worker by index, not necessarily the lowest one.
        if (r.mismatches != 0 && all.mismatches == 0) all.first_bad = r.first_bad;
        all.checked += r.checked;
        all.mismatches += r.mismatches;
    }
    expect_clean(all, 2 * TOTAL);
}
#endif

}  // namespace
