/*
 * Hands one of the directory's three index images to the reader for its format, which prints it,
 * or warns when the image has no name.
 */
#include "metastock/index_dumps.h"

#include "ms_file/emaster_file_reader.h"
#include "ms_file/master_file_reader.h"
#include "ms_file/xmaster_file_reader.h"

namespace {

// The name decides, not the length: a masked index file gets the not-found warning too, while a
// windowed XMASTER, once its table is built, would reach its reader with length 0.
template <class Reader>
void dump_image(const FileBuffer& image, const char* not_found, const WarningSink& warnings) {
    if (image.hasName()) {
        Reader(image.data(), image.length).dump();
    } else {
        print_warning(warnings, not_found);
    }
}

}  // namespace

void dumpIndexFile(const DataDirectory& directory, IndexFile which, const WarningSink& warnings) {
    switch (which) {
        case IndexFile::Master:
            return dump_image<MasterFileReader>(directory.masterFile(), "no MASTER found",
                                                warnings);
        case IndexFile::Emaster:
            return dump_image<EmasterFileReader>(directory.emasterFile(), "no EMASTER found",
                                                 warnings);
        case IndexFile::Xmaster:
            return dump_image<XmasterFileReader>(directory.xmasterFile(), "no XMASTER found",
                                                 warnings);
    }
}
