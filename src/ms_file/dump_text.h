#pragma once
// Helpers of the -m, -e and -x dumps. Not for hot paths: they allocate and print.
#include <cstdint>
#include <string>

// Bytes of a record from offset up to the first NUL or the end of the record (record_size
// bytes, all inside the image), whichever comes first. Bounded by its record, a dump's text
// stays linear in the size of its input whatever the bytes hold.
std::string raw_text(const uint8_t* record, int32_t record_size, int32_t offset);

// True when bytes first..last (inclusive) of record are all 0.
bool all_zero(const uint8_t* record, int first, int last);

// "warning: <subject>: header: <rule>\n" and "warning: <subject>: record <r>: <rule>\n"
// to standard error.
void warn_header(const char* subject, const char* rule);
void warn_record(const char* subject, int r, const char* rule);

// The header warning of an image whose size is not a whole number of records, one more than
// count_records.
void warn_size_rule(const char* subject, int32_t length, int record_length, int count_records);

// The header rules that MASTER and EMASTER share: byte 0 the record count, byte 2 maxRec,
// bytes 1, 3 and 4-48 zero. The header spans at least 53 bytes of image.
void warn_count_header_rules(const char* subject, const uint8_t* image);
