#include "metastock/output_settings.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "metastock/data_directory.h"
#include "ms_file/master_record.h"
#include "ms_file/render_settings.h"

OutputSettings output_settings = {DEFAULT_TS_SYMBOL_COLUMNS, DEFAULT_TS_COLUMNS,
                                  DEFAULT_SYMBOL_COLUMNS, '\t', true};

namespace {

// A numeric BITSET holds the time-series columns in bits 0..7 and a symbol set from bit 9.
constexpr int SYMBOL_SHIFT = 9;
constexpr uint32_t ALL_BITS = DEFAULT_TS_COLUMNS | (uint32_t{0xFFFF} << SYMBOL_SHIFT);

struct Column {
    const char* token;
    uint8_t bit;
};

constexpr Column TS_COLUMNS[] = {{"date", FIELD_DATE},     {"time", FIELD_TIME},
                                 {"open", FIELD_OPEN},     {"high", FIELD_HIGH},
                                 {"low", FIELD_LOW},       {"close", FIELD_CLOSE},
                                 {"volume", FIELD_VOLUME}, {"openint", FIELD_OPENINT}};

// ASCII only: column names are plain letters and the locale is never consulted.
bool same_name(const char* token, const char* name) {
    for (;; ++token, ++name) {
        char c = *token;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *name) return false;
        if (c == '\0') return true;
    }
}

bool is_delimiter(char c) {
    return c == ',' || c == ';' || c == ':' || c == ' ' || c == '\t' || c == '\n';
}

void set_columns(uint8_t ts, uint16_t ts_symbol, uint16_t symbol) {
    output_settings.ts_columns = ts;
    output_settings.ts_symbol_columns = ts_symbol;
    output_settings.symbol_columns = symbol;
}

void set_defaults() {
    set_columns(DEFAULT_TS_COLUMNS, DEFAULT_TS_SYMBOL_COLUMNS, DEFAULT_SYMBOL_COLUMNS);
}

}  // namespace

void reset_output_settings() {
    set_defaults();
    output_settings.separator = '\t';
    output_settings.print_header = true;
}

void set_skip_header(unsigned count) { output_settings.print_header = count == 0; }

bool set_float_columns(bool float_openint, bool float_volume) {
    if (float_openint) ms_set_float_column(FIELD_OPENINT);
    if (float_volume) ms_set_float_column(FIELD_VOLUME);
    return true;
}

uint8_t ts_column_bit(const char* token) {
    for (const Column& c : TS_COLUMNS) {
        if (same_name(token, c.token)) return c.bit;
    }
    return 0;
}

uint16_t symbol_column_bit(const char* token) {
    for (int i = 0; i < SYMBOL_COLUMN_COUNT; ++i) {
        if (same_name(token, symbol_column_name(i))) return static_cast<uint16_t>(1u << i);
    }
    return 0;
}

bool DataDirectory::setFieldSeparator(const char* text) {
    if (text[0] == '\0' || text[1] != '\0') {
        setError("bad field separator");
        return false;
    }
    output_settings.separator = text[0];
    return true;
}

bool DataDirectory::setOutputFormat(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        set_defaults();
    } else {
        // strtoll, not strtol: long is 32 bits on Windows, and the clamp is to int32 anyway.
        char* end = nullptr;
        const long long parsed = std::strtoll(text, &end, 0);
        if (end == text || *end != '\0') {
            if (!parseFormatList(text)) return false;
        } else {
            if (parsed < 0) {
                setError("negative output format bitset");
                return false;
            }
            // Bit 8 selects nothing; the symbol sets keep 16 bits of what lies above it.
            const uint32_t bits = static_cast<uint32_t>(parsed > INT32_MAX ? INT32_MAX : parsed);
            const uint16_t symbol = static_cast<uint16_t>(bits >> SYMBOL_SHIFT);
            set_columns(static_cast<uint8_t>(bits & 0xFF), symbol, symbol);
        }
    }
    ms_set_output_format(output_settings.separator, output_settings.ts_columns);
    return true;
}

bool DataDirectory::parseFormatList(const char* text) {
    std::string copy(text);
    char* p = &copy[0];
    bool first = true;
    for (;;) {
        while (is_delimiter(*p)) ++p;
        if (*p == '\0') break;
        char* token = p;
        while (*p != '\0' && !is_delimiter(*p)) ++p;
        if (*p != '\0') *p++ = '\0';

        if (first) {
            // A list that opens with a sign edits the defaults; otherwise it names columns.
            if (token[0] == '+' || token[0] == '-') {
                set_defaults();
            } else {
                set_columns(0, 0, 0);
            }
            first = false;
        }

        if (*token == '+') ++token;
        const bool removal = *token == '-';
        if (removal) ++token;

        uint32_t bits = ts_column_bit(token);
        if (bits == 0) bits = uint32_t{symbol_column_bit(token)} << SYMBOL_SHIFT;
        if (bits == 0) {
            if (same_name(token, "all")) {
                bits = ALL_BITS;
            } else if (!same_name(token, "none")) {
                setError("invalid format token", token);
                return false;
            }
        }

        const uint8_t ts = static_cast<uint8_t>(bits & 0xFF);
        const uint16_t symbol = static_cast<uint16_t>(bits >> SYMBOL_SHIFT);
        if (removal) {
            set_columns(static_cast<uint8_t>(output_settings.ts_columns & ~ts),
                        static_cast<uint16_t>(output_settings.ts_symbol_columns & ~symbol),
                        static_cast<uint16_t>(output_settings.symbol_columns & ~symbol));
        } else {
            set_columns(static_cast<uint8_t>(output_settings.ts_columns | ts),
                        static_cast<uint16_t>(output_settings.ts_symbol_columns | symbol),
                        static_cast<uint16_t>(output_settings.symbol_columns | symbol));
        }
    }
    if (first) set_columns(0, 0, 0);
    return true;
}
