#pragma once
#include <cstdint>

#include "metastock/data_directory.h"
#include "metastock/error_text.h"

// The --date-from text "YYYY-MM-DD" (year 0..9999, month 1..12, day 1..31, read as sscanf
// reads %d-%d-%d) as YYYYMMDD. False with "parsing date time" otherwise.
bool parse_date(const char* text, int32_t* yyyymmdd, ErrorText& error);

// The --exclude-older-than text "[-]YYYY-MM-DD[ HH:MM:SS]" in local time, through mktime; a
// leading '-' keeps the files modified before it. False with "parsing date time" when the
// text does not read or names no representable time.
bool parse_date_time(const char* text, AgeLimit* age, ErrorText& error);
