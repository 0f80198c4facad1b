#pragma once
#include <cstdint>

// The process-wide options record: how often each option was given, its argument, and the
// non-option arguments. Counts are 0 or 1 after a successful parse; texts are owned copies,
// null while the option was not given.
struct CommandLineOptions {
    unsigned output_given;
    unsigned symbols_given;
    unsigned skip_header_given;
    unsigned field_separator_given;
    unsigned format_given;
    unsigned float_openint_given;
    unsigned float_volume_given;
    unsigned date_from_given;
    unsigned exclude_older_than_given;
    unsigned fdat_given;
    unsigned ignore_master_given;
    unsigned ignore_emaster_given;
    unsigned ignore_xmaster_given;
    unsigned dump_master_given;
    unsigned dump_emaster_given;
    unsigned dump_xmaster_given;
    unsigned help_given;
    unsigned full_help_given;
    unsigned version_given;
    unsigned usage_given;

    char* output_arg;
    char* field_separator_arg;
    char* format_arg;
    char* date_from_arg;
    char* exclude_older_than_arg;
    int32_t fdat_arg;

    char** inputs;
    unsigned inputs_num;
};

// Fills options from the command line. Returns 0 on success, 1 after printing the reason to
// standard error (the caller adds the hint line). options must be zeroed or hold an earlier
// parse, whose texts are freed first; after a failure it keeps what was stored until then.
int parse_command_line(int argc, char** argv, CommandLineOptions* options);

// Frees every owned text and the inputs, and zeroes the counts.
void release_command_line(CommandLineOptions* options);
