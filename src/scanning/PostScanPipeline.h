#pragma once

#include "scanning/ScanSettings.h"

#include <QString>
#include <QStringList>
#include <functional>

// The whole-document stage after a new document was scanned: pages cut into
// pieces, front and back joined, the document split into several. Every step
// works on a copy beside the document and replaces it by a rename, so a
// failed step leaves the scanned pages as they were.
namespace ll::scanning {

// Runs page split, front/back merge and document split (in that order) on
// the scanned document by the profile; nothing happens without a profile.
// Answers the names of the documents of the open batch that now hold the
// scanned pages: the document itself, or the documents it was split into.
QStringList ImagesProcess(const QString& imageFullPath, const ScanImageProcessSetting* profile);

// Progress of a document split for a window that shows it: the bar's target
// (70, 80, 100) and the description line.
using SplitProgress = std::function<void(int percent, const QString& text)>;

// Splits the document file into new documents of the open batch: iSplitType
// 0 at blank pages (dropped), 1 every iPageSplitNum pages, 2 at barcode pages.
// The new documents are written all or nothing; only then is the source
// deleted (image, sidecar and its backup). False, with the source kept, on
// any failure and for any other type.
bool RunSplitDoc(const QString& imagePath, int iSplitType, int iPageSplitNum, bool bBarcodeReName,
                 bool bRemoveBarcodePage, QStringList* newDocuments = nullptr,
                 const SplitProgress& progress = {});

// Writes page i of the document as the one-page file sSaveRootPath + i +
// ".tif" (i = 1, 2, ...; the caller passes a folder path ending in "/").
// When a page cannot be written the folder is deleted and the result is false.
bool ImageSplitToPages(const QString& imageFullPath, const QString& sSaveRootPath);

} // namespace ll::scanning
