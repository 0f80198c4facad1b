#pragma once

#include "options/command_line.h"

// One conversion run over data_dir with the parsed options: applies the options in their
// fixed order, then the dumps, the symbol listing or the time-series export. Returns 0, or
// 2 after printing "error: ..." to standard error.
int run_conversion(const CommandLineOptions& options, const char* data_dir);
