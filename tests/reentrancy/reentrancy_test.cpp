// Two complete conversions at once in one process, each with its own settings and output
// file, must each give what the program gives for the same options. Built with
// -DKELP_SANITIZE=thread in CI, so a shared setting or buffer shows as a data race.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "entry/run_conversion.h"
#include "options/command_line.h"
#include "support/fixture_dir.h"
#include "support/fixture_writer.h"
#include "support/run_kelp.h"

namespace {

using Args = std::vector<std::string>;

fx::Security security(int file_number, const char* symbol, char period, int fields) {
    fx::Security s;
    s.file_number = file_number;
    s.symbol = symbol;
    s.name = symbol;
    s.long_name = std::string(symbol) + " long name";
    s.period = period;
    s.fields = fields;
    s.from_date = 20200102;
    s.to_date = 20221230;
    return s;
}

// Enough rows that the two runs overlap: three securities of 3,000 records each.
void write_directory(const FixtureDir& dir) {
    // The field counts differ, and 'I' adds a time column, so the three price files have records
    // of different lengths.
    const std::vector<fx::Security> securities = {
        security(1, "AAA", 'D', 7), security(2, "BBB", 'D', 5), security(3, "CCC", 'I', 8)};
    dir.write("MASTER", fx::master_image(securities));
    dir.write("EMASTER", fx::emaster_image(securities));
    for (const fx::Security& s : securities) {
        std::vector<fx::Row> rows;
        for (int i = 0; i < 3000; ++i) {
            // 28 days a month keep every date valid, and 336 rows fill a year: i = 2999 gives year
            // 8, month 12, day 4, so 20281204.
            const double date = 20200101 + (i / 28) % 12 * 100 + i % 28 + 10000 * (i / 336);
            const double price = 10 + 0.25 * (i % 97);
            fx::Row row = {date};
            if (s.period == 'I') row.push_back(93000 + i % 60);
            // Starts after the date, and after the time if there is one, so each row ends up with
            // exactly s.fields values, as price_image demands.
            for (int f = static_cast<int>(row.size()); f < s.fields; ++f) {
                row.push_back(f >= 5 ? 100.0 * (i % 41) + 0.5 : price + f);
            }
            rows.push_back(row);
        }
        dir.write("F" + std::to_string(s.file_number) + ".DAT",
                  fx::price_image(fx::master_bitset(s.period, s.fields), rows));
    }
}

// One conversion with its own parsed options; the parse itself is not re-entrant (getopt).
struct Conversion {
    // Kept without -o and the directory, so that the same words can drive the reference run.
    Args args;
    std::string output;
    CommandLineOptions options{};
    // Written by the run's own thread and read only after the join, so it needs no lock.
    int status = -1;
};

TEST(Reentrancy, TwoConversionsAtOnceKeepTheirOwnSettings) {
    FixtureDir data;
    write_directory(data);
    FixtureDir out;
    const Args first = {"-F", ",", "-f", "symbol,date,close,volume", "--date-from=2021-01-01"};
    const Args second = {"-f", "all", "--float-volume", "-n"};
    const Args listing = {"-s", "-F", ";", "-f", "symbol,long_name,file_number"};

    // Filled completely before any thread starts: the threads hold references to the elements,
    // which a growing vector would move.
    std::vector<Conversion> runs;
    for (const Args* args : {&first, &second, &listing}) {
        Conversion run;
        run.args = *args;
        run.output = out.file("run" + std::to_string(runs.size()));
        runs.push_back(run);
    }
    // Parsed one after another on this thread, because getopt keeps global state.
    for (Conversion& run : runs) {
        Args words = {"kelp", "-o", run.output};
        words.insert(words.end(), run.args.begin(), run.args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(&w[0]);
        // argv ends in a null pointer as in main; the count passed on leaves it out.
        argv.push_back(nullptr);
        ASSERT_EQ(parse_command_line(static_cast<int>(words.size()), argv.data(), &run.options), 0);
    }

    // Every round reuses the same options and output files, so a conversion that changed its
    // options would show up in a later round.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> threads;
        for (Conversion& run : runs) {
            threads.emplace_back(
                [&run, &data] { run.status = run_conversion(run.options, data.path().c_str()); });
        }
        // All threads must end before the statuses and output files are read.
        for (std::thread& t : threads) t.join();
        for (const Conversion& run : runs) {
            // The reference run has no -o, so its result arrives on standard output and is
            // compared with the file.
            Args args = run.args;
            args.push_back(data.path());
            const RunResult expected = run_kelp(args);
            ASSERT_EQ(expected.status, 0) << expected.err;
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(read_file(run.output), expected.out) << run.args[0] << " round " << round;
        }
    }
    // Only after the last round, since each round reads the parsed options.
    for (Conversion& run : runs) release_command_line(&run.options);
}

}  // namespace
