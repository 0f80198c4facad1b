// The column decoder and the directory read the Python module runs: rounding as the whole
// number writer rounds, the renderer's field rules, calendar conversion, and reads on
// several threads at once (run under ThreadSanitizer too).
#include "python/series_read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ms_file/data_file_decoder.h"
#include "ms_file/data_file_reader.h"
#include "number_text/float_text.h"
#include "number_text/float_whole.h"
#include "python/datetime_ns.h"
#include "support/fixture_dir.h"
#include "support/fixture_writer.h"

namespace {

using fx::Security;

// Copies the bit pattern instead of converting the number, so a sweep over integers can reach
// every kind of float, including NaN, infinities and subnormals. memcpy does this without breaking
// the aliasing rules.
float float_of(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The int64 agrees with the writer's text wherever it is given; it is refused exactly where
// the text is the fixed cap or a magnitude of 2^63 and above.
TEST(FloatToWholeInt64, AgreesWithTheWholeNumberText) {
    // The counter is 64 bits wide because a uint32_t would wrap before passing UINT32_MAX and the
    // loop would not end. The odd step varies the low mantissa bits as well as sign and exponent,
    // over roughly 429,000 patterns.
    for (uint64_t b = 0; b <= UINT32_MAX; b += 10007) {
        const float value = float_of(static_cast<uint32_t>(b));
        char text[MAX_WHOLE_TEXT + 1];
        const int32_t n = float_to_dec_whole(text, value);
        const std::string shown(text, text + n);
        const std::string digits = shown[0] == '-' ? shown.substr(1) : shown;
        int64_t whole = -1;
        if (float_to_whole_int64(value, &whole)) {
            // Magnitudes are compared apart from the sign because text can carry a minus on zero,
            // while an int64 zero has none. The next check therefore expects a negative integer
            // only when the result is not zero.
            EXPECT_EQ(std::to_string(whole < 0 ? -whole : whole), digits) << b;
            EXPECT_EQ(whole < 0, shown[0] == '-' && whole != 0) << b;
        } else {
            // 4294967295 needs 32 significant bits, so no float holds it and this text cannot be
            // an ordinary rounded value. For NaN the magnitude comparison is false, so a refused
            // NaN passes only through the cap text.
            EXPECT_TRUE(digits == "4294967295" || std::fabs(value) >= 0x1p63f) << b << shown;
        }
    }
    // Ties go to the even neighbour: 1.5 and 2.5 both give 2, and 0.5 gives 0. The literal
    // 16777217 is 2^24 + 1, which a float cannot hold, so it is already 16777216 before the call.
    const std::pair<float, int64_t> cases[] = {{0.5f, 0},
                                               {1.5f, 2},
                                               {2.5f, 2},
                                               {-0.5f, 0},
                                               {-1.5f, -2},
                                               {-0.0f, 0},
                                               {0x1p62f, 1LL << 62},
                                               {16777217.0f, 16777216}};
    for (const auto& [in, out] : cases) {
        int64_t whole = -1;
        EXPECT_TRUE(float_to_whole_int64(in, &whole)) << in;
        EXPECT_EQ(whole, out) << in;
    }
    int64_t whole = 0;
    EXPECT_FALSE(float_to_whole_int64(0x1p63f, &whole));
    EXPECT_FALSE(float_to_whole_int64(-0x1p64f, &whole));
}

TEST(DateToNs, GivesNatForNoCalendarDayAndOutsideTheRange) {
    // An int64 of nanoseconds reaches about 9223372036.85 seconds either side of 1970. Midnight on
    // 2262-04-11 is 9223286400 seconds and fits; the next midnight, 9223372800, does not. 2000 is
    // a leap year but 1900 is not, hence the two different results for 29 February.
    const std::pair<int32_t, int64_t> cases[] = {{19700101, 0},
                                                 {19700102, 86400000000000},
                                                 {20000229, 951782400000000000},
                                                 {19691231, -86400000000000},
                                                 {16770921, NAT},  // before 1677-09-21 00:12:43
                                                 {16770922, -9223286400000000000},
                                                 {22620411, 9223286400000000000},
                                                 {22620412, NAT},
                                                 {19000229, NAT},
                                                 {20241301, NAT},
                                                 {20240100, NAT},
                                                 {19000000, NAT},
                                                 {0, NAT},
                                                 {-20240101, NAT}};
    for (const auto& [date, ns] : cases) EXPECT_EQ(date_to_ns(date, 0), ns) << date;
    // The second argument counts seconds into the day: 9223286400 + 85636 = 9223372036, the last
    // whole second that fits. One more second overflows and must give NAT.
    EXPECT_EQ(date_to_ns(22620411, 85636), 9223372036000000000);
    EXPECT_EQ(date_to_ns(22620411, 85637), NAT);
    EXPECT_EQ(time_to_ns(235959), 86399000000000);
    // Times are packed as HHMMSS, and each part is checked separately: hour 24, minute 60
    // (126000), second 60 (1060), second 99, and a negative value.
    for (int32_t t : {240000, 126000, 1060, 99, -1}) EXPECT_EQ(time_to_ns(t), NAT) << t;
}

// Fields the file lacks come out as the renderer shows them; the threshold skips as it does.
TEST(DecodeRecords, KeepsTheRenderersFieldRules) {
    // Daily, five fields: date, high, low, close, volume.
    const fx::Bytes image = fx::price_image(
        0x1F, {{20240102, 2, 1, 1.5, 10.5}, {20231229, 3, 2, 2.5, 11.5}, {20240103, 4, 3, 3.5, 0}});
    const DataFileReader reader(image.data(), static_cast<int32_t>(image.size()), 0x1F);
    ASSERT_EQ(reader.countRecords(), 3);
    // The older record sits between two newer ones, so the threshold has to be tested on each
    // record; skipping only a leading run would count three.
    EXPECT_EQ(count_records_from(reader, 20240101), 2);
    int32_t date[3], time[3];
    float number[PRICE_NUMBER_COUNT][3];
    PriceColumns columns;
    columns.date = date;
    columns.time = time;
    // The columns point into the caller's arrays, and each one needs room for as many records as
    // the limit passed to decode_records, here 3.
    for (int j = 0; j < PRICE_NUMBER_COUNT; ++j) columns.number[j] = number[j];
    // Kept records are packed without gaps: 20240103 is third in the file but lands in slot 1.
    ASSERT_EQ(decode_records(reader, 20240101, columns, 3), 2);
    EXPECT_EQ(date[0], 20240102);
    EXPECT_EQ(date[1], 20240103);
    EXPECT_EQ(time[1], 0);
    // An absent field is negative zero, which compares equal to 0.0f, so only the sign bit
    // separates it from a zero stored in the file.
    EXPECT_TRUE(number[0][0] == 0.0f && std::signbit(number[0][0]));  // open: absent
    EXPECT_TRUE(number[5][1] == 0.0f && std::signbit(number[5][1]));  // openint: absent
    EXPECT_EQ(number[1][1], 4.0f);
    EXPECT_EQ(number[4][0], 10.5f);
    EXPECT_TRUE(number[4][1] == 0.0f && !std::signbit(number[4][1]));  // a stored zero
    // All three records pass a threshold of 0, so here the limit of 1 decides the count.
    EXPECT_EQ(decode_records(reader, 0, columns, 1), 1);
}

// Four directories of different shapes, each read with its own options.
struct Job {
    SeriesRequest request;
    std::vector<double> close;
    std::vector<int64_t> datetime;
    std::vector<int64_t> volume;
    std::vector<std::string> warnings;
    std::string error;
};

// Copies the columns into vectors that can be compared with ==. All earlier output is cleared or
// overwritten first, even on failure, so a reused Job cannot show results from a previous run.
void run(Job& job) {
    SeriesColumns result;
    ErrorText error;
    job.warnings.clear();
    const bool ok = read_series(job.request, result, job.warnings, error);
    job.error = ok ? "" : error.text();
    job.close.clear();
    job.datetime.clear();
    job.volume.clear();
    if (!ok) return;
    for (int64_t i = 0; i < result.rows; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (result.number[3]) job.close.push_back(result.number[3][k]);
        if (result.datetime) job.datetime.push_back(result.datetime[k]);
        // A null column leaves its vector empty, while a missing volume inside a present column
        // becomes -1.
        if (result.whole[0]) job.volume.push_back(result.missing[0][k] ? -1 : result.whole[0][k]);
    }
}

TEST(ReadSeries, ThreadsGiveTheSingleThreadedResults) {
    FixtureDir daily, intraday, extra, damaged;
    const std::vector<Security> d = {{1, "D1", "Daily one", 'D', 7},
                                     {2, "D2", "Daily two", 'D', 5}};
    daily.write("MASTER", fx::master_image(d));
    // Mask 0x7F adds open before high and open interest after volume to the five fields of 0x1F;
    // 0xFF below also puts the time after the date.
    daily.write("F1.DAT", fx::price_image(0x7F, {{20240102, 1, 2, 0.5, 1.5, 10.5, 3},
                                                 {20240103, 1, 2, 0.5, 1.75, 11.5, 4}}));
    daily.write("F2.DAT", fx::price_image(0x1F, {{20240104, 2, 1, 1.25, 2.5}}));
    const std::vector<Security> i = {{1, "I1", "Intraday", 'I', 8}};
    intraday.write("MASTER", fx::master_image(i));
    intraday.write("F1.DAT", fx::price_image(0xFF, {{20240102, 93015, 1, 2, 0.5, 1.5, 100, 0},
                                                    {20240102, 93115, 1, 2, 0.5, 2.5, 200, 0}}));
    Security x{300, "X300", "Extra", 'D', 5};
    x.bitset = 0x1F;
    extra.write("XMASTER", fx::xmaster_image({x}));
    extra.write("F300.MWD", fx::price_image(0x1F, {{20240105, 3, 2, 2.5, 1e30}}));
    damaged.write("MASTER", fx::master_image(d));
    // Four bytes stand in for a price file, to provoke the warning expected below.
    damaged.write("F2.DAT", fx::Bytes{0, 0, 9, 0});

    std::vector<Job> jobs(4);
    jobs[0].request.path = daily.path();
    jobs[0].request.date_from = "2024-01-03";
    jobs[1].request.path = intraday.path();
    jobs[1].request.datetime = true;
    jobs[1].request.columns = "close,volume";
    jobs[2].request.path = extra.path();
    jobs[2].request.float_volume = true;
    jobs[3].request.path = damaged.path();
    jobs[3].request.fdat = 2;
    for (Job& job : jobs) run(job);
    // The start date drops the 2024-01-02 bar, leaving one row from each file, F1 before F2. Their
    // volumes 11.5 and 2.5 are ties and round to the even 12 and 2.
    EXPECT_EQ(jobs[0].close, (std::vector<double>{1.75, 1.25}));
    EXPECT_EQ(jobs[0].volume, (std::vector<int64_t>{12, 2}));
    // 2024-01-02 09:30:15 is 1704153600 + 34215 seconds; the second bar is 60 seconds later.
    EXPECT_EQ(jobs[1].datetime, (std::vector<int64_t>{1704187815000000000, 1704187875000000000}));
    EXPECT_EQ(jobs[2].volume, std::vector<int64_t>{});
    EXPECT_EQ(jobs[3].warnings, std::vector<std::string>{"fdat file unusable: F2.DAT"});

    for (int round = 0; round < 20; ++round) {
        std::vector<Job> copies = jobs;
        std::vector<std::thread> threads;
        // Each thread works on its own element of copies, which is not resized while they run, so
        // the captured reference stays valid.
        for (Job& job : copies) threads.emplace_back([&job] { run(job); });
        // Joining must come before the comparisons, which read what the threads wrote, and before
        // the vector is destroyed, since destroying a joinable std::thread ends the program.
        for (std::thread& t : threads) t.join();
        for (size_t k = 0; k < jobs.size(); ++k) {
            EXPECT_EQ(copies[k].close, jobs[k].close) << k;
            EXPECT_EQ(copies[k].datetime, jobs[k].datetime) << k;
            EXPECT_EQ(copies[k].volume, jobs[k].volume) << k;
            EXPECT_EQ(copies[k].warnings, jobs[k].warnings) << k;
            EXPECT_EQ(copies[k].error, jobs[k].error) << k;
        }
    }
}

}  // namespace
