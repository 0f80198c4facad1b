/*
 * Runs getopt_long over argv, one option per loop turn, and stores each result in the options
 * record; the operands are copied once the options are done. The long-option table, the slots
 * table and the seen counters share one index, and a getopt_long result is first turned into that
 * index. Stored texts are malloc'ed copies, so a record filled here is freed by
 * release_command_line, which the parser also runs before it stores anything. getopt keeps its
 * position in process globals, so two parses must not run at once.
 */
#include "options/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "number_text/int_parse.h"

namespace {

// Options without a short letter return 256 + their table index: getopt_long takes a prefix
// shared by entries with equal return values as the first of them, not as ambiguous.
constexpr int LETTERLESS = 256;

// Entries of the getopt table without its closing null entry. A new option goes to the same
// position in both tables, and the LETTERLESS values after it move up.
constexpr int OPTION_COUNT = 20;
// Position of --fdat in both tables; its return value LETTERLESS + 9 must agree.
constexpr int FDAT_INDEX = 9;

// Where each table entry lands in the record, by the same index.
struct OptionSlot {
    unsigned CommandLineOptions::*given;
    char* CommandLineOptions::*text;  // null for switches and --fdat
};

const OptionSlot slots[OPTION_COUNT] = {
    {&CommandLineOptions::output_given, &CommandLineOptions::output_arg},
    {&CommandLineOptions::symbols_given, nullptr},
    {&CommandLineOptions::skip_header_given, nullptr},
    {&CommandLineOptions::field_separator_given, &CommandLineOptions::field_separator_arg},
    {&CommandLineOptions::format_given, &CommandLineOptions::format_arg},
    {&CommandLineOptions::float_openint_given, nullptr},
    {&CommandLineOptions::float_volume_given, nullptr},
    {&CommandLineOptions::date_from_given, &CommandLineOptions::date_from_arg},
    {&CommandLineOptions::exclude_older_than_given, &CommandLineOptions::exclude_older_than_arg},
    {&CommandLineOptions::fdat_given, nullptr},
    {&CommandLineOptions::ignore_master_given, nullptr},
    {&CommandLineOptions::ignore_emaster_given, nullptr},
    {&CommandLineOptions::ignore_xmaster_given, nullptr},
    {&CommandLineOptions::dump_master_given, nullptr},
    {&CommandLineOptions::dump_emaster_given, nullptr},
    {&CommandLineOptions::dump_xmaster_given, nullptr},
    {&CommandLineOptions::help_given, nullptr},
    {&CommandLineOptions::full_help_given, nullptr},
    {&CommandLineOptions::version_given, nullptr},
    {&CommandLineOptions::usage_given, nullptr},
};

// Table index of a getopt_long result, or -1 for its error result.
int option_index(const option* long_options, int c) {
    // For example --date-from returns 263 and gives index 7.
    if (c >= LETTERLESS) return c - LETTERLESS;
    // A letter and its long form return the same value: 'F' gives 3 for both -F and
    // --field-separator.
    for (int i = 0; i < OPTION_COUNT; ++i) {
        if (long_options[i].val == c) return i;
    }
    // The '?' of an unknown option or a lacking argument is no entry's value and ends here.
    return -1;
}

// Returns a copy the caller must free, or null when malloc fails.
char* copy_text(const char* text) {
    const size_t size = std::strlen(text) + 1;
    char* const copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

void print_out_of_memory(const char* program) {
    std::fprintf(stderr, "%s: %s\n", program, std::strerror(ENOMEM));
}

}  // namespace

int parse_command_line(int argc, char** argv, CommandLineOptions* options) {
    // getopt_long wants pointers in its table; held here, it is no global of the library.
    const option long_options[] = {
        {"output", required_argument, nullptr, 'o'},
        {"symbols", no_argument, nullptr, 's'},
        {"skip-header", no_argument, nullptr, 'n'},
        {"field-separator", required_argument, nullptr, 'F'},
        {"format", required_argument, nullptr, 'f'},
        {"float-openint", no_argument, nullptr, LETTERLESS + 5},
        {"float-volume", no_argument, nullptr, LETTERLESS + 6},
        {"date-from", required_argument, nullptr, LETTERLESS + 7},
        {"exclude-older-than", required_argument, nullptr, LETTERLESS + 8},
        {"fdat", required_argument, nullptr, LETTERLESS + 9},
        {"ignore-master", no_argument, nullptr, LETTERLESS + 10},
        {"ignore-emaster", no_argument, nullptr, LETTERLESS + 11},
        {"ignore-xmaster", no_argument, nullptr, LETTERLESS + 12},
        {"dump-master", no_argument, nullptr, 'm'},
        {"dump-emaster", no_argument, nullptr, 'e'},
        {"dump-xmaster", no_argument, nullptr, 'x'},
        {"help", no_argument, nullptr, 'h'},
        {"full-help", no_argument, nullptr, LETTERLESS + 17},
        {"version", no_argument, nullptr, 'V'},
        {"usage", no_argument, nullptr, LETTERLESS + 19},
        {nullptr, 0, nullptr, 0},
    };
    // argv may be empty, and the messages still need a name.
    const char* const program = argc > 0 && argv[0] != nullptr ? argv[0] : "kelp";
    // Comes before the first return, so even an empty argv leaves a zeroed record.
    release_command_line(options);
    unsigned seen[OPTION_COUNT] = {};
    if (argc < 1) return 0;

    // 0, not 1: glibc and mingw-w64 then forget the state of an earlier scan.
    optind = 0;
    // The error return below prints nothing itself and relies on getopt_long's own message.
    opterr = 1;
    for (;;) {
        // The letters with a colon must be those with required_argument in the table. Without a
        // leading '+' or '-', GNU getopt_long moves operands behind the options, so options may
        // follow them.
        const int c = getopt_long(argc, argv, "o:snF:f:mexhV", long_options, nullptr);
        if (c == -1) break;
        const int i = option_index(long_options, c);
        if (i < 0) return 1;  // getopt_long has printed its diagnostic

        const option& entry = long_options[i];
        // Checked before anything is stored, as a second copy would overwrite the pointer to the
        // first and leak it. "-o a --output=b" fails here, both being index 0.
        if (seen[i] != 0) {
            if (entry.val < LETTERLESS) {
                std::fprintf(stderr, "%s: `--%s' (`-%c') option given more than once%s\n", program,
                             entry.name, entry.val, "");
            } else {
                std::fprintf(stderr, "%s: `--%s' option given more than once%s\n", program,
                             entry.name, "");
            }
            return 1;
        }
        ++seen[i];
        ++(options->*slots[i].given);
        if (slots[i].text != nullptr) {
            // When the copy fails, the count is already 1 while the text is null;
            // release_command_line copes with that.
            options->*slots[i].text = copy_text(optarg);
            if (options->*slots[i].text == nullptr) {
                print_out_of_memory(program);
                return 1;
            }
        }
        // --fdat keeps a number, not a text, so its slot is null and the conversion happens here.
        // Base 0 makes 010 read as 8 and 0x10 as 16.
        if (i == FDAT_INDEX && !parse_int32(optarg, &options->fdat_arg)) {
            std::fprintf(stderr, "%s: invalid numeric value: %s\n", program, optarg);
            return 1;
        }
    }

    // optind is now the first operand. With none, inputs stays null and inputs_num 0.
    if (optind >= argc) return 0;
    const auto count = static_cast<unsigned>(argc - optind);
    options->inputs = static_cast<char**>(std::calloc(count, sizeof(char*)));
    if (options->inputs == nullptr) {
        print_out_of_memory(program);
        return 1;
    }
    for (unsigned k = 0; k < count; ++k) {
        options->inputs[k] = copy_text(argv[optind + static_cast<int>(k)]);
        if (options->inputs[k] == nullptr) {
            print_out_of_memory(program);
            return 1;
        }
        // Raised only once the copy is in place: if the third copy fails, inputs_num is 2 and the
        // release frees just those two.
        options->inputs_num = k + 1;
    }
    return 0;
}

void release_command_line(CommandLineOptions* options) {
    // Slots of options not given hold null, which free accepts. The final reset clears the freed
    // pointers, so a second call does no harm.
    for (const OptionSlot& slot : slots) {
        if (slot.text != nullptr) std::free(options->*slot.text);
    }
    for (unsigned k = 0; k < options->inputs_num; ++k) std::free(options->inputs[k]);
    std::free(options->inputs);
    *options = CommandLineOptions{};
}
