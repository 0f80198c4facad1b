#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "metastock/error_text.h"

// The identity of an open --output file, so that the scan passes over it: a new output
// named like a data or index file is never read back as input.
class OutputIdentity {
public:
    OutputIdentity(std::string path, const struct stat& st) : path_(std::move(path)), st_(st) {}
    // True when entry_path names this same file.
    bool isFile(const std::string& entry_path) const;

private:
    std::string path_;
    struct stat st_;
};

// The stream a run writes its text to: standard output, or the --output file, which it owns
// and closes, with its own 64 KiB buffer.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or truncates path (mode 0600) as the run's stream. False, with
    // "<path>: output file is a file of the data directory", when path already names the
    // same file as an entry of directory that the scan takes as an index or data file: an
    // --output never truncates the data it converts.
    bool open(const char* path, const char* directory, ErrorText& error);

    FILE* stream() const { return file != nullptr ? file : stdout; }
    // The --output file's identity, or null for standard output or a file without one.
    const OutputIdentity* identity() const { return known.get(); }

    // Closes an --output file (standard output is never closed); false when its final flush
    // or the close failed.
    bool close();

private:
    FILE* file = nullptr;
    std::unique_ptr<OutputIdentity> known;
    std::unique_ptr<char[]> buffer;
};
