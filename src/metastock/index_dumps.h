#pragma once

#include "metastock/data_directory.h"
#include "metastock/warning_sink.h"

enum class IndexFile { Master, Emaster, Xmaster };

// The -m, -e or -x dump of the directory's index file to standard output, with its rule
// warnings on standard error; "no MASTER found" (EMASTER, XMASTER) when it was not found.
void dumpIndexFile(const DataDirectory& directory, IndexFile which, const WarningSink& warnings);
