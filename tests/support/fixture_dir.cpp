/*
 * Creates a uniquely named directory, writes and reads files by names relative to it, and deletes
 * the whole tree on destruction. Either constructor sets dir to a directory it has just created or
 * throws, so an existing object has one. Text goes through the byte version of write, and files
 * are opened in binary mode, so line ends and bytes above 127 stay as given.
 */
#include "support/fixture_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <cstdint>
#else
#include <sys/stat.h>
#endif

#ifdef _WIN32

// The C runtime has no mkdtemp: try fresh names until one can be created. Test programs
// run in parallel, so the name mixes the process id with a clock and a counter.
FixtureDir::FixtureDir() {
    static std::atomic<uint32_t> counter{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Two attempts may see the same clock tick; the counter still changes the name.
        const uint64_t mix = (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
                             GetTickCount64() * 2654435761u ^ counter++;
        const std::filesystem::path candidate = base / ("kelp-test-" + std::to_string(mix));
        std::error_code ec;
        // Returns false without an error when the name is taken, which leads to the next attempt.
        if (std::filesystem::create_directory(candidate, ec)) {
            dir = candidate.generic_string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

#else

FixtureDir::FixtureDir() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelp-test-XXXXXX";
    // Replaces the X's in pattern itself, which then holds the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
}

#endif

FixtureDir::~FixtureDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when something cannot be removed.
    std::filesystem::remove_all(dir, ec);
}

std::string FixtureDir::file(const std::string& name) const { return dir + "/" + name; }

void FixtureDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file(name));
}

void FixtureDir::write(const std::string& name, const std::string& text) const {
    write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string FixtureDir::read(const std::string& name) const { return read_file(file(name)); }

void FixtureDir::mkdir(const std::string& name) const {
    std::filesystem::create_directories(file(name));
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
