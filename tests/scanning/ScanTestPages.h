#pragma once

#include "core/AppGlobals.h"
#include "core/BatchContext.h"
#include "imaging/Image.h"
#include "imaging/TiffFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QRect>
#include <leptonica/allheaders.h>
#include <vector>

namespace ll::test {

// The event loop the scan session runs its acquisitions in.
inline QCoreApplication& ScanTestApp() {
    static int argc = 1;
    static char name[] = "scanning_tests";
    static char* argv[] = {name, nullptr};
    if (auto* app = QCoreApplication::instance())
        return *app;
    static QCoreApplication app(argc, argv);
    return app;
}

// The documents of the batch, by name.
inline QStringList BatchDocuments(const core::BatchContext& batch) {
    return QDir(batch.Path()).entryList({"*.tif"}, QDir::Files, QDir::Name);
}

// A white page of the depth (1, 8 or 32) at 200 dpi with black rectangles.
inline imaging::Image MakePage(int width, int height, int depth,
                               const std::vector<QRect>& ink = {}) {
    Pix* pix = pixCreate(width, height, depth);
    if (depth == 1)
        pixClearAll(pix);
    else
        pixSetAll(pix);
    for (const QRect& r : ink) {
        Box* box = boxCreate(r.x(), r.y(), r.width(), r.height());
        if (depth == 1)
            pixSetInRect(pix, box);
        else
            pixClearInRect(pix, box);
        boxDestroy(&box);
    }
    pixSetResolution(pix, 200, 200);
    return imaging::Image(imaging::PixPtr(pix));
}

// A page with a block of "text" in its middle, well inside any edge band.
inline imaging::Image InkedPage(int width = 400, int height = 500, int depth = 1) {
    return MakePage(
        width, height, depth,
        {QRect(width / 4, height / 4, width / 2, 30), QRect(width / 4, height / 2, width / 3, 30)});
}

// Appends the pages to a TIFF file; false when one could not be written.
inline bool WritePages(const QString& file, const std::vector<imaging::Image>& pages) {
    for (const imaging::Image& page : pages)
        if (!imaging::AppendTiffPage(file, page))
            return false;
    return true;
}

// Share of black pixels of a 1-bit page, or of pixels darker than mid-gray.
inline double InkShare(const imaging::Image& page, QRect area = {}) {
    Pix* gray = pixConvertTo8(page.pix(), 0);
    if (area.isNull())
        area = QRect(0, 0, page.Width(), page.Height());
    long dark = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            l_uint32 v = 0;
            pixGetPixel(gray, x, y, &v);
            dark += v < 128;
            ++all;
        }
    pixDestroy(&gray);
    return all ? double(dark) / double(all) : 0.0;
}

} // namespace ll::test
