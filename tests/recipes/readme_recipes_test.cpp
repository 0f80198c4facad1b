// The loading recipes of README.md, taken from it as they stand, run on kelp's output of a
// directory whose names hold Windows-1252 bytes and whose securities lack some fields.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixture_dir.h"
#include "support/fixture_writer.h"
#include "support/run_kelp.h"

namespace {

struct Shell {
    int status;  // exit status, or -1 when the shell did not end normally
    std::string out;
    std::string err;
};

// Runs command through /bin/sh in dir, input on its standard input; its output is UTF-8.
Shell run_in(const FixtureDir& dir, const std::string& command, const std::string& input = "") {
    dir.write("stdin.txt", input);
    const std::string line = "cd '" + dir.path() + "' && PYTHONIOENCODING=utf-8 " + command +
                             " <stdin.txt >stdout.txt 2>stderr.txt";
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read("stdout.txt"),
            dir.read("stderr.txt")};
}

// The fenced block of README.md that starts with opening and then first_line, without its
// fences; empty when there is none.
std::string readme_block(const std::string& opening, const std::string& first_line) {
    const std::string readme = read_file(KELP_SOURCE_DIR "/README.md");
    const std::string start = "\n" + opening + "\n" + first_line + "\n";
    const size_t begin = readme.find(start);
    if (begin == std::string::npos) return "";
    const size_t text = begin + opening.size() + 2;
    const size_t end = readme.find("\n```\n", text);
    if (end == std::string::npos) return "";
    return readme.substr(text, end + 1 - text);
}

// The statements of a shell session shown as "sqlite3 prices.db" and then lines behind the
// prompts "sqlite> " and "   ...> " (both 8 characters); empty when a line has neither.
std::string sqlite_statements(const std::string& session) {
    const std::string command = "sqlite3 prices.db\n";
    if (session.compare(0, command.size(), command) != 0) return "";
    std::string statements;
    for (size_t p = command.size(); p < session.size();) {
        const size_t eol = session.find('\n', p);
        const std::string line = session.substr(p, eol - p);
        p = eol + 1;
        const std::string prompt = line.substr(0, 8);
        if (prompt != "sqlite> " && prompt != "   ...> ") return "";
        statements += line.substr(8) + "\n";
    }
    return statements;
}

fx::Security daily(int file_number, const char* symbol, const char* name, int fields) {
    fx::Security s;
    s.file_number = file_number;
    s.symbol = symbol;
    s.name = name;
    s.fields = fields;
    return s;
}

bool has_python_module(const FixtureDir& dir, const char* module) {
    return run_in(dir, std::string(KELP_PYTHON3) + " -c 'import " + module + "'").status == 0;
}

class ReadmeRecipes : public ::testing::Test {
protected:
    // UTIL (F1) has all seven fields, one row of them real zeros. CAFE (F2) has four: no
    // open, volume or open interest. EURO (F256, in XMASTER) has seven. The names hold the
    // Windows-1252 bytes of à, é, è and € (80, undefined in Latin-1).
    void SetUp() override {
        data.write("MASTER", fx::master_image({daily(1, "UTIL", "Utilit\xe0 Srl", 7),
                                               daily(2, "CAFE", "Caf\xe9 Cr\xe8me", 4)}));
        data.write("XMASTER", fx::xmaster_image({daily(256, "EURO", "Fonds \x80 Europe", 7)}));
        data.write("F1.DAT", fx::price_image(0x7F, {{20240102, 10.0, 10.5, 9.5, 10.25, 1200, 0},
                                                    {20240103, 0.0, 11.0, 9.0, 10.75, 0, 0},
                                                    {20240104, 11.0, 12.0, 10.5, 11.5, 1500, 0}}));
        data.write("F2.DAT", fx::price_image(
                                 0x0F, {{20240102, 5.5, 5.0, 5.25}, {20240103, 6.0, 5.25, 5.75}}));
        data.write("F256.MWD", fx::price_image(0x7F, {{20240102, 20.0, 21.0, 19.5, 20.5, 300, 0}}));

        // The README's command for the file the recipes read.
        const RunResult r =
            run_kelp({"-f", "+long_name", "-o", work.file("prices.tsv"), data.path()});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.err, "");
        // What the recipes must cope with: raw bytes and fields written as -0.
        const std::string tsv = work.read("prices.tsv");
        ASSERT_NE(tsv.find("CAFE\tCaf\xe9 Cr\xe8me\t2024-01-02\t00:00:00\t-0.00000\t5.50000\t"
                           "5.00000\t5.25000\t-0\t-0\n"),
                  std::string::npos)
            << tsv;
    }

    // The recipe's text with checks of its own after it, run by Debian's python3.
    Shell run_python(const std::string& recipe, const std::string& checks = "") {
        work.write("recipe.py", recipe + checks);
        return run_in(work, std::string(KELP_PYTHON3) + " recipe.py");
    }

    FixtureDir data;
    FixtureDir work;
};

