#pragma once
#include <cstdio>

#include "metastock/data_directory.h"
#include "metastock/error_text.h"
#include "metastock/output_settings.h"
#include "metastock/warning_sink.h"

// Writes the time-series export to out: the header row unless switched off, then for each
// selected entry, in file-number order, one row per price record passing the date
// threshold. An entry without a data file, or with an unusable one, is warned about and
// passed over. False with "bad output format: no columns given" when no column is selected,
// with the read's reason when a data file cannot be read, or with "writing interrupted".
bool printTimeSeries(const DataDirectory& directory, const OutputSettings& settings, FILE* out,
                     const WarningSink& warnings, ErrorText& error);
