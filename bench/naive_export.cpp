// The reference exporter of the end-to-end benchmark: what a straightforward program does for
// kelp's default run on a well-formed directory. It reads with stdio, one record at a time,
// and writes each row with one fprintf ("%.5f" for prices, "%.0f" for volume and open
// interest), default buffering. Its output must equal kelp's byte for byte; it checks
// nothing kelp would warn about.
//
//     naive_export DIR > rows.txt
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Security {
    char symbol[15];
    uint8_t bitset;
};

// The record's four bytes at offset as a little-endian MBF single.
float mbf(const uint8_t* p) {
    const uint32_t word = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    const uint32_t exponent = word >> 24;
    if (exponent < 3) return 0.0f;  // zero; the generator writes no subnormals
    const uint32_t bits = (word & 0x800000u) << 8 | (exponent - 2) << 23 | (word & 0x7FFFFFu);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void trimmed(char* out, const uint8_t* field, size_t width) {
    size_t n = 0;
    while (n < width && field[n] != 0) ++n;
    while (n > 0 && field[n - 1] == ' ') --n;
    std::memcpy(out, field, n);
    out[n] = '\0';
}

std::vector<uint8_t> read_whole(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    uint8_t block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
    return bytes;
}

// Writes the rows of one data file; false when it cannot be opened.
bool export_file(const std::string& path, const Security& s) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    int fields = 0;
    for (int bit = 0; bit < 8; ++bit) fields += (s.bitset >> bit) & 1;
    const size_t length = 4 * static_cast<size_t>(fields);
    uint8_t record[32];
    if (std::fread(record, 1, length, f) != length) {
        std::fclose(f);
        return false;
    }
    const int count = record[2] | record[3] << 8;
    for (int r = 1; r < count; ++r) {
        if (std::fread(record, 1, length, f) != length) break;
        // Field order date, time, open, high, low, close, volume, openint; absent is -0.
        static const uint8_t ORDER[8] = {0x01, 0x80, 0x20, 0x02, 0x04, 0x08, 0x10, 0x40};
        float v[8];
        size_t at = 0;
        for (int k = 0; k < 8; ++k) {
            if (s.bitset & ORDER[k]) {
                v[k] = mbf(record + at);
                at += 4;
            } else {
                v[k] = -0.0f;
            }
        }
        const int date = static_cast<int>(v[0]) + 19000000;
        const int time = static_cast<int>(v[1]);
        std::fprintf(
            stdout, "%s\t%04d-%02d-%02d\t%02d:%02d:%02d\t%.5f\t%.5f\t%.5f\t%.5f\t%.0f\t%.0f\n",
            s.symbol, date / 10000, date / 100 % 100, date % 100, time / 10000, time / 100 % 100,
            time % 100, static_cast<double>(v[2]), static_cast<double>(v[3]),
            static_cast<double>(v[4]), static_cast<double>(v[5]), static_cast<double>(v[6]),
            static_cast<double>(v[7]));
    }
    std::fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: naive_export DIR\n", stderr);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    std::vector<Security> table(65536);
    std::vector<bool> used(65536);

    // MASTER: 53-byte records, count in header byte 0; symbol at 36, field count at 4,
    // periodicity at 33.
    const std::vector<uint8_t> master = read_whole(dir + "MASTER");
    if (!master.empty()) {
        for (size_t r = 1; r <= master[0] && (r + 1) * 53 <= master.size(); ++r) {
            const uint8_t* rec = &master[r * 53];
            Security& s = table[rec[0]];
            trimmed(s.symbol, rec + 36, 14);
            const int n = rec[4];
            if (n < 1 || n > 8) continue;
            s.bitset =
                static_cast<uint8_t>(rec[33] == 'I' ? ((1 << (n - 1)) - 1) | 0x80 : (1 << n) - 1);
            used[rec[0]] = true;
        }
    }
    // XMASTER: 150-byte records, count at 10; symbol at 1, file number at 65, bit set at 70.
    const std::vector<uint8_t> xmaster = read_whole(dir + "XMASTER");
    if (xmaster.size() >= 150) {
        const auto count = static_cast<size_t>(xmaster[10] | xmaster[11] << 8);
        for (size_t r = 1; r <= count && (r + 1) * 150 <= xmaster.size(); ++r) {
            const uint8_t* rec = &xmaster[r * 150];
            const int number = rec[65] | rec[66] << 8;
            Security& s = table[static_cast<size_t>(number)];
            trimmed(s.symbol, rec + 1, 14);
            s.bitset = rec[70];
            used[static_cast<size_t>(number)] = true;
        }
    }

    std::fputs("symbol\tdate\ttime\topen\thigh\tlow\tclose\tvolume\topenint\n", stdout);
    for (size_t n = 1; n < table.size(); ++n) {
        if (!used[n]) continue;
        const std::string name = "F" + std::to_string(n) + (n <= 255 ? ".DAT" : ".MWD");
        if (!export_file(dir + name, table[n])) {
            std::fprintf(stderr, "naive_export: cannot read %s\n", name.c_str());
            return 2;
        }
    }
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 2;
}
