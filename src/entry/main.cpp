#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "entry/run_conversion.h"
#include "options/command_line.h"
#include "options/help_text.h"

namespace {

CommandLineOptions options;  // the process-wide record, released at exit
const char* program_name = "kelp";
// Rows leave in 64 KiB blocks: the 4 KiB default costs about 1.5x to a file and through a
// pipe. glibc ignores a size given without a buffer, so the buffer is supplied.
char stdout_buffer[65536];

void release_options() { release_command_line(&options); }

void print_hint() { std::fprintf(stderr, "Try `%s --help' for more information.\n", program_name); }

// Status 0 only when everything meant for standard output has reached it.
int finish() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fputs("error: writing interrupted\n", stderr);
        print_hint();
        return 2;
    }
    return 0;
}

#ifdef _WIN32
void set_binary(FILE* stream) {
    const int fd = _fileno(stream);
    if (fd >= 0) _setmode(fd, _O_BINARY);  // a stream without a handle has no mode to set
}

bool is_terminal(FILE* stream) {
    const int fd = _fileno(stream);
    return fd >= 0 && _isatty(fd) != 0;
}
#else
bool is_terminal(FILE* stream) { return isatty(fileno(stream)) != 0; }
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    set_binary(stderr);
    set_binary(stdout);
#endif
#ifdef SIGXFSZ
    // A file-size limit then fails the write, which ends the run with its error line.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // A terminal keeps its line buffering, so rows and warnings stay in order on screen.
    if (!is_terminal(stdout)) std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    std::atexit(release_options);
    if (argc > 0 && argv[0] != nullptr) program_name = argv[0];

    if (parse_command_line(argc, argv, &options) != 0) {
        print_hint();
        return 2;
    }

    if (options.full_help_given != 0 || options.help_given != 0) {
        print_help(options.full_help_given != 0);
        print_help_epilogue();
        return finish();
    }
    if (options.usage_given != 0) {
        print_usage();
        return finish();
    }
    if (options.version_given != 0) {
        print_version();
        return finish();
    }

    if (options.inputs_num > 1) {
        std::fputs("error: bad usage\n", stderr);
        print_hint();
        return 2;
    }
    const char* const data_dir = options.inputs_num == 1 ? options.inputs[0] : ".";
    if (run_conversion(options, data_dir) != 0) {
        print_hint();
        return 2;
    }
    return finish();
}
