/*
 * Builds page records from an image file, writes the image of a new document, changes pages in
 * place and deletes documents, leaving pixels and TIFF structure to the imaging functions. The
 * page functions take a path and 1-based positions, log a failure and hand its cause back; they do
 * not touch sidecar records, which the caller has to keep in step. Where a document name leads to
 * a file that is written or deleted, the name is tested first. Deletion puts the document into the
 * recycle area before the image goes, and the sidecar goes last.
 */
#include "docstore/DocumentOps.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "core/OrderedWork.h"
#include "docstore/DocumentNames.h"
#include "docstore/RecycleArea.h"
#include "docstore/Utility.h"
#include "imaging/ImageProcess.h"
#include "imaging/PageAnalysis.h"
#include "imaging/TiffFile.h"

#include <algorithm>
#include <vector>

namespace ll::docstore {
namespace {

void Log(const QString& message) {
    core::WriteLog(message, core::AppTitle);
}

// An empty type counts as TIFF, so a document whose type was not set is composed in one call as
// well.
bool IsTiffType(const QString& docType) {
    return docType.isEmpty() || docType.compare(QStringLiteral("tif"), Qt::CaseInsensitive) == 0 ||
           docType.compare(QStringLiteral("tiff"), Qt::CaseInsensitive) == 0;
}

// The page records of a file. Blank tests and barcode reads take tens of
// milliseconds a page, so the pages are shared out among the processor's
// cores.
std::vector<imaging::PageInfo> AnalysePages(const QString& file, int count, bool blank,
                                            bool barcode, const core::Progress& progress) {
    // Sized before the threads start, so each index writes its own element and no lock is needed.
    // A negative count would turn into a huge size_t, hence the max.
    std::vector<imaging::PageInfo> infos(size_t(std::max(count, 0)));
    if (!blank && !barcode)
        return infos;
    core::ParallelFor(
        count, core::WorkThreads(),
        [&](int i) {
            infos[size_t(i)] = imaging::GetPageInfoFromFile(file, i + 1, blank, barcode);
        },
        progress);
    return infos;
}

} // namespace

std::optional<Document> CreateDocumentForImage(const core::BatchContext& batch,
                                               const QString& sFileName, bool bNewDocumentID,
                                               bool bAnalyseBlankPage, bool bAnalysBarcode,
                                               const core::Progress& progress,
                                               std::vector<int>* failedPages) {
    Document doc;
    if (bNewDocumentID) {
        doc.DocumentID = SharedUtility().CreateUnusedDocumentID(batch);
        if (doc.DocumentID.isEmpty()) {
            Log("DocumentHelper-CreateDocumentForImage-Err:no free document identifier");
            return std::nullopt;
        }
    } else {
        auto base = core::FileBaseName(sFileName);
        if (!base) {
            Log("DocumentHelper-CreateDocumentForImage-Err:file name has no extension: " +
                sFileName);
            return std::nullopt;
        }
        doc.DocumentID = *base;
    }
    doc.DocType = core::FileExtension(sFileName);

    // A count below 1 becomes 1, so the document has at least one page record even when no TIFF
    // pages are counted.
    const std::int16_t count = std::max<std::int16_t>(imaging::TifPagesCount(sFileName), 1);
    const std::vector<imaging::PageInfo> infos =
        AnalysePages(sFileName, count, bAnalyseBlankPage, bAnalysBarcode, progress);
    // After a cancel some entries may still hold their defaults, which would read as "not blank,
    // no barcode". The test therefore stands before any record is made from them.
    if (progress.Cancelled())
        return std::nullopt;
    for (std::int16_t page = 1; page <= count; ++page) {
        const imaging::PageInfo& info = infos[size_t(page - 1)];
        auto record = std::make_shared<Page>();
        record->PageNo = QString::number(page);
        record->IsBlankPage = info.IsBlankPage;
        record->BarcodeValue = info.BarcodeValue;
        record->RemarkValue = info.RemarkValue;
        doc.AddPage(record, -1);
        if (info.Failed && failedPages)
            failedPages->push_back(page);
    }
    return doc;
}

core::Result CreateDocumentImageForDocument(const core::BatchContext& batch,
                                            const QString& sSourceFile, Document* objDoc,
                                            const core::Progress& progress,
                                            const QString& writeTo) {
    if (!objDoc || objDoc->PageCount() == 0)
        return core::Fail(core::FailKind::BadArgument, "a document without pages");
    const QString prefix = QStringLiteral("DocumentHelper-CreateDocumentImageForDocument-");
    const auto fail = [&prefix](core::Failure failure) {
        Log(prefix + failure.text());
        return core::Result(std::move(failure));
    };
    if (!IsSafeDocumentName(objDoc->DocumentID))
        return fail(core::Fail(core::FailKind::BadArgument,
                               "not a usable document name: " + objDoc->DocumentID));
    const QString documentPath = batch.DocumentFilePath(objDoc);
    // Tested even with writeTo, as the file written there is meant for this place later.
    if (core::FileExist(documentPath))
        return fail(core::Fail(core::FailKind::Other,
                               "a document of that name exists already: " + documentPath));
    const QString target = writeTo.isEmpty() ? documentPath : writeTo;

    // All page numbers are parsed before anything is written, so a bad one leaves the target
    // untouched. Pages named "3", "1", "3" collect the source pages 3, 1 and 3, and are called 1,
    // 2 and 3 once the file stands.
    std::vector<imaging::TiffPageRef> pages;
    for (const PagePtr& page : objDoc->Pages()) {
        bool ok = false;
        int number = page->PageNo.toInt(&ok);
        if (!ok || number < 1)
            return fail(core::Fail(core::FailKind::BadArgument,
                                   "page number is not a number: " + page->PageNo));
        pages.push_back({sSourceFile, number});
    }

    if (IsTiffType(objDoc->DocType)) {
        if (const core::Result status = imaging::ComposeTiffFile(target, pages); !status)
            return fail(status.failure());
    } else {
        // Another type is written page by page by the save rules; on failure
        // nothing of it stays.
        for (size_t i = 0; i < pages.size(); ++i) {
            // The first page starts the file and the later ones are added behind it, so the loop
            // must run in page order.
            const bool append = i > 0;
            const core::Result saved =
                progress.Cancelled()
                    ? core::Fail(core::FailKind::Cancelled, core::kCancelledDetail)
                    : imaging::SaveImage(pages[i].file, pages[i].page, target, true, 0, append);
            if (!saved) {
                core::FileDelete(target);
                return saved;
            }
            progress.Report(double(i + 1) / double(pages.size()));
        }
    }

    // Up to here PageNo names a page of the source, from here on a page of the written file. An
    // early return skips this, so a failed call leaves the numbers as they were and can be
    // repeated.
    std::int16_t number = 1;
    for (const PagePtr& page : objDoc->Pages())
        page->PageNo = QString::number(number++);
    return {};
}

core::Result InsertPage(const QString& sSourceFile, const QString& sDestFile, std::int16_t iPageNum,
                        bool IsInsertAllPage) {
    // Pages from other programs are brought to our own layout as they come
    // in; the document's own pages are copied as they are.
    imaging::TiffComposeOptions compose;
    compose.passthroughReady = true;
    const core::Result status =
        IsInsertAllPage ? imaging::InsertTiffPages(sSourceFile, sDestFile, iPageNum, compose)
                        : imaging::InsertTiffPage(sSourceFile, sDestFile, iPageNum, compose);
    if (!status)
        Log(QStringLiteral("DocumentHelper-InsertPage-") + status.text());
    return status;
}

core::Result DeletePage(const QString& sFileName, std::int16_t iPageNum) {
    const core::Result status = imaging::DeleteTiffPage(sFileName, iPageNum);
    if (!status)
        Log(QStringLiteral("DocumentHelper-DeletePage-Err:") + status.text());
    return status;
}

core::Result MovePage(const QString& sFileName, std::int16_t iFrom, std::int16_t iBefore, bool) {
    const int count = imaging::TiffPageCount(sFileName);
    // iBefore may be count + 1, the place behind the last page, while iFrom must be an existing
    // page. With a count of 0 no iFrom passes.
    if (iFrom < 1 || iFrom > count || iBefore < 1 || iBefore > count + 1) {
        const core::Failure failure = core::Fail(
            core::FailKind::OutOfRange, QString("page %1 cannot move before %2 in %3 pages of %4")
                                            .arg(iFrom)
                                            .arg(iBefore)
                                            .arg(count)
                                            .arg(sFileName));
        Log(QStringLiteral("DocumentHelper-MovePage-") + failure.text());
        return failure;
    }
    // Taking the page out moves those behind it one place forward, hence the - 1. In 5 pages,
    // iFrom 2 and iBefore 5 give 4. iBefore 2 and 3 both give 2, the page's own place, and the
    // file is not rewritten.
    const int to = iBefore <= iFrom ? iBefore : iBefore - 1;
    if (to == iFrom)
        return {};
    const core::Result status = imaging::MoveTiffPage(sFileName, iFrom, to);
    if (!status)
        Log(QStringLiteral("DocumentHelper-MovePage-") + status.text());
    return status;
}

namespace {

// The "new" file is the journal of DocumentSession. Left behind, it would be looked at when a
// later document of the same name is opened, and its records might be applied there.
void DeleteSidecars(const core::BatchContext& batch, const QString& id) {
    const QString sidecar = batch.SidecarPath(id);
    core::FileDelete(sidecar);
    core::FileDelete(sidecar + "bak");
    core::FileDelete(sidecar + "new");
}

// The document's image goes, after it was kept in the batch's recycle area;
// then its sidecar and what an older edit left beside it.
bool RecycleAndDelete(const core::BatchContext& batch, const QString& image, const QString& id) {
    const RecycleArea area(batch.Path());
    QString entry;
    // The entry is made while image and sidecar still exist. If it cannot be made, nothing has
    // been deleted yet.
    if (!area.AddDocument(image, RecycleReason::DeletedDocument, &entry))
        return false;
    if (!core::FileDelete(image)) {
        Log("DocumentHelper-DeleteDocument-Err:cannot delete " + image);
        // The document stays in the batch, so its entry is withdrawn again. The result of Forget
        // is dropped because the call has already failed.
        static_cast<void>(area.Forget(entry));
        return false;
    }
    DeleteSidecars(batch, id);
    return true;
}

} // namespace

bool DeleteDocument(const core::BatchContext& batch, const Document* objDoc) {
    // The name becomes part of paths that are deleted, so it is tested before a path is built from
    // it.
    if (!objDoc || !IsSafeDocumentName(objDoc->DocumentID)) {
        Log(QStringLiteral("DocumentHelper-DeleteDocument-Err:not a document of the batch"));
        return false;
    }
    const QString image = batch.DocumentFilePath(objDoc);
    if (!core::FileExist(image)) {
        // Records without pages: nothing to keep.
        DeleteSidecars(batch, objDoc->DocumentID);
        return false;
    }
    return RecycleAndDelete(batch, image, objDoc->DocumentID);
}

// There is no separate branch for a missing image here: if the recycle area does not take the
// document, its sidecar files stay too.
bool DeleteDocumentEx(const core::BatchContext& batch, const QString& sDocumentID) {
    if (!IsSafeDocumentName(sDocumentID)) {
        Log("DocumentHelper-DeleteDocumentEx-Err:not a document name: " + sDocumentID);
        return false;
    }
    return RecycleAndDelete(batch, batch.DocumentImagePath(sDocumentID), sDocumentID);
}

} // namespace ll::docstore
