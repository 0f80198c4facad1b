// Runs a fuzz target over files and directories of files without libFuzzer, so that CTest
// replays the committed corpus in every build. Each input is copied into a block of exactly
// its size, so that a sanitizer sees any read past its end.
//
//     <target>_replay FILE_OR_DIR...
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool replay_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    uint8_t* const data = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (data == nullptr) return false;
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    LLVMFuzzerTestOneInput(data, bytes.size());
    std::free(data);
    return true;
}

// Regular files of a directory in name order, so that every replay runs alike.
std::vector<std::string> directory_files(const std::string& dir) {
    std::vector<std::string> files;
    DIR* const d = opendir(dir.c_str());
    if (d == nullptr) return files;
    while (const dirent* const entry = readdir(d)) {
        const std::string path = dir + "/" + entry->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(path);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    // The target may quiet descriptor 2's stream; the summary keeps its own copy.
    FILE* const report = fdopen(dup(2), "w");
    if (report == nullptr) return 1;
    int replayed = 0;
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            std::fprintf(report, "%s: not found\n", argv[i]);
            ++failed;
            continue;
        }
        const std::vector<std::string> files =
            S_ISDIR(st.st_mode) ? directory_files(argv[i]) : std::vector<std::string>{argv[i]};
        for (const std::string& file : files) {
            if (replay_file(file)) {
                ++replayed;
            } else {
                std::fprintf(report, "%s: cannot be read\n", file.c_str());
                ++failed;
            }
        }
    }
    std::fprintf(report, "%s: replayed %d inputs, %d unreadable\n", argc > 0 ? argv[0] : "replay",
                 replayed, failed);
    // An empty corpus would let the test pass without running the target once.
    return replayed > 0 && failed == 0 ? 0 : 1;
}
