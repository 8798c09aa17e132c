// TIFF input through our reader and the page surgery: page count, page
// information and pixels, then deleting, moving and composing pages of the
// file as an edit would, and as an import does.
#include "FuzzSupport.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"

#include <QFile>
#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ll::imaging;
    const QString input = ll::fuzz::WriteInput(QStringLiteral("in.tif"), data, size);
    const int pages = TiffPageCount(input);
    if (pages < 1)
        return 0;
    const int looked = std::min(pages, 3);
    for (int page = 1; page <= looked; ++page) {
        // Any answer will do; only a crash or a leak is a finding.
        static_cast<void>(GetImageInfo(input, page));
        static_cast<void>(ReadPage(input, page));
    }

    const QString edited = ll::fuzz::AppFolder() + "/edit.tif";
    QFile::remove(edited);
    QFile::copy(input, edited);
    if (pages > 1) {
        static_cast<void>(MoveTiffPage(edited, 1, pages));
        static_cast<void>(DeleteTiffPage(edited, 1));
    }
    std::vector<TiffPageRef> refs;
    for (int page = looked; page >= 1; --page)
        refs.push_back({input, page});
    const QString composed = ll::fuzz::AppFolder() + "/composed.tif";
    QFile::remove(composed);
    // What was composed reads back with every page.
    if (ComposeTiffFile(composed, refs).ok() && TiffPageCount(composed) != looked)
        __builtin_trap();
    // Taken in as an import does: pages recoded to our own layout.
    TiffComposeOptions convert;
    convert.passthroughReady = true;
    convert.threads = 1;
    QFile::remove(composed);
    if (ComposeTiffFile(composed, refs, convert).ok() && TiffPageCount(composed) != looked)
        __builtin_trap();
    return 0;
}
