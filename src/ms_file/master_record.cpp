/*
 * Renders a MasterRecord, or the names of its columns, as one separator-joined line. Both writers
 * walk the column bits from 0 to 9 and skip the unselected ones, so a header lines up with rows
 * written for the same mask. Neither is told the buffer size, so the caller must supply the full
 * capacity.
 */
#include "ms_file/master_record.h"

#include <cstring>

#include "number_text/int_text.h"

namespace {

// Character arrays rather than pointers: the table needs no relocation and stays read-only.
constexpr char column_names[SYMBOL_COLUMN_COUNT][14] = {
    "symbol",      "long_name", "barsize",      "from_date",     "to_date",
    "file_number", "file_name", "field_bitset", "record_number", "kind"};

// Copies a NUL-terminated field of capacity bytes, never reading past the field.
char* put_field(char* out, const char* field, size_t capacity) {
    // A field that fills its capacity without a NUL is cut there. No NUL is written, so the next
    // column continues at the returned pointer.
    const size_t n = strnlen(field, capacity);
    std::memcpy(out, field, n);
    return out + n;
}

}  // namespace

const char* symbol_column_name(int index) {
    return index >= 0 && index < SYMBOL_COLUMN_COUNT ? column_names[index] : "";
}

int32_t mr_to_string(char* destination, const MasterRecord& mr, uint16_t columns, char separator) {
    char* out = destination;
    for (int i = 0; i < SYMBOL_COLUMN_COUNT; ++i) {
        if (!(columns & (1u << i))) continue;
        // The index is turned back into its COL_ bit to match the case labels. As i stops at 9,
        // the default can only be COL_KIND.
        switch (1u << i) {
            case COL_SYMBOL:
                // Leaving out the terminator's byte limits the symbol to 14 characters, which the
                // widest-row figure counts on.
                out = put_field(out, mr.c_symbol, sizeof mr.c_symbol - 1);
                break;
            case COL_LONG_NAME:
                out = put_field(out, mr.c_long_name, sizeof mr.c_long_name - 1);
                break;
            case COL_BARSIZE:
                *out++ = mr.barsize;
                break;
            case COL_FROM_DATE:
                out += date_to_text(out, mr.from_date);
                break;
            case COL_TO_DATE:
                out += date_to_text(out, mr.to_date);
                break;
            case COL_FILE_NUMBER:
                out += int32_to_dec(out, mr.file_number);
                break;
            case COL_FILE_NAME:
                out = put_field(out, mr.file_name, sizeof mr.file_name - 1);
                break;
            case COL_FIELD_BITSET:
                out += int32_to_dec(out, mr.field_bitset);
                break;
            case COL_RECORD_NUMBER:
                out += int32_to_dec(out, mr.record_number);
                break;
            default:  // COL_KIND
                *out++ = mr.kind;
                break;
        }
        *out++ = separator;
    }
    // Each column leaves a separator behind it; stepping back lets the NUL replace the last one,
    // so that separator needs no extra room. With no column selected, out has not moved and the
    // result is an empty string with count 0.
    if (out != destination) --out;
    *out = '\0';
    return static_cast<int32_t>(out - destination);
}

// The ten names take 87 characters and nine separators bring that to 96, so a buffer sized for a
// row also holds the header.
int32_t mr_header_to_string(char* destination, uint16_t columns, char separator) {
    char* out = destination;
    for (int i = 0; i < SYMBOL_COLUMN_COUNT; ++i) {
        if (!(columns & (1u << i))) continue;
        const size_t n = std::strlen(column_names[i]);
        std::memcpy(out, column_names[i], n);
        out += n;
        *out++ = separator;
    }
    if (out != destination) --out;
    *out = '\0';
    return static_cast<int32_t>(out - destination);
}
