#pragma once

#include "core/BatchContext.h"
#include "core/Progress.h"
#include "core/Result.h"
#include "scanning/ScanSettings.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// The whole-document stage after a new document was scanned: pages cut into
// pieces, front and back joined, the document split into several. Every step
// works on a copy beside the document and replaces it by a rename, so a
// failed step leaves the scanned pages as they were. Nothing here shows
// anything: failures come back with the operator's message and caption.
namespace ll::scanning {

// The caption of the window that shows a document split after a scan.
inline const QString kSplitFormCaption = QStringLiteral("扫描预处理-文档分割");

struct PostScanResult {
    // The documents of the open batch that now hold the scanned pages: the
    // document itself, or the documents it was split into.
    QStringList documents;
    // The failed steps' messages, in the order they happened.
    std::vector<core::Result> failures;
};

// Runs page split, front/back merge and document split (in that order) on
// the scanned document by the profile; nothing happens without a profile.
// `splitProgress` receives the document split's progress; its cancel flag
// stops the steps between two of them (and the split before it writes),
// leaving the document whole.
PostScanResult ImagesProcess(const core::BatchContext& batch, const QString& imageFullPath,
                             const ScanImageProcessSetting* profile,
                             const core::Progress& splitProgress = {});

// Where a document is split; the values are the stored split types.
enum class SplitRule : std::int16_t { BlankPages = 0, PageCount = 1, BarcodePages = 2 };

// Splits the document of `batch` into new documents of the batch (iSplitType
// a SplitRule's value): at blank pages (dropped), every iPageSplitNum pages,
// or at barcode pages.
// The pages keep their records (marks, and the barcode values read now).
// The new documents are written all or nothing, with their page records;
// only then is the source deleted (image, sidecar, its backup and journal).
// Progress: 0.7, 0.8 and 1 with the split's status texts. A failure keeps
// the source; its message is empty unless something unexpected happened.
core::Result RunSplitDoc(const core::BatchContext& batch, const QString& imagePath, int iSplitType,
                         int iPageSplitNum, bool bBarcodeReName, bool bRemoveBarcodePage,
                         QStringList* newDocuments = nullptr, const core::Progress& progress = {});

// Writes page i of the document as the one-page file sSaveRootPath + i +
// ".tif" (i = 1, 2, ...; the caller passes a folder path ending in "/").
// When a page cannot be written (or the cancel flag is set) the folder is
// deleted and the result is a failure.
core::Result ImageSplitToPages(const QString& imageFullPath, const QString& sSaveRootPath,
                               const core::Progress& progress = {});

} // namespace ll::scanning
