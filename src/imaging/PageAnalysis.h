#pragma once

#include <QString>

namespace ll::imaging {

// What analysing one page of a document file finds out: the fields of a
// document's page record (its page number is set by the caller).
struct PageInfo {
    bool IsBlankPage = false;
    QString BarcodeValue;
    QString RemarkValue;
    // The analysis asked for could not be done (the page could not be
    // decoded): the other fields say nothing about the page.
    bool Failed = false;
};

// The remark a page found blank is given.
inline const QString kBlankPageRemark = QStringLiteral("空白页");

// Reads page `page` (1-based) of `file` and, as asked, tests it for being
// blank (it is made black-and-white first; then the file call of the blank
// test: 50, 10, 5, false) and reads its barcode (ReadPageBarcode). With
// neither asked for the file is not read at all. A blank page gets
// IsBlankPage true and the remark "空白页". On failure the daily log gets
// "mdlImageProcess-GetPageInfoFromFile-<description> Err=<stage>" (1 before
// the page is loaded, 2 after loading, 3 after the blank test, 32 at the
// barcode read, 4 at the end) and a fresh record marked Failed comes back.
PageInfo GetPageInfoFromFile(const QString& file, int page, bool analyseBlank, bool readBarcode);

} // namespace ll::imaging
