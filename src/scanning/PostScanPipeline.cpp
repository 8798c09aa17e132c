/*
 * Runs the whole-document steps on a scanned image file: cutting pages apart, joining fronts and
 * backs, and splitting the document into several within its batch. ImagesProcess drives them in
 * that order, each step reading what the one before left at the same path, and gathers the
 * failures for the caller. RunSplitDoc checks the stored split type and hands over to
 * SplitDocumentFile, which analyses the pages, builds the list of new documents and writes them in
 * one call. ImageSplitToPages stands apart and exports one-page files. A cancel is polled between
 * steps through the caller's Progress.
 */
#include "scanning/PostScanPipeline.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "docstore/DocumentOps.h"
#include "docstore/DocumentSession.h"
#include "docstore/DocumentSplitMerge.h"
#include "imaging/ImageProcess.h"
#include "imaging/PageSplitMerge.h"
#include "imaging/TiffFile.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <optional>

namespace ll::scanning {

namespace {

// The result is dropped on purpose: the caller is already returning a failure of its own, which
// matters more than a folder left behind.
void DeleteFolderIfThere(const QString& folder) {
    if (core::FolderExist(folder))
        static_cast<void>(core::FolderDelete(folder));
}

const QString kPreprocessCaption = QStringLiteral("扫描预处理");

// QFile::rename refuses a target that exists, while the C function replaces it on POSIX systems.
// Both paths must be on the same file system.
bool RenameOver(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A path that yields no base name gives an empty string, which SplitDocumentFile rejects as a
// document id.
QString DocumentNameOf(const QString& path) {
    return core::FileBaseName(path).value_or(QString());
}

void LogSplit(const QString& description) {
    core::WriteLog(QStringLiteral("frmSplitDocForScan-RunSplitDoc-") + description, core::AppTitle);
}

// The reason goes into the log and the result's detail, while the message stays empty:
// ImagesProcess then shows only its general split failure.
core::Result SplitFailed(const core::Progress& progress, double fraction, const QString& why) {
    progress.Report(fraction, QStringLiteral("分割文档失败!"));
    LogSplit(why);
    return core::Result::Fail({}, why);
}

core::Result SplitDocumentFile(const core::BatchContext& batch, const QString& imagePath,
                               SplitRule rule, int iPageSplitNum, bool bBarcodeReName,
                               bool bRemoveBarcodePage, QStringList* newDocuments,
                               const core::Progress& progress) {
    // The name alone is not enough: the absolute paths are compared as well, so a file of the same
    // name in another folder is refused.
    const QString id = DocumentNameOf(imagePath);
    // The new documents go into the batch and the source leaves it.
    if (id.isEmpty() || QFileInfo(imagePath).absoluteFilePath() !=
                            QFileInfo(batch.DocumentImagePath(id)).absoluteFilePath())
        return core::Result::Fail({}, imagePath + QStringLiteral(" is no document of the batch"));

    const QString analysing = QStringLiteral("分析图像文档...");
    progress.Report(0.7, analysing);
    // The page records as stored, with this scan's blank and barcode findings
    // laid over them, so the new documents keep what was read.
    QString error;
    std::optional<docstore::Document> record;
    std::vector<int> unread;
    // The session lives only within this if statement, so it is gone before the source is replaced
    // further down. Its error text is copied out for the same reason.
    if (core::Expected<docstore::DocumentSession> session =
            docstore::DocumentSession::Open(imagePath)) {
        // The analysis reports 0 to 1, which is squeezed into 0.7 to 0.8 of the whole: halfway
        // through shows as 0.75. The analysis' own text is ignored in favour of the fixed one, and
        // the cancel flag is passed on.
        const core::Progress analysis{[&progress, &analysing](double fraction, const QString&) {
                                          progress.Report(0.7 + 0.1 * fraction, analysing);
                                      },
                                      progress.cancel};
        // Only the findings the rule needs are asked for; a split by page count needs neither
        // blank nor barcode detection.
        record = session->AnalysedRecords(rule == SplitRule::BlankPages,
                                          rule == SplitRule::BarcodePages, analysis, &unread);
    } else {
        error = session.text();
    }
    // Unread pages are logged but do not stop the split.
    if (!unread.empty())
        LogSplit(imagePath + QStringLiteral(": ") + docstore::UnreadPagesText(unread));
    // Tested before the record, so a cancelled analysis that leaves no record counts as a cancel
    // and is not logged as an unreadable document.
    if (progress.Cancelled())
        return core::Result::Fail({}, QStringLiteral("cancelled"));

    // Indexed by the rule's value, so the order must follow SplitRule: 0 blank pages, 1 page
    // count, 2 barcode pages.
    static const QString runTexts[] = {QStringLiteral("使用空白页分割图像文档..."),
                                       QStringLiteral("使用固定页分割图像文档..."),
                                       QStringLiteral("使用条形码分割图像文档...")};
    progress.Report(0.8, runTexts[int(rule)]);
    if (!record)
        return SplitFailed(progress, 0.8,
                           QStringLiteral("the pages of ") + imagePath +
                               QStringLiteral(" cannot be read: ") + error);
    std::optional<docstore::DocumentList> docs;
    switch (rule) {
    case SplitRule::BlankPages:
        docs = docstore::SplitDocumentForBlankPage(batch, &*record, true);
        break;
    case SplitRule::PageCount:
        // The count is narrowed to 16 bits here, so it must not exceed 32767.
        docs = docstore::SplitDocumentForPageNums(batch, &*record, std::int16_t(iPageSplitNum));
        break;
    case SplitRule::BarcodePages:
        docs = docstore::SplitDocumentForBarcodePage(batch, &*record, bRemoveBarcodePage,
                                                     bBarcodeReName);
        break;
    }
    if (!docs || docs->empty())
        return SplitFailed(progress, 0.8, imagePath + QStringLiteral(" gives no document"));
    // The last point where a cancel is honoured; once the writing below has begun it runs to its
    // end.
    if (progress.Cancelled())
        return core::Result::Fail({}, QStringLiteral("cancelled"));

    progress.Report(1.0, QStringLiteral("保存分割后的图像文档..."));
    // All or nothing: a half-written split next to a kept source would
    // duplicate pages in the batch.
    // Image, sidecar, its backup and any journal: nothing of the source
    // stays, and it goes in one step with the new documents' arrival.
    if (!docstore::WriteSplitDocuments(batch, imagePath, *docs, {}, /*removeSource=*/true))
        return SplitFailed(progress, 1.0,
                           QStringLiteral("the documents split from ") + imagePath +
                               QStringLiteral(" were not written"));
    // A source still present after a successful write is only logged, because the new documents
    // are already in the batch.
    if (core::FileExist(imagePath))
        LogSplit(imagePath + QStringLiteral(" was split but could not be deleted"));
    progress.Report(1.0, QStringLiteral("分割文档成功!"));
    // Filled only on success; after any failure the caller's list is as it was.
    if (newDocuments) {
        newDocuments->clear();
        for (const docstore::Document& doc : *docs)
            *newDocuments << doc.DocumentID;
    }
    return core::Result::Ok();
}

} // namespace

core::Result RunSplitDoc(const core::BatchContext& batch, const QString& imagePath, int iSplitType,
                         int iPageSplitNum, bool bBarcodeReName, bool bRemoveBarcodePage,
                         QStringList* newDocuments, const core::Progress& progress) {
    // The type comes as a plain number, and the check has to precede the cast: SplitRule(3) would
    // index past the three status texts and match no case of the switch.
    if (iSplitType < 0 || iSplitType > 2)
        return core::Result::Fail({}, QStringLiteral("unknown split type %1").arg(iSplitType));
    return SplitDocumentFile(batch, imagePath, SplitRule(iSplitType), iPageSplitNum, bBarcodeReName,
                             bRemoveBarcodePage, newDocuments, progress);
}

PostScanResult ImagesProcess(const core::BatchContext& batch, const QString& imageFullPath,
                             const ScanImageProcessSetting* profile,
                             const core::Progress& splitProgress) {
    PostScanResult result;
    // Set up front so that every early return still names the scanned document; only a successful
    // split replaces it.
    result.documents = QStringList{DocumentNameOf(imageFullPath)};
    if (!profile)
        return result;
    const auto fail = [&](const QString& text) {
        result.failures.push_back(core::Result::Fail(text, {}, kPreprocessCaption));
    };
    if (profile->ImageProcess_AutoSplitPage_Used) {
        const QString pieces = imageFullPath + QStringLiteral("Split");
        // When nothing was cut or no file of pieces appeared, no failure is recorded and the later
        // steps run on the document as it is.
        if (imaging::SplitImageProcess(imageFullPath, pieces,
                                       profile->ImageProcess_AutoSplitPage_Direction,
                                       profile->ImageProcess_AutoSplitPage_Num) &&
            core::FileExist(pieces)) {
            // A rename, so the document is never missing or half copied.
            if (!RenameOver(pieces, imageFullPath)) {
                // The leftover pieces are removed and the remaining steps skipped, since merging
                // or splitting would otherwise work on pages that were never cut.
                core::FileDelete(pieces);
                const QString description = QStringLiteral("cannot replace ") + imageFullPath +
                                            QStringLiteral(" by its cut pages");
                result.failures.push_back(core::Result::Fail(
                    QStringLiteral("执行扫描影像预处理时出现错误，请联系系统开发商!"), description,
                    QStringLiteral("扫描影像预处理")));
                core::WriteLog(QStringLiteral("ScanView-ImagesProcess Err:") + description,
                               core::AppTitle);
                return result;
            }
        }
    }
    if (splitProgress.Cancelled())
        return result;
    // A single page has no back to join, so it is passed over without a failure.
    if (profile->ImageProcess_AutoMergePage_Used && imaging::TiffPageCount(imageFullPath) > 1) {
        // Type 0 puts front and back one above the other; any other value puts them side by side.
        // A failed merge is recorded, yet the document split still follows.
        if (profile->ImageProcess_AutoMergePage_Type == 0) {
            if (!imaging::MergeFaceBackToUpDownPage(imageFullPath))
                fail(QStringLiteral("正反面上下合并页失败！"));
        } else if (!imaging::MergeFaceBackPage(imageFullPath)) {
            fail(QStringLiteral("正反面左右合并页失败！"));
        }
    }
    if (splitProgress.Cancelled())
        return result;
    if (profile->ImageProcess_AutoSplitDoc_Used) {
        QStringList parts;
        core::Result split = RunSplitDoc(
            batch, imageFullPath, profile->ImageProcess_AutoSplitDoc_SplitType,
            profile->ImageProcess_AutoSplitDoc_PageNums,
            profile->ImageProcess_AutoSplitDoc_BarcodeRename,
            profile->ImageProcess_AutoSplitDoc_RemoveBarcodePage, &parts, splitProgress);
        // A cancelled split adds no failure, and the result goes on naming the source document. A
        // real failure always adds the general message, after the split's own if it has one.
        if (split) {
            result.documents = parts;
        } else if (!splitProgress.Cancelled()) {
            // The unexpected failure has a message of its own, shown first.
            if (!split.message().isEmpty())
                result.failures.push_back(split);
            fail(QStringLiteral("自动分割文档失败！"));
        }
    }
    return result;
}

core::Result ImageSplitToPages(const QString& imageFullPath, const QString& sSaveRootPath,
                               const core::Progress& progress) {
    if (sSaveRootPath.isEmpty())
        return core::Result::Fail({}, QStringLiteral("no folder for the pages"));
    // A count of 0 skips the loop, so the result is Ok with no file written.
    const int count = imaging::TifPagesCount(imageFullPath);
    for (int i = 1; i <= count; ++i) {
        if (progress.Cancelled() ||
            !imaging::SaveImage(imageFullPath, i,
                                sSaveRootPath + QString::number(i) + QStringLiteral(".tif"), true,
                                0, false)) {
            // The whole folder goes, including pages written earlier in this call and anything it
            // held before.
            DeleteFolderIfThere(sSaveRootPath);
            return core::Result::Fail(
                {},
                progress.Cancelled()
                    ? QStringLiteral("cancelled")
                    : QStringLiteral("page %1 of %2 was not written").arg(i).arg(imageFullPath));
        }
        // Reported after the page is written: page 2 of 4 gives 0.5.
        progress.Report(double(i) / count);
    }
    return core::Result::Ok();
}

} // namespace ll::scanning
