#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A fresh temporary directory, removed with everything in it at the end of its scope.
class FixtureDir {
public:
    FixtureDir();
    ~FixtureDir();
    FixtureDir(const FixtureDir&) = delete;
    FixtureDir& operator=(const FixtureDir&) = delete;

    const std::string& path() const { return dir; }
    // path() + "/" + name
    std::string file(const std::string& name) const;
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    void write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;
    void mkdir(const std::string& name) const;

private:
    std::string dir;
};

std::string read_file(const std::string& path);
