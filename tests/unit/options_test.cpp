/*
 * Feeds argument lists to parse_command_line and compares the status, the text on standard error
 * and the filled record with what is expected. Most tests build a Parse, which owns the argument
 * texts, captures the diagnostics and releases the record at the end of its scope. describe
 * flattens a record into one line, so a single string comparison also catches options that should
 * not have been set. Tests that need another program name, an empty vector or one record used
 * twice call the parser directly and release the record themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "options/command_line.h"

namespace {

// Runs the parser over "kelp" + args and keeps what it printed to standard error.
class Parse {
public:
    explicit Parse(const std::vector<std::string>& args) {
        words.push_back("kelp");
        words.insert(words.end(), args.begin(), args.end());
        // The pointers are taken only after words is complete, because a later insertion could
        // move the strings and leave argv dangling.
        for (auto& w : words) argv.push_back(w.data());
        // argv ends with a null pointer as in main, and the count passed below leaves it out.
        argv.push_back(nullptr);
        // Only one stderr capture can be active at a time, so it is closed right after the call,
        // before any other Parse is built.
        testing::internal::CaptureStderr();
        status = parse_command_line(static_cast<int>(words.size()), argv.data(), &options);
        err = testing::internal::GetCapturedStderr();
    }
    // Runs after a failed parse too, and while words and argv are still alive, since members are
    // destroyed after this body.
    ~Parse() { release_command_line(&options); }
    // A copy would release the same record contents a second time, and its argv would still point
    // into the strings of the original.
    Parse(const Parse&) = delete;
    Parse& operator=(const Parse&) = delete;

    // Starts at a value that is neither of the two results expected in these tests, 0 for success
    // and 1 for failure.
    int status = -1;
    std::string err;
    CommandLineOptions options{};

private:
    std::vector<std::string> words;  // getopt_long permutes argv, never the texts
    std::vector<char*> argv;
};

// Building a std::string from a null pointer is undefined, and the marker keeps a missing text
// apart from an empty one.
std::string text_or_null(const char* text) { return text == nullptr ? "(null)" : text; }

// The given options as "name" or "name=value" in table order, then "| input..." if any.
std::string describe(const CommandLineOptions& o) {
    // The line follows this table and not the command line, so "-sn" and "-ns" both read "symbols
    // skip-header". Texts come first, then fdat, then these switches.
    const std::pair<unsigned, const char*> switches[] = {
        {o.symbols_given, "symbols"},
        {o.skip_header_given, "skip-header"},
        {o.float_openint_given, "float-openint"},
        {o.float_volume_given, "float-volume"},
        {o.ignore_master_given, "ignore-master"},
        {o.ignore_emaster_given, "ignore-emaster"},
        {o.ignore_xmaster_given, "ignore-xmaster"},
        {o.dump_master_given, "dump-master"},
        {o.dump_emaster_given, "dump-emaster"},
        {o.dump_xmaster_given, "dump-xmaster"},
        {o.help_given, "help"},
        {o.full_help_given, "full-help"},
        {o.version_given, "version"},
        {o.usage_given, "usage"},
    };
    struct Text {
        unsigned given;
        const char* value;
        const char* name;
    };
    const Text texts[] = {
        {o.output_given, o.output_arg, "output"},
        {o.field_separator_given, o.field_separator_arg, "field-separator"},
        {o.format_given, o.format_arg, "format"},
        {o.date_from_given, o.date_from_arg, "date-from"},
        {o.exclude_older_than_given, o.exclude_older_than_arg, "exclude-older-than"},
    };
    std::string s;
    auto add = [&s](const std::string& item) { s += (s.empty() ? "" : " ") + item; };
    for (const Text& t : texts) {
        if (t.given != 0) add(std::string(t.name) + "=" + text_or_null(t.value));
        // A text without its count would otherwise stay unseen. This adds a word that no expected
        // record contains.
        if (t.given == 0 && t.value != nullptr) add(std::string(t.name) + " stray text");
    }
    if (o.fdat_given != 0) add("fdat=" + std::to_string(o.fdat_arg));
    for (const auto& [given, name] : switches) {
        // A count above one is shown, so a switch counted twice would read "symbolsx2" and not
        // pass as "symbols".
        if (given != 0) add(given == 1 ? name : std::string(name) + "x" + std::to_string(given));
    }
    // The bar keeps inputs apart from options. An empty input still leaves its blank, so one ""
    // gives "| ", while no inputs give no bar at all.
    if (o.inputs_num != 0) s += s.empty() ? "|" : " |";
    for (unsigned k = 0; k < o.inputs_num; ++k) s += " " + text_or_null(o.inputs[k]);
    return s;
}

// args leaves out the program name, which Parse adds, and record is the line describe must return.
struct ParseCase {
    std::vector<std::string> args;
    const char* record;
};

TEST(ParseCommandLine, FillsTheRecordFromEveryForm) {
    // An option that needs a value takes the rest of its word or else the whole next word, even
    // one that starts with a dash: "-o", "-s" stores "-s" and sets no switch. In "-snF;" the two
    // switches come first and F takes the ";". "--output=" counts as given with an empty text.
    const ParseCase cases[] = {
        {{}, ""},
        {{"-o", "out.txt"}, "output=out.txt"},
        {{"-oout.txt"}, "output=out.txt"},
        {{"--output=out.txt"}, "output=out.txt"},
        {{"--output", "out.txt"}, "output=out.txt"},
        {{"--output="}, "output="},
        {{"-sn"}, "symbols skip-header"},
        {{"-ns"}, "symbols skip-header"},
        {{"-F,"}, "field-separator=,"},
        {{"-F", ""}, "field-separator="},
        {{"-snF;"}, "field-separator=; symbols skip-header"},
        {{"-f", "all,-time"}, "format=all,-time"},
        {{"--format", "-time"}, "format=-time"},
        {{"-o", "-s"}, "output=-s"},
        {{"--date-from=2024-01-02"}, "date-from=2024-01-02"},
        {{"--exclude-older-than", "-2024-01-02 10:00:00"},
         "exclude-older-than=-2024-01-02 10:00:00"},
        {{"--symbols", "--skip-header", "--field-separator=;", "--format=date"},
         "field-separator=; format=date symbols skip-header"},
        {{"--dump-master", "--dump-emaster", "--dump-xmaster", "--help", "--version"},
         "dump-master dump-emaster dump-xmaster help version"},
        {{"-m", "-e", "-x", "-h", "-V"}, "dump-master dump-emaster dump-xmaster help version"},
        {{"-mex"}, "dump-master dump-emaster dump-xmaster"},
        {{"--float-openint", "--float-volume", "--ignore-master", "--ignore-emaster",
          "--ignore-xmaster", "--full-help", "--usage"},
         "float-openint float-volume ignore-master ignore-emaster ignore-xmaster full-help "
         "usage"},
    };
    for (const auto& c : cases) {
        const Parse p(c.args);
        EXPECT_EQ(p.status, 0) << c.record;
        // A successful parse must also print nothing.
        EXPECT_EQ(p.err, "") << c.record;
        EXPECT_EQ(describe(p.options), c.record);
    }
}

TEST(ParseCommandLine, AcceptsUniquePrefixesOnly) {
    // A prefix is enough once a single long name fits: "--fd" can only be fdat and "--fu" only
    // full-help, while a bare "--f" in the table below fits several names.
    const ParseCase accepted[] = {
        {{"--sym"}, "symbols"},
        {{"--sk"}, "skip-header"},
        {{"--ignore-e"}, "ignore-emaster"},
        {{"--ignore-m", "--ignore-x"}, "ignore-master ignore-xmaster"},
        {{"--float-o", "--float-v"}, "float-openint float-volume"},
        {{"--fd=7"}, "fdat=7"},
        {{"--fdat=7"}, "fdat=7"},
        {{"--fu"}, "full-help"},
        {{"--h"}, "help"},
        {{"--out", "f"}, "output=f"},
        {{"--dump-x"}, "dump-xmaster"},
        {{"--e=x"}, "exclude-older-than=x"},
    };
    for (const auto& c : accepted) {
        const Parse p(c.args);
        EXPECT_EQ(p.status, 0) << c.record;
        EXPECT_EQ(describe(p.options), c.record);
    }
    // Ambiguous prefixes, unknown options, a missing argument, an argument to a switch;
    // the wording of these diagnostics is the platform's.
    const std::vector<std::string> rejected[] = {
        {"--ignore"}, {"--float"},     {"--f=x"},
        {"--dump"},   {"--d"},         {"--i"},
        {"--s"},      {"-q"},          {"-sq"},
        {"-o"},       {"--output"},    {"-F"},
        {"--fdat"},   {"--symbols=1"}, {"--help=x"},
        {"-W", "x"},  {"--bogus"},     {"--ignore", "--ignore-master"},
    };
    for (const auto& args : rejected) {
        const Parse p(args);
        EXPECT_EQ(p.status, 1) << args[0];
        // Only the presence of a message is checked, in contrast to the tests below that compare
        // the parser's own texts in full.
        EXPECT_NE(p.err, "") << args[0];
    }
}

TEST(ParseCommandLine, CollectsInputsInOrderAroundOptions) {
    // Options are recognised between inputs without changing the order of the inputs. The first
    // "--" ends the options and is dropped, so in "-n -- -s -- x" the second one is an input like
    // its neighbours. A lone "-" and an empty word are inputs too.
    const ParseCase cases[] = {
        {{"dir"}, "| dir"},
        {{"dir", "-s"}, "symbols | dir"},
        {{"-s", "dir"}, "symbols | dir"},
        {{"a", "-s", "b", "-n", "c"}, "symbols skip-header | a b c"},
        {{"--", "-s"}, "| -s"},
        {{"-n", "--", "-s", "--", "x"}, "skip-header | -s -- x"},
        {{"a", "--", "-s"}, "| a -s"},
        {{"d1", "d2"}, "| d1 d2"},
        {{"-"}, "| -"},
        {{""}, "| "},
    };
    for (const auto& c : cases) {
        const Parse p(c.args);
        EXPECT_EQ(p.status, 0) << c.record;
        EXPECT_EQ(describe(p.options), c.record);
    }
}

TEST(ParseCommandLine, ConvertsFdatLikeStrtolBase0ClampedToInt32) {
    // The prefix picks the base: 0x1F is 31 and 017 is octal 15. Values outside the range stop at
    // its ends and do not wrap; 4294967297 cut to 32 bits would be 1. The longest ones exceed 64
    // bits as well and must clamp the same way.
    const std::pair<const char*, int32_t> cases[] = {
        {"0x1F", 31},
        {"0X1f", 31},
        {"017", 15},
        {" 12", 12},
        {"\t12", 12},
        {"+12", 12},
        {"-3", -3},
        {"-0x10", -16},
        {"", 0},
        {"0", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"4294967297", INT32_MAX},
        {"99999999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-99999999999999999999999", INT32_MIN},
        {"0x7fffffffffffffffff", INT32_MAX},
    };
    for (const auto& [text, value] : cases) {
        // The value is joined with "=", so the empty text still arrives as an argument and
        // converts to 0.
        const Parse p({std::string("--fdat=") + text});
        EXPECT_EQ(p.status, 0) << '"' << text << '"';
        EXPECT_EQ(p.err, "") << '"' << text << '"';
        EXPECT_EQ(p.options.fdat_given, 1u);
        EXPECT_EQ(p.options.fdat_arg, value) << '"' << text << '"';
    }
}

TEST(ParseCommandLine, RejectsFdatWithAnythingAfterTheNumber) {
    // The conversion must use up the whole text. "08" stops after the octal 0 because 8 is no
    // octal digit, "0x" leaves its x, and a trailing blank is refused although a leading one is
    // skipped.
    const char* const cases[] = {"12abc", "12 ", "abc", " ", "-", "0x", "08", "1.5", "12\n"};
    for (const char* text : cases) {
        const Parse p({"--fdat", text});
        EXPECT_EQ(p.status, 1) << '"' << text << '"';
        // The text is echoed as it was typed, so "12\n" ends the message with two line breaks.
        EXPECT_EQ(p.err, std::string("kelp: invalid numeric value: ") + text + "\n");
    }
}

TEST(ParseCommandLine, RejectsAnOptionGivenTwiceInAnyForms) {
    // The message gives the full long name even when a prefix such as "--out" was typed, and adds
    // the short form only for options that have one. For "--fdat=x", "--fdat=1" the bad number is
    // reported, since parsing stops there before the repeat is reached.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"-o", "a", "-o", "b"}, "kelp: `--output' (`-o') option given more than once\n"},
        {{"-oa", "--output=b"}, "kelp: `--output' (`-o') option given more than once\n"},
        {{"--output", "a", "--out=b"}, "kelp: `--output' (`-o') option given more than once\n"},
        {{"-ss"}, "kelp: `--symbols' (`-s') option given more than once\n"},
        {{"-s", "--sym"}, "kelp: `--symbols' (`-s') option given more than once\n"},
        {{"-sn", "-n"}, "kelp: `--skip-header' (`-n') option given more than once\n"},
        {{"-F,", "--field-separator=;"},
         "kelp: `--field-separator' (`-F') option given more than once\n"},
        {{"-V", "--version"}, "kelp: `--version' (`-V') option given more than once\n"},
        {{"-h", "-h"}, "kelp: `--help' (`-h') option given more than once\n"},
        {{"-mex", "-e"}, "kelp: `--dump-emaster' (`-e') option given more than once\n"},
        {{"--fdat=1", "--fdat", "2"}, "kelp: `--fdat' option given more than once\n"},
        {{"--fdat=x", "--fdat=1"}, "kelp: invalid numeric value: x\n"},
        {{"--ignore-e", "--ignore-emaster"},
         "kelp: `--ignore-emaster' option given more than once\n"},
        {{"--usage", "--usage"}, "kelp: `--usage' option given more than once\n"},
        {{"--full-help", "--full"}, "kelp: `--full-help' option given more than once\n"},
        {{"--float-v", "--float-volume"}, "kelp: `--float-volume' option given more than once\n"},
    };
    for (const auto& [args, message] : cases) {
        const Parse p(args);
        EXPECT_EQ(p.status, 1) << message;
        // The whole captured text is compared, so a second diagnostic after the first would fail
        // the test.
        EXPECT_EQ(p.err, message);
    }
}

TEST(ParseCommandLine, KeepsTheFirstValueWhenARepeatFails) {
    const Parse p({"-o", "first", "--output", "second", "dir"});
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.options.output_given, 1u);
    EXPECT_EQ(text_or_null(p.options.output_arg), "first");
    // "dir" follows the repeated option, yet a failed parse reports no inputs.
    EXPECT_EQ(p.options.inputs_num, 0u);
}

TEST(ParseCommandLine, NamesTheProgramAsTyped) {
    // Parse puts "kelp" in front of every list, so this test builds its own vector to show that
    // diagnostics start with argv[0], path included.
    std::string words[] = {"./bin/kelp-x", "-ss"};
    char* argv[] = {words[0].data(), words[1].data(), nullptr};
    CommandLineOptions options{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse_command_line(2, argv, &options), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "./bin/kelp-x: `--symbols' (`-s') option given more than once\n");
    release_command_line(&options);
}

TEST(ParseCommandLine, StartsAfreshAfterAnEarlierParse) {
    {
        // Stops inside "-qs" with "s" still pending in the scanner.
        const Parse failed({"-qs", "a", "b"});
        EXPECT_EQ(failed.status, 1);
    }
    // getopt_long keeps its scan position between calls. If it were not reset, the pending "s"
    // could be read before "-n" and symbols would appear in the record.
    const Parse p({"-n"});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(describe(p.options), "skip-header");

    // One record parsed twice: the second parse replaces everything of the first.
    std::string words[] = {"kelp", "-o", "x", "--fdat=3", "d1", "d2"};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(),
                    words[4].data(), words[5].data(), nullptr};
    CommandLineOptions options{};
    EXPECT_EQ(parse_command_line(6, argv, &options), 0);
    EXPECT_EQ(describe(options), "output=x fdat=3 | d1 d2");
    std::string again[] = {"kelp", "-s"};
    char* argv2[] = {again[0].data(), again[1].data(), nullptr};
    // There is no release between the two calls. The exact "symbols" below shows that output, fdat
    // and both inputs are gone, and that no stray output text remains.
    EXPECT_EQ(parse_command_line(2, argv2, &options), 0);
    EXPECT_EQ(describe(options), "symbols");
    release_command_line(&options);
}

TEST(ReleaseCommandLine, ClearsEveryCountTextAndInput) {
    // Every option that describe knows is given once, along with two inputs, so a field missed by
    // the release shows up in the line. p is not const because the record is changed through its
    // address.
    Parse p({"-o", "f", "-F,", "-f", "all", "--date-from=2024-01-01", "--exclude-older-than=x",
             "--fdat=5", "-snmexhV", "--float-openint", "--float-volume", "--ignore-master",
             "--ignore-emaster", "--ignore-xmaster", "--full-help", "--usage", "d1", "d2"});
    // Stops here on failure, since a record that was never filled would make the checks below pass
    // without proving anything.
    ASSERT_EQ(p.status, 0);
    release_command_line(&p.options);
    // An empty line also means that all text pointers are null, because describe reports a text
    // left without its count.
    EXPECT_EQ(describe(p.options), "");
    EXPECT_EQ(p.options.inputs, nullptr);
    EXPECT_EQ(p.options.fdat_given, 0u);
    release_command_line(&p.options);  // a released record may be released again
}

TEST(ParseCommandLine, TakesAnEmptyArgumentVector) {
    // With a count of 0 there is not even a program name, so the parser must succeed without
    // relying on argv[0], which is null here.
    char* argv[] = {nullptr};
    CommandLineOptions options{};
    EXPECT_EQ(parse_command_line(0, argv, &options), 0);
    EXPECT_EQ(describe(options), "");
    release_command_line(&options);
}

}  // namespace
