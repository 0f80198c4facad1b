#pragma once
#include <cstdio>

#include "metastock/data_directory.h"
#include "metastock/error_text.h"
#include "metastock/output_settings.h"

// Writes the symbol listing of the selected entries to out: a header row unless switched
// off, then one row of the settings' symbol columns per entry, in file-number order. False
// with "bad output format: no symbol columns given" when none is selected, or with "writing
// interrupted" when a write or the final flush failed.
bool printSymbols(const DataDirectory& directory, const OutputSettings& settings, FILE* out,
                  ErrorText& error);
