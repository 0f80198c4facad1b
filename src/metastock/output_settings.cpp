/*
 * Turns the column and separator texts into a ColumnSet and a separator byte, and stores columns
 * in the run's settings. A text that parses as an integer is split into bit fields; any other is
 * read as a token list, each token looked up among the time-series columns first, then the symbol
 * columns. Both forms share one layout, with symbol bits moved up by SYMBOL_SHIFT.
 */
#include "metastock/output_settings.h"

#include <cstdint>
#include <string>

#include "metastock/names.h"
#include "ms_file/master_record.h"
#include "number_text/int_parse.h"

namespace {

// A numeric BITSET holds the time-series columns in bits 0..7 and a symbol set from bit 9.
constexpr int SYMBOL_SHIFT = 9;
// Comes to 0x1FFFEFF: bits 0..7 and 9..24 are set, bit 8 stays clear.
constexpr uint32_t ALL_BITS = DEFAULT_TS_COLUMNS | (uint32_t{0xFFFF} << SYMBOL_SHIFT);

// Character arrays rather than pointers: the table needs no relocation and stays read-only.
struct Column {
    // "openint" and its terminator fill all 8 bytes; a longer name would not compile.
    char token[8];
    uint8_t bit;
};

constexpr Column TS_COLUMNS[] = {{"date", FIELD_DATE},     {"time", FIELD_TIME},
                                 {"open", FIELD_OPEN},     {"high", FIELD_HIGH},
                                 {"low", FIELD_LOW},       {"close", FIELD_CLOSE},
                                 {"volume", FIELD_VOLUME}, {"openint", FIELD_OPENINT}};

bool is_delimiter(char c) {
    return c == ',' || c == ';' || c == ':' || c == ' ' || c == '\t' || c == '\n';
}

ColumnSet no_columns() { return ColumnSet{0, 0, 0}; }

bool parse_format_list(const char* text, ColumnSet* columns, ErrorText& error) {
    // Tokens are terminated in place, so the loop works on a writable copy.
    std::string copy(text);
    char* p = &copy[0];
    bool first = true;
    for (;;) {
        while (is_delimiter(*p)) ++p;
        if (*p == '\0') break;
        char* token = p;
        while (*p != '\0' && !is_delimiter(*p)) ++p;
        // At the end of the text p stays on the terminator, which ends the outer loop on its next
        // pass.
        if (*p != '\0') *p++ = '\0';

        if (first) {
            // A list that opens with a sign edits the defaults; otherwise it names columns.
            *columns = token[0] == '+' || token[0] == '-' ? ColumnSet{} : no_columns();
            first = false;
        }

        if (*token == '+') ++token;
        const bool removal = *token == '-';
        if (removal) ++token;

        // A name found in both tables would select the time-series column only.
        uint32_t bits = ts_column_bit(token);
        if (bits == 0) bits = uint32_t{symbol_column_bit(token)} << SYMBOL_SHIFT;
        if (bits == 0) {
            // "none" leaves bits at 0 and so changes nothing: "date,none" still selects date, and
            // "none" alone gives no columns because the list started empty.
            if (equals_nocase(token, "all")) {
                bits = ALL_BITS;
            } else if (!equals_nocase(token, "none")) {
                error.set("invalid format token", token);
                return false;
            }
        }

        const uint8_t ts = static_cast<uint8_t>(bits & 0xFF);
        // One symbol token changes both symbol sets, the one before time-series rows and the one
        // of the listing.
        const uint16_t symbol = static_cast<uint16_t>(bits >> SYMBOL_SHIFT);
        if (removal) {
            columns->ts_columns = static_cast<uint8_t>(columns->ts_columns & ~ts);
            columns->ts_symbol_columns =
                static_cast<uint16_t>(columns->ts_symbol_columns & ~symbol);
            columns->symbol_columns = static_cast<uint16_t>(columns->symbol_columns & ~symbol);
        } else {
            columns->ts_columns = static_cast<uint8_t>(columns->ts_columns | ts);
            columns->ts_symbol_columns = static_cast<uint16_t>(columns->ts_symbol_columns | symbol);
            columns->symbol_columns = static_cast<uint16_t>(columns->symbol_columns | symbol);
        }
    }
    // A text of delimiters alone selects nothing, unlike an empty text, which gives the defaults.
    if (first) *columns = no_columns();
    return true;
}

}  // namespace

void set_columns(OutputSettings& settings, const ColumnSet& columns) {
    settings.ts_symbol_columns = columns.ts_symbol_columns;
    settings.symbol_columns = columns.symbol_columns;
    // The call takes both values, so the current separator is handed back with the new columns.
    ms_set_output_format(settings.render, settings.render.separator, columns.ts_columns);
}

bool parse_field_separator(const char* text, char* separator, ErrorText& error) {
    // The first test keeps text[1] from being read when the text is empty.
    if (text[0] == '\0' || text[1] != '\0') {
        error.set("bad field separator");
        return false;
    }
    *separator = text[0];
    return true;
}

bool parse_output_format(const char* text, ColumnSet* columns, ErrorText& error) {
    if (text == nullptr || text[0] == '\0') {
        *columns = ColumnSet{};
        return true;
    }
    // For example, 515 is 512 + 3: ts_columns becomes 3, and 515 >> 9 = 1 goes to both symbol
    // sets.
    int32_t bits = 0;
    if (!parse_int32(text, &bits)) return parse_format_list(text, columns, error);
    if (bits < 0) {
        error.set("negative output format bitset");
        return false;
    }
    // Bit 8 selects nothing; the symbol sets keep 16 bits of what lies above it.
    const uint16_t symbol = static_cast<uint16_t>(static_cast<uint32_t>(bits) >> SYMBOL_SHIFT);
    *columns = ColumnSet{static_cast<uint8_t>(bits & 0xFF), symbol, symbol};
    return true;
}

uint8_t ts_column_bit(const char* token) {
    for (const Column& c : TS_COLUMNS) {
        if (equals_nocase(token, c.token)) return c.bit;
    }
    return 0;
}

uint16_t symbol_column_bit(const char* token) {
    for (int i = 0; i < SYMBOL_COLUMN_COUNT; ++i) {
        // Column i owns bit i, so a column index above 15 would be lost in the 16-bit result.
        if (equals_nocase(token, symbol_column_name(i))) return static_cast<uint16_t>(1u << i);
    }
    return 0;
}
