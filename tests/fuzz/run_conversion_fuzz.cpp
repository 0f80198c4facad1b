// The whole run over a small generated directory. The input's first byte picks an option
// set; the rest is a list of entries, each a name byte (low 4 bits: which name; bit 0x80:
// a directory of that name instead of a file), a 16-bit little-endian length and that many
// bytes of content, cut short by the end of the input. After each run the directory must
// hold exactly what was written (plus an --output file that was created in it), no
// descriptor of it may stay open, and the status must be 0 or 2.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "entry/run_conversion.h"
#include "fuzz_target.h"
#include "options/command_line.h"

namespace {

const char* const NAMES[16] = {
    "MASTER",   "EMASTER",  "XMASTER",  "F1.DAT",     "F2.DAT", "F3.DAT",  "f4.dat", "F255.DAT",
    "F256.MWD", "F257.MWD", "F300.mwd", "F65535.MWD", "F1.MWD", "emaster", "F9.DAT", "F65536.MWD"};

// "@DIR/" stands for the data directory, "@OUT" for a file beside it.
const std::vector<std::vector<std::string>> OPTION_SETS = {
    {},
    {"-s"},
    {"-m", "-e", "-x"},
    {"-x", "-s", "-f", "all", "-F", ","},
    {"--fdat", "1", "-n"},
    {"--fdat", "256", "--date-from", "2000-01-01"},
    {"--ignore-master", "-f", "+file_name,-time"},
    {"--ignore-emaster", "--ignore-xmaster", "--float-volume", "--float-openint"},
    {"-o", "@OUT"},
    {"-o", "@DIR/MASTER"},
    {"-s", "-f", "kind,record_number,file_name", "-o", "@DIR/notes.txt"},
    {"-f", "0777"},
    {"-e", "-f", "long_name,date,close"},
    {"--exclude-older-than", "1990-01-01"},
    {"-m", "--ignore-master", "-s"},
    {"-f", "all", "-n", "-o", "@DIR/F3.DAT"},
};

// A fresh directory under TMPDIR for the whole process, removed with its contents at exit.
struct Workspace {
    std::string root;
    std::string dir;  // the data directory, no final "/"
    std::string out;  // an output file outside it

    Workspace() {
        const char* base = std::getenv("TMPDIR");
        root = std::string(base != nullptr && *base ? base : "/tmp") + "/kelp-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(&root[0]) != nullptr);
        dir = root + "/data";
        out = root + "/out.txt";
        FUZZ_CHECK(mkdir(dir.c_str(), 0700) == 0);
    }
    ~Workspace() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
};

const Workspace& workspace() {
    static const Workspace w;
    return w;
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* const d = opendir(dir.c_str());
    FUZZ_CHECK(d != nullptr);
    while (const dirent* const e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    closedir(d);
    return names;
}

void clear(const std::string& dir) {
    for (const std::string& name : entries(dir)) {
        const std::string path = dir + "/" + name;
        if (unlink(path.c_str()) != 0) FUZZ_CHECK(rmdir(path.c_str()) == 0);
    }
}

bool write_file(const std::string& path, const uint8_t* bytes, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const bool ok = size == 0 || write(fd, bytes, size) == static_cast<ssize_t>(size);
    close(fd);
    return ok;
}

std::string read_back(const std::string& path) {
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<unreadable>";
    char block[4096];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

CommandLineOptions options;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quiet_standard_streams();
    const Workspace& ws = workspace();
    if (size == 0) return 0;
    clear(ws.dir);
    unlink(ws.out.c_str());

    // Final content of each entry; an empty optional-like marker for directories.
    std::map<std::string, std::string> files;
    std::map<std::string, bool> directories;
    size_t at = 1;
    while (at + 3 <= size) {
        const uint8_t which = data[at];
        size_t length = static_cast<size_t>(data[at + 1]) | static_cast<size_t>(data[at + 2]) << 8;
        at += 3;
        if (length > size - at) length = size - at;
        const std::string name = NAMES[which & 15];
        const std::string path = ws.dir + "/" + name;
        if (files.count(name) == 0 && directories.count(name) == 0) {
            if (which & 0x80) {
                FUZZ_CHECK(mkdir(path.c_str(), 0700) == 0);
                directories[name] = true;
            } else {
                FUZZ_CHECK(write_file(path, data + at, length));
                files[name].assign(reinterpret_cast<const char*>(data + at), length);
            }
        }
        at += length;
    }

    const std::vector<std::string>& set = OPTION_SETS[data[0] % OPTION_SETS.size()];
    std::vector<std::string> words = {"kelp"};
    std::string output_inside;  // an --output name inside the data directory
    for (const std::string& word : set) {
        if (word == "@OUT") {
            words.push_back(ws.out);
        } else if (word.compare(0, 5, "@DIR/") == 0) {
            output_inside = word.substr(5);
            words.push_back(ws.dir + "/" + output_inside);
        } else {
            words.push_back(word);
        }
    }
    words.push_back(ws.dir);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    FUZZ_CHECK(parse_command_line(static_cast<int>(words.size()), argv.data(), &options) == 0);
    const int status = run_conversion(options, ws.dir.c_str());
    FUZZ_CHECK(status == 0 || status == 2);

    // Nothing of the data directory changed; only a new --output file may have appeared.
    for (const auto& [name, bytes] : files) FUZZ_CHECK(read_back(ws.dir + "/" + name) == bytes);
    for (const auto& entry : directories) {
        struct stat st;
        FUZZ_CHECK(stat((ws.dir + "/" + entry.first).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    }
    for (const std::string& name : entries(ws.dir)) {
        FUZZ_CHECK(files.count(name) != 0 || directories.count(name) != 0 || name == output_inside);
    }
    // No descriptor of the workspace stays open (the sanitizers' own pipes may come and go).
    for (const std::string& fd : entries("/proc/self/fd")) {
        char target[4096];
        const std::string link = "/proc/self/fd/" + fd;
        const ssize_t n = readlink(link.c_str(), target, sizeof target);
        FUZZ_CHECK(n < 0 || std::string(target, static_cast<size_t>(n)).find(ws.root) != 0);
    }
    return 0;
}