TEST_F(ReadmeRecipes, PythonCsvDecodesNamesAndLeavesMissingFieldsOut) {
    if (std::string(KELP_PYTHON3).empty()) GTEST_SKIP() << "no python3 found";
    const std::string recipe = readme_block("```python", "import csv");
    ASSERT_NE(recipe, "") << "README.md has no block starting ```python and import csv";
    const Shell r = run_python(recipe);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "UTIL Utilit\xc3\xa0 Srl 2024-01-02 10.0\n"
              "UTIL Utilit\xc3\xa0 Srl 2024-01-03 0.0\n"
              "UTIL Utilit\xc3\xa0 Srl 2024-01-04 11.0\n"
              "CAFE Caf\xc3\xa9 Cr\xc3\xa8me 2024-01-02 None\n"
              "CAFE Caf\xc3\xa9 Cr\xc3\xa8me 2024-01-03 None\n"
              "EURO Fonds \xe2\x82\xac Europe 2024-01-02 20.0\n");
}

TEST_F(ReadmeRecipes, PandasDecodesNamesAndReadsMissingFieldsAsNaN) {
    if (std::string(KELP_PYTHON3).empty()) GTEST_SKIP() << "no python3 found";
    if (!has_python_module(work, "pandas")) GTEST_SKIP() << "no pandas (python3-pandas)";
    const std::string recipe = readme_block("```python", "import pandas as pd");
    ASSERT_NE(recipe, "") << "README.md has no block starting ```python and import pandas";
    // A real zero stays 0, a missing field is NaN and drops out of the mean.
    const Shell r = run_python(recipe, R"(
print(df.dtypes["date"], df.dtypes["open"], df.dtypes["volume"], df.dtypes["openint"])
for symbol, g in df.groupby("symbol", sort=False):
    print(symbol, g["long_name"].iloc[0], g["open"].tolist(), g["open"].mean(),
          g["volume"].tolist(), g["openint"].isna().sum())
print(df["open"].mean(), df["close"].isna().sum())
)");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "datetime64[ns] float64 float64 float64\n"
              "UTIL Utilit\xc3\xa0 Srl [10.0, 0.0, 11.0] 7.0 [1200.0, 0.0, 1500.0] 0\n"
              "CAFE Caf\xc3\xa9 Cr\xc3\xa8me [nan, nan] nan [nan, nan] 2\n"
              "EURO Fonds \xe2\x82\xac Europe [20.0] 20.0 [300.0] 0\n"
              "10.25 0\n");
}

TEST_F(ReadmeRecipes, SqliteStoresUtf8NamesAndNullForMissingFields) {
    if (std::string(KELP_SQLITE3).empty()) GTEST_SKIP() << "no sqlite3 found";
    const std::string statements = sqlite_statements(readme_block("```", "sqlite3 prices.db"));
    ASSERT_NE(statements, "") << "README.md has no sqlite3 session of prompts";
    // The README's query, then the stored values: NULL only where a field is missing, UTF-8
    // names, numbers typed as the table says.
    const Shell r = run_in(work, std::string(KELP_SQLITE3) + " prices.db", statements + R"(
SELECT count(*), count(open), count(volume), count(openint), avg(open) FROM prices;
SELECT open, volume, typeof(open), typeof(volume) FROM prices WHERE date = '2024-01-03'
    ORDER BY rowid;
SELECT hex(long_name) FROM prices GROUP BY symbol ORDER BY symbol;
SELECT count(*) FROM sqlite_schema WHERE name = 'raw';
)");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "CAFE\tCaf\xc3\xa9 Cr\xc3\xa8me\t5.75\t\n"
              "EURO\tFonds \xe2\x82\xac Europe\t20.5\t20.0\n"
              "UTIL\tUtilit\xc3\xa0 Srl\t11.5\t7.0\n"
              "6\t4\t4\t4\t10.25\n"
              "0.0\t0\treal\tinteger\n"
              "\t\tnull\tnull\n"
              "436166C3A9204372C3A86D65\n"
              "466F6E647320E282AC204575726F7065\n"
              "5574696C6974C3A02053726C\n"
              "0\n");
}

}  // namespace
