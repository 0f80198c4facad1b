/*
 * Writes the help, usage and version texts to standard output. The option list is a table whose
 * lines are printed in order, each padded to a common description column and flagged for the short
 * help or the full one only. The epilogue, usage and version are separate fixed texts. Nothing
 * ties these texts to each other or to the parser's option table, so a changed option has to be
 * edited in each place.
 */
#include "options/help_text.h"

#include <cstdio>
#include <cstring>

#include "kelp_version.h"

namespace {

constexpr const char* PACKAGE = "kelp";

// Descriptions start at this column; their further lines two columns further in.
constexpr size_t OPTION_WIDTH = 31;
// Has to be two spaces longer than OPTION_WIDTH, so the two change together.
constexpr const char* CONTINUATION = "                                 ";

// A heading has no description; it may start with "\n" for the empty line before it.
struct HelpLine {
    const char* option;
    // Description lines from the first on; entries not given are null, and the first null ends the
    // text.
    const char* text[3];
    // False for lines that appear only when print_help is called with full set.
    bool in_help;
};

void print_help_line(const HelpLine& line) {
    std::fputs(line.option, stdout);
    if (line.text[0] != nullptr) {
        // "  -o, --output=FILE" has 19 characters and gets 12 spaces. An option text of 31
        // characters or more would get none and run into its description, so longer ones need a
        // larger OPTION_WIDTH.
        for (size_t n = std::strlen(line.option); n < OPTION_WIDTH; ++n) std::putchar(' ');
        std::fputs(line.text[0], stdout);
        // The bound on k matters for --exclude-older-than, whose three lines fill the array and
        // leave no null to stop at.
        for (int k = 1; k < 3 && line.text[k] != nullptr; ++k) {
            std::putchar('\n');
            std::fputs(CONTINUATION, stdout);
            std::fputs(line.text[k], stdout);
        }
    }
    // Ends headings too, which have skipped the block above.
    std::putchar('\n');
}

}  // namespace

// With full false, the debug heading and the three dump options are left out.
void print_help(bool full) {
    // A table of pointers, held here rather than as a global of the library.
    const HelpLine help_lines[] = {
        {"Program advice:", {}, true},
        {"  -o, --output=FILE", {"Write output to FILE instead of stdout."}, true},
        {"  -s, --symbols", {"Dump symbol info instead of time series data."}, true},
        {"  -n, --skip-header", {"Don't print header row."}, true},
        {"  -F, --field-separator=CHAR", {"Field separator, default: TAB (ASCII)."}, true},
        {"  -f, --format=COLUMNS",
         {"Set the list of output columns, see COLUMNS and", "BITSET format below."},
         true},
        {"      --float-openint", {"Print openint column as float."}, true},
        {"      --float-volume", {"Print volume column as float."}, true},
        {"      --date-from=DATE", {"Print data from specified date on (YYYY-MM-DD)."}, true},
        {"      --exclude-older-than=DT",
         {"Don't process data files older than date time",
          "(YYYY-MM-DD hh:mm:ss). A leading '-' reverts", "the statement."},
         true},
        {"      --fdat=INT", {"Process specified dat file number only."}, true},
        {"      --ignore-master", {"Ignore MASTER file."}, true},
        {"      --ignore-emaster", {"Ignore EMASTER file."}, true},
        {"      --ignore-xmaster", {"Ignore XMASTER file."}, true},
        {"\nDebug options:", {}, false},
        {"  -m, --dump-master", {"Dump MASTER file."}, false},
        {"  -e, --dump-emaster", {"Dump EMASTER file."}, false},
        {"  -x, --dump-xmaster", {"Dump XMASTER file."}, false},
        {"\nHelp options:", {}, true},
        {"  -h, --help", {"Show this help message."}, true},
        {"      --full-help", {"Print help, including hidden debugging options."}, true},
        {"  -V, --version", {"Print version string and exit."}, true},
        {"      --usage", {"Display brief usage message."}, true},
    };
    std::printf("%s %s\n", PACKAGE, KELP_VERSION);
    std::fputs("\nUsage: kelp [OPTION]... [DATA_DIR]\n\n", stdout);
    for (const HelpLine& line : help_lines) {
        // The empty line before a heading is part of the heading's own text, so a skipped section
        // leaves no gap behind.
        if (full || line.in_help) print_help_line(line);
    }
}

// Begins with an empty line, which sets it off when it is printed straight after print_help. The
// text goes through fputs, so a percent sign added to it would print as it stands.
void print_help_epilogue() {
    std::fputs(
        "\n"
        "COLUMNS may be a list of strings, e.g. 'symbol,date,close'. Prepend '+' or\n"
        "'-' to in/exclude, e.g. 'all,-time' (or just '-time' to get the defaults but\n"
        "not time). Default is symbol and all date dependent columns (resp. all date\n"
        "independent ones if used with --symbols).\n"
        "\n"
        "BITSET controls the output columns. Specifying octal numbers (digits 0-7 and\n"
        "leading 0) is recommended. The first 3 octal digits (9 bits) are used for\n"
        "time series columns (date dependent). They are ignored if -s is used. All\n"
        "higher bits are used for symbol info (date independent).\n"
        "\n"
        "Report bugs to kelp-bugs@example.org\n"
        "Homepage: https://kelp.example.org/\n",
        stdout);
}

// Leaves out the three dump options, as the short help does; a new visible option must be added
// here by hand.
void print_usage() {
    std::fputs(
        "Usage: kelp [-oFILE|--output=FILE] [-s|--symbols] [-n|--skip-header]\n"
        "         [-FCHAR|--field-separator=CHAR] [-fCOLUMNS|--format=COLUMNS]\n"
        "         [--float-openint] [--float-volume] [--date-from=DATE]\n"
        "         [--exclude-older-than=DT] [--fdat=INT] [--ignore-master]\n"
        "         [--ignore-emaster] [--ignore-xmaster] [-h|--help] [--full-help]\n"
        "         [-V|--version] [--usage] [DATA_DIR]...\n",
        stdout);
}

// KELP_VERSION is the macro that also heads print_help, so both show the same version.
void print_version() {
    std::printf("kelp - metastock reverse (%s)\n", KELP_VERSION);
    std::fputs(
        "Copyright (c) 2026 The kelp authors\n"
        "License: MIT (see the file LICENSE)\n",
        stdout);
}
