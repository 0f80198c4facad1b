// Writes the seed corpus of the fuzz targets: small well-formed images of every format and
// layout, and a few broken on purpose. The output depends on nothing but this program.
//
//     make_fuzz_corpus tests/fuzz/corpus
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture/fixture_writer.h"

namespace {

using fx::Bytes;

std::string root;

void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path dir = std::filesystem::path(root) / target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

fx::Security security(int file_number, const char* symbol, char period, int fields) {
    fx::Security s;
    s.file_number = file_number;
    s.symbol = symbol;
    s.name = std::string(symbol) + " INC";
    s.long_name = std::string(symbol) + " INC LONG NAME";
    s.period = period;
    s.fields = fields;
    s.from_date = 19991231;
    s.to_date = 20050103;
    if (period == 'I') {
        s.time_frame = 5;
        s.first_time = 93000;
        s.last_time = 160000;
    }
    return s;
}

// Two rows in the order of the bit set's fields, dated 1999-12-31 and 2005-01-03.
std::vector<fx::Row> rows_for(uint8_t bitset) {
    std::vector<fx::Row> rows;
    for (int i = 0; i < 2; ++i) {
        fx::Row row;
        if (bitset & 0x01) row.push_back(i == 0 ? 19991231 : 20050103);
        if (bitset & 0x80) row.push_back(93000 + 500 * i);
        for (const int bit : {0x20, 0x02, 0x04, 0x08, 0x10, 0x40}) {
            if (bitset & bit) row.push_back(10.5 + i + bit / 64.0);
        }
        rows.push_back(row);
    }
    return rows;
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One entry of the whole-run input: name index, 16-bit length, content.
Bytes entry(uint8_t which, const Bytes& content) {
    Bytes e = {which, static_cast<uint8_t>(content.size() & 0xFF),
               static_cast<uint8_t>(content.size() >> 8)};
    return cat(e, content);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    root = argv[1];
    const std::vector<fx::Security> low = {security(1, "AAA", 'D', 5), security(2, "BBB", 'I', 6),
                                           security(3, "CCC", 'D', 8)};
    const std::vector<fx::Security> high = {security(256, "XXA", 'D', 7),
                                            security(65535, "XXB", 'I', 8)};

    const Bytes master = fx::master_image(low);
    seed("master_file", "three_records", master);
    seed("master_file", "header_only", fx::master_image({}));
    seed("master_file", "shorter_than_its_count", Bytes(master.begin(), master.end() - 53));
    seed("master_file", "trailing_bytes", cat(master, Bytes(10, 0x20)));

    const Bytes emaster = fx::emaster_image(low);
    seed("emaster_file", "three_records", emaster);
    seed("emaster_file", "header_only", fx::emaster_image({}));
    fx::Security blank = security(7, "DDD", 'D', 7);
    blank.long_name.clear();
    seed("emaster_file", "blank_long_name", fx::emaster_image({blank}));

    const Bytes xmaster = fx::xmaster_image(high);
    seed("xmaster_file", "two_records", xmaster);
    seed("xmaster_file", "header_only", fx::xmaster_image({}));

    // Settings: bit set, columns, flags, separator, prefix length / 2, threshold.
    for (const uint8_t bitset : Bytes{0x1F, 0x3F, 0x7F, 0xFF, 0x8F, 0x9F, 0xBF, 0x01, 0x00}) {
        for (const uint8_t flags : Bytes{0x08, 0x0F}) {
            const Bytes settings = {bitset, 0xFF, flags, '\t', 20, 0x6F, 0x9A, 0x31, 0x01};
            char name[32];
            std::snprintf(name, sizeof name, "bitset_%02x_flags_%02x", bitset, flags);
            const std::vector<fx::Row> rows =
                bitset != 0 ? rows_for(bitset) : std::vector<fx::Row>{};
            seed("data_file", name, cat(settings, fx::price_image(bitset, rows)));
        }
    }

    // Names of the whole-run target: 0 MASTER, 1 EMASTER, 2 XMASTER, 3 F1.DAT, 4 F2.DAT,
    // 5 F3.DAT, 8 F256.MWD, 11 F65535.MWD.
    Bytes dir = cat(entry(0, master), entry(1, emaster));
    dir = cat(dir, entry(2, xmaster));
    const uint8_t data_names[] = {3, 4, 5, 8, 11};
    const fx::Security* const all[] = {&low[0], &low[1], &low[2], &high[0], &high[1]};
    for (size_t i = 0; i < 5; ++i) {
        const uint8_t bitset = fx::master_bitset(all[i]->period, all[i]->fields);
        dir = cat(dir, entry(data_names[i], fx::price_image(bitset, rows_for(bitset))));
    }
    for (uint8_t set = 0; set < 16; ++set) {
        char name[32];
        std::snprintf(name, sizeof name, "option_set_%02d", set);
        seed("run_conversion", name, cat(Bytes{set}, dir));
    }
    // A directory named like a data file, and a MASTER that names a missing F9.DAT.
    seed("run_conversion", "directory_entry",
         cat(Bytes{0},
             cat(entry(0, fx::master_image({security(9, "NNN", 'D', 5)})), entry(0x80 | 14, {}))));
    return 0;
}
