/*
 * Runs kelp with various option lines and compares its exit status, standard output and standard
 * error with fixed expectations. Requests for a text must end with status 0 and an empty standard
 * error, while rejected lines must end with status 2 and close standard error with the hint.
 * Several parser cases lean on a help request: accepted forms must still reach the help text, and
 * rejected ones must suppress it. The last tests change how kelp is started, first its typed name
 * and then a standard output that cannot be written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_kelp.h"

namespace {

// Holds only for runs under the default program name; the test that sets argv0 spells out its own
// hint.
const std::string HINT = "Try `kelp --help' for more information.\n";

struct TextCase {
    std::vector<std::string> args;
    const char* golden;
};

TEST(CliTexts, PrintEachTextWithStatusZero) {
    const TextCase cases[] = {
        {{"--help"}, "help.out"},           {{"-h"}, "help.out"},
        {{"--full-help"}, "help_full.out"}, {{"--usage"}, "usage.out"},
        {{"--version"}, "version.out"},     {{"-V"}, "version.out"},
    };
    for (const auto& c : cases) {
        const RunResult r = run_kelp(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0];
        expect_golden(c.golden, r.out);
        EXPECT_EQ(r.err, "") << c.args[0];
    }
}

// Position on the line does not matter: full help beats help, help beats usage, and usage beats
// version. So `--usage -h` prints the help although usage was asked for first. A text request also
// wins over surplus directories, as `--help d1 d2` shows.
TEST(CliTexts, AnswerTheFirstRequestInPrecedenceOrder) {
    const TextCase cases[] = {
        {{"--help", "--full-help"}, "help_full.out"},
        {{"--version", "--usage", "-h", "--full-help"}, "help_full.out"},
        {{"--usage", "-h"}, "help.out"},
        {{"-V", "--help"}, "help.out"},
        {{"-V", "--usage"}, "usage.out"},
        {{"--help", "d1", "d2"}, "help.out"},
        {{"d1", "-V", "d2"}, "version.out"},
        // Options a run would reject are parsed, not applied, before a text is printed.
        {{"-s", "-F", "", "--fdat=-3", "-f", "bogus", "-m", "--usage", "/nonexistent"},
         "usage.out"},
    };
    for (const auto& c : cases) {
        const RunResult r = run_kelp(c.args);
        EXPECT_EQ(r.status, 0) << c.golden;
        expect_golden(c.golden, r.out);
        EXPECT_EQ(r.err, "") << c.golden;
    }
}

// Forms the scanner must take; the help printed after them shows that the parse succeeded.
TEST(CliOptions, AcceptedFormsReachTheHelp) {
    // Acceptance is all that is checked here, not the value stored. An empty `--fdat=`, a leading
    // space and a negative number all pass the parser, as do abbreviations long enough to fit a
    // single option.
    const std::vector<std::string> cases[] = {
        {"--fdat=0x1F"}, {"--fdat", "017"}, {"--fdat= 12"}, {"--fdat=-3"}, {"--fdat="},
        {"-sn"},         {"-F,"},           {"-F", ""},     {"-oout.txt"}, {"--ignore-e"},
        {"--sym"},       {"--fdat=7"},      {"--float-o"},  {"dir"},
    };
    for (const auto& args : cases) {
        std::vector<std::string> with_help = args;
        // The request goes last, so a form that wrongly waited for an argument would swallow it
        // and no help would appear.
        with_help.push_back("--help");
        const RunResult r = run_kelp(with_help);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.err, "") << args[0];
        EXPECT_EQ(r.out, golden("help.out")) << args[0];
    }
}

// A repeat names the option a form resolved to, so these also show what each form means.
TEST(CliOptions, RejectsARepeatInEveryFormMix) {
    // The message gives the full long name, plus the short letter where one exists, whichever form
    // was typed. `-sn -s` fails because a cluster counts as separate options, and `-h --help` is
    // an error rather than a request for help.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"-o", "a", "-o", "b"}, "kelp: `--output' (`-o') option given more than once\n"},
        {{"-oa", "--output=b"}, "kelp: `--output' (`-o') option given more than once\n"},
        {{"--output", "a", "-ob"}, "kelp: `--output' (`-o') option given more than once\n"},
        {{"-ss"}, "kelp: `--symbols' (`-s') option given more than once\n"},
        {{"--sym", "-s"}, "kelp: `--symbols' (`-s') option given more than once\n"},
        {{"-sn", "-s"}, "kelp: `--symbols' (`-s') option given more than once\n"},
        {{"-sn", "--skip-header"}, "kelp: `--skip-header' (`-n') option given more than once\n"},
        {{"-F,", "--field-separator", ";"},
         "kelp: `--field-separator' (`-F') option given more than once\n"},
        {{"-h", "--help"}, "kelp: `--help' (`-h') option given more than once\n"},
        {{"--fdat=7", "--fdat", "8"}, "kelp: `--fdat' option given more than once\n"},
        {{"--ignore-e", "--ignore-emaster"},
         "kelp: `--ignore-emaster' option given more than once\n"},
        {{"--float-o", "--float-openint"}, "kelp: `--float-openint' option given more than once\n"},
        {{"--usage", "--usage"}, "kelp: `--usage' option given more than once\n"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult r = run_kelp(args);
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_EQ(r.out, "") << message;
        EXPECT_EQ(r.err, message + HINT);
    }
}

TEST(CliOptions, RejectsFdatThatIsNotEntirelyANumber) {
    // The whole value must be consumed: "12 " fails on its trailing space, though a leading one is
    // accepted above, and "0x" has a prefix without digits. The error wins even though `--help`
    // comes first.
    const char* const cases[] = {"12abc", "12 ", "x", "0x"};
    for (const char* value : cases) {
        const RunResult r = run_kelp({"--help", std::string("--fdat=") + value});
        EXPECT_EQ(r.status, 2) << value;
        EXPECT_EQ(r.out, "") << value;
        EXPECT_EQ(r.err, std::string("kelp: invalid numeric value: ") + value + "\n" + HINT);
    }
}

// The scanner's own diagnostic is the platform's wording; the hint line is always kelp's.
TEST(CliOptions, ScannerErrorsBeatTheHelpAndEndWithTheHint) {
    // Covers abbreviations that fit several options, unknown options, a missing argument (`--usage
    // -o`) and an argument given to a flag (`--symbols=1`). The text request may stand before or
    // after the mistake.
    const std::vector<std::string> cases[] = {
        {"--ignore", "--help"}, {"--float", "--help"}, {"--help", "--bogus"}, {"--bogus", "--help"},
        {"-q", "-V"},           {"--usage", "-o"},     {"--symbols=1", "-h"}, {"--f", "-h"},
    };
    for (const auto& args : cases) {
        const RunResult r = run_kelp(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        // Stops the test before the subtraction below can wrap around on a short message. Strictly
        // greater also demands some diagnostic text ahead of the hint.
        ASSERT_GT(r.err.size(), HINT.size()) << args[0];
        EXPECT_EQ(r.err.substr(r.err.size() - HINT.size()), HINT) << args[0];
    }
    for (const char* prefix : {"--ignore", "--float"}) {
        const RunResult r = run_kelp({prefix});
        EXPECT_NE(r.err.find("ambiguous"), std::string::npos) << r.err;
    }
}

TEST(CliOptions, RejectsMoreThanOneDataDirectory) {
    // Directories are counted across the whole line, so an option between two of them does not
    // hide the second. In the last case the `-s` after "--" is a directory, hence bad usage and
    // not a repeated option.
    const std::vector<std::string> cases[] = {
        {"d1", "d2"},
        {"d1", "-s", "d2"},
        {"-n", "d1", "d2", "d3"},
        {"--", "-s", "-h"},  // after "--" these are directories, not options
        {"-s", "--", "-s", "d"},
    };
    for (const auto& args : cases) {
        const RunResult r = run_kelp(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err, "error: bad usage\n" + HINT) << args[0];
    }
}

TEST(CliOptions, NamesTheProgramAsTyped) {
    RunOptions typed;
    // The typed path must come back unshortened, both as the prefix of the repeat message and
    // inside the hint. Bad usage keeps its fixed "error:" prefix, so there only the hint changes.
    typed.argv0 = "./tools/kelp-0.4";
    const RunResult repeat = run_kelp({"-ss"}, typed);
    EXPECT_EQ(repeat.status, 2);
    EXPECT_EQ(repeat.err,
              "./tools/kelp-0.4: `--symbols' (`-s') option given more than once\n"
              "Try `./tools/kelp-0.4 --help' for more information.\n");
    const RunResult usage = run_kelp({"a", "b"}, typed);
    EXPECT_EQ(usage.err, "error: bad usage\nTry `./tools/kelp-0.4 --help' for more information.\n");
    // The texts themselves always say kelp.
    const RunResult help = run_kelp({"--help"}, typed);
    EXPECT_EQ(help.out, golden("help.out"));
}

TEST(CliOptions, FailedStandardOutputNeverEndsWithStatusZero) {
    std::vector<RunOptions> broken(1);
    broken[0].close_stdout = true;
#ifndef _WIN32
    broken.emplace_back();
    // Opening /dev/full succeeds and writing to it fails for lack of space, so this covers an
    // error that shows up only after a good open.
    broken.back().stdout_path = "/dev/full";
#endif
    for (const auto& how : broken) {
        for (const char* request : {"--help", "--full-help", "--usage", "--version"}) {
            const RunResult r = run_kelp({request}, how);
            EXPECT_EQ(r.status, 2) << request << (how.close_stdout ? " closed" : " full");
            EXPECT_EQ(r.err, "error: writing interrupted\n" + HINT) << request;
        }
    }
}

}  // namespace
