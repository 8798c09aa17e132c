#pragma once

#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"

#include <QFile>
#include <QString>
#include <QTest>
#include <vector>

// Documents whose pages are told apart by their width: small 1-bit pages,
// so that where each page went after an edit shows in the file.
namespace ll::test {

inline void MakeWidthDocument(const QString& file, const std::vector<int>& widths) {
    QFile::remove(file);
    for (int width : widths) {
        imaging::Image page = imaging::BlankCanvas(width, 40, 1);
        QVERIFY(imaging::AppendTiffPage(file, page).ok());
    }
}

// The widths of the file's pages in order; -1 for a page that cannot be read.
inline std::vector<int> Widths(const QString& file) {
    std::vector<int> widths;
    for (int p = 1, n = imaging::TiffPageCount(file); p <= n; ++p) {
        auto info = imaging::GetImageInfo(file, p);
        widths.push_back(info ? info->width : -1);
    }
    return widths;
}

} // namespace ll::test
