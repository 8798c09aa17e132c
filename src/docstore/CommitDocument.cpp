/*
 * Exports the documents of a batch into a target folder, keeps the export choices in the ini file
 * and can delete the batch afterwards. ExportOpenBatch works out the target root, hands both name
 * lists to CommitDocument and goes on to the settings and the deletion only after complete
 * success. CommitDocument walks the two lists by a common index and stops at the first failure.
 * With recognition on, it loads a document's stored texts before ExportDocument and stores newly
 * read ones after it. CheckCommitFolder and ExistingExportFiles are not called by either, so a
 * caller has to ask them first.
 */
#include "docstore/CommitDocument.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Ini.h"
#include "core/Log.h"
#include "docstore/Batch.h"
#include "docstore/DocumentExport.h"
#include "docstore/DocumentSession.h"
#include "imaging/ImageProcess.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <optional>

namespace ll::docstore {
namespace {

// The recognised texts kept with the document's page records, by position.
std::map<std::int16_t, std::shared_ptr<const imaging::OcrPageText>>
StoredPageTexts(const core::BatchContext& batch, const QString& document) {
    // Keys count pages from 1, so pages[0] is stored under 1. Pages without a record or text get
    // no entry, and unreadable records give an empty map instead of an error, which leaves nothing
    // to reuse.
    std::map<std::int16_t, std::shared_ptr<const imaging::OcrPageText>> texts;
    const std::optional<Document> records = ReadDocumentRecords(batch.DocumentImagePath(document));
    if (!records)
        return texts;
    const std::vector<PagePtr> pages = records->Pages();
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i] && pages[i]->Text)
            texts[std::int16_t(i + 1)] = pages[i]->Text;
    return texts;
}

// Keeps the texts read in this export with the document's page records, so
// that the next export need not read those pages again. Each text carries
// its page's key: one stored for a page that changed meanwhile is simply
// not used. Not kept: logged, the export stands.
void StorePageTexts(
    const core::BatchContext& batch, const QString& document,
    const std::map<std::int16_t, std::shared_ptr<const imaging::OcrPageText>>& texts) {
    core::Expected<DocumentSession> session =
        DocumentSession::Open(batch.DocumentImagePath(document));
    // Folds a session that did not open and a text that could not be stored into one Result, so
    // both end in the same log line.
    const core::Result stored =
        session ? session->SetPageTexts(texts) : core::Result(session.failure());
    if (!stored)
        core::WriteLog("CommitDocument-the recognised text of " + document +
                           " is not kept: " + stored.text(),
                       core::AppTitle);
}

// toShort fails for text that is no number and for values outside -32768 to 32767, so "abc" and
// "40000" both read as 0, a valid choice for each of these options. A number that fits but names
// no choice, such as 7, is returned as it is.
std::int16_t ReadNumber(const QString& key) {
    bool ok = false;
    const short value =
        core::ReadIni(core::IniFilePath(), kCommitSection, key, QStringLiteral("0")).toShort(&ok);
    return ok ? value : 0;
}

// Only "true", in upper or lower case, counts as set; "1" or "yes" reads as false.
bool ReadBool(const QString& key) {
    return core::ReadIni(core::IniFilePath(), kCommitSection, key, QStringLiteral("False"))
               .compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
}

} // namespace

// SaveType is passed on as a yes or no: 0 means a file per page, and any other value means one
// multi-page file.
ExportFormat CommitOptions::Format() const {
    return ExportFormat::FromStored(SaveFileType, IsPageFile(), CompressionType, CompressionRatios,
                                    SubFolderType);
}

CommitOptions ReadCommitOptions() {
    CommitOptions o;
    o.SaveFileType = ReadNumber(QStringLiteral("SaveFileType"));
    o.SaveType = ReadNumber(QStringLiteral("SaveType"));
    o.CompressionType = ReadNumber(QStringLiteral("CompressionType"));
    o.CompressionRatios = ReadNumber(QStringLiteral("CompressionRatios"));
    o.ReNameType = ReadNumber(QStringLiteral("ReNameType"));
    o.ReNameFormat = core::ReadIni(core::IniFilePath(), kCommitSection,
                                   QStringLiteral("ReNameFormat"), QString());
    o.SubFolderType = ReadNumber(QStringLiteral("SubFolderType"));
    o.SavePath =
        core::ReadIni(core::IniFilePath(), kCommitSection, QStringLiteral("SavePath"), QString());
    o.IsDeleteBatch = ReadBool(QStringLiteral("IsDeleteBatch"));
    o.IsCreateBatchName = ReadBool(QStringLiteral("IsCreateBatchName"));
    o.OcrPdf = ReadBool(QStringLiteral("OcrPdf"));
    o.OcrLanguages = core::ReadIni(core::IniFilePath(), kCommitSection,
                                   QStringLiteral("OcrLanguages"), imaging::kDefaultOcrLanguages)
                         .trimmed();
    // A value made of blanks trims to empty, which stands for the system's data folder.
    o.OcrDataPath =
        core::ReadIni(core::IniFilePath(), kCommitSection, QStringLiteral("OcrDataPath"), QString())
            .trimmed();
    return o;
}

bool WriteCommitOptions(const CommitOptions& o) {
    const QString file = core::IniFilePath();
    // The array order is the order of writing. OcrLanguages and OcrDataPath are left out on
    // purpose of the wizard's set. A new option needs the same key here and in ReadCommitOptions,
    // or it will not survive a restart.
    const std::pair<const char*, QString> values[] = {
        {"SaveFileType", QString::number(o.SaveFileType)},
        {"SaveType", QString::number(o.SaveType)},
        {"CompressionType", QString::number(o.CompressionType)},
        {"CompressionRatios", QString::number(o.CompressionRatios)},
        {"ReNameType", QString::number(o.ReNameType)},
        {"ReNameFormat", o.ReNameFormat},
        {"SavePath", o.SavePath},
        {"IsCreateBatchName", BoolText(o.IsCreateBatchName)},
        {"SubFolderType", QString::number(o.SubFolderType)},
        {"IsDeleteBatch", BoolText(o.IsDeleteBatch)},
        {"OcrPdf", BoolText(o.OcrPdf)},
    };
    std::vector<std::pair<QString, QString>> pairs;
    for (const auto& [key, value] : values)
        pairs.emplace_back(QString::fromLatin1(key), value);
    return core::WriteIniValues(file, kCommitSection, pairs);
}

QString CommitTargetRoot(const CommitOptions& options, const QString& batchName) {
    QString root = options.SavePath;
    // Only the test is trimmed, the path itself is used as stored. Without this return, an empty
    // SavePath plus batch name could turn into a path at the file-system root.
    if (root.trimmed().isEmpty())
        return {};
    // SavePath "/out/" and batch "B7" give "/out/B7/"; with the option off the result is "/out/".
    if (options.IsCreateBatchName)
        root = core::AddBackslash(root) + batchName + "/";
    return root;
}

QString CheckCommitFolder(const core::BatchContext& batch, const CommitOptions& options) {
    if (options.SavePath.trimmed().isEmpty())
        return kCommitNoFolderText;
    // Tests the composed root, not SavePath, because the batch name can move the target: "/data/"
    // looks harmless, yet with batch "B7" it becomes "/data/B7/", which may be the batch root
    // itself. The order of the tests decides which message is shown when several would apply.
    if (IsInsideBatchRoot(CommitTargetRoot(options, batch.Name())))
        return kCommitFolderInBatchesText;
    if (options.IsDeleteBatch && options.WritesFirstPageOnly())
        return kCommitDeleteRefusedText;
    return {};
}

QStringList ExistingExportFiles(const core::BatchContext& batch, const CommitOptions& options,
                                const QStringList& aryDocs, const QStringList& NewDocumentNames) {
    // The same root that ExportOpenBatch uses, so the paths checked are those the run would write
    // to.
    const QString root = CommitTargetRoot(options, batch.Name());
    QStringList existing;
    if (root.isEmpty())
        return existing;
    // Stops at the end of the shorter list. Lists of different length are not reported here;
    // CommitDocument refuses them.
    for (qsizetype n = 0; n < aryDocs.size() && n < NewDocumentNames.size(); ++n)
        for (const QString& file :
             ExportTargetFiles(batch, aryDocs[n], options.Format(), root, NewDocumentNames[n]))
            if (QFileInfo::exists(file))
                existing << file;
    return existing;
}

QString CommitDocumentFailedText(const QString& document, const QString& cause,
                                 const QStringList& notExported) {
    // Both values go into one arg() call, which fills the places in a single pass, so a "%2"
    // inside a document name is not taken for a place.
    QString text = QStringLiteral("文档 %1 不能导出：%2").arg(document, cause);
    // Empty when the last document of the run failed; the second sentence is then left off.
    if (!notExported.isEmpty())
        text += QStringLiteral("\n导出已停止，以下文档未导出：") +
                notExported.join(QStringLiteral("，"));
    return text;
}

QString CommitRecognisingText(const QString& document, int done, int pages) {
    return kCommitRunningText +
           QStringLiteral(" 文字识别 %1：已识别 %2/%3 页").arg(document).arg(done).arg(pages);
}

core::Result CommitDocument(const core::BatchContext& batch, const QStringList& aryDocs,
                            const CommitOptions& options, const QString& sSaveRootPath,
                            const QStringList& NewDocumentNames, const core::Progress& progress) {
    const ExportFormat format = options.Format();
    std::optional<imaging::OcrSettings> recognise;
    if (options.OcrPdf) {
        recognise.emplace();
        recognise->languages = options.OcrLanguages;
        recognise->dataPath = options.OcrDataPath;
    }
    // The loop uses one index for both lists, so a difference in length has to be refused before
    // anything is written.
    if (aryDocs.size() != NewDocumentNames.size())
        return core::Result::Fail(
            kCommitMismatchText,
            QString("%1 documents, %2 new names").arg(aryDocs.size()).arg(NewDocumentNames.size()),
            kCommitMismatchCaption);
    if (sSaveRootPath.trimmed().isEmpty())
        return core::Result::Fail({}, QStringLiteral("no export folder"));
    // The engines load their languages once for the whole run.
    std::unique_ptr<ExportText> text;
    // `text` is made only for PDF, even if OcrPdf is set with another format. From here on a null
    // `text` means no recognition. Preparing the engines before the loop makes a missing language
    // stop the run before the first document is exported.
    if (recognise && format.type == ExportFileType::Pdf) {
        text = std::make_unique<ExportText>(*recognise);
        if (const core::Result ready = text->engines.Prepare(); !ready) {
            core::WriteLog("CommitDocument-" + ready.detail(), core::AppTitle);
            return core::Result::Fail(kCommitOcrFailedText, ready.detail());
        }
    }
    // With no documents the loop is skipped, nothing is divided by total, and the run succeeds.
    const int total = int(aryDocs.size());
    progress.Report(0, kCommitRunningText);
    // What a killed export left in the root goes as the next one starts.
    RemoveStaleExportParts(sSaveRootPath);
    for (int n = 0; n < total; ++n) {
        if (progress.Cancelled())
            return core::Result::Fail({}, core::kCancelledDetail);
        // Each document gets an equal share of the bar: with four documents, the second (n = 1)
        // runs from 0.25 to 0.5. The cast to double is needed, as n / total in integers would be
        // 0.
        core::Progress document = progress.Span(double(n) / total, double(n + 1) / total);
        // The stored texts first: opening the records finishes an edit that
        // was cut short, which may change the image.
        if (text)
            text->stored = StoredPageTexts(batch, aryDocs[n]);
        // The image is opened once for counting, keying, reading and writing.
        const std::shared_ptr<const imaging::TiffDocument> image =
            imaging::TiffDocument::Open(batch.DocumentImagePath(aryDocs[n]));
        if (text) {
            // Recognition is the slow part: say how far it got in pages.
            const int pages = image && image->isTiff() && image->pageCount() > 0
                                  ? std::min(image->pageCount(), 32767)
                                  : 1;
            // The old callback is copied into `outer` before the assignment replaces it; a wrapper
            // that called document.report instead would call itself without end.
            if (document.report && pages > 0)
                document.report = [outer = document.report, name = aryDocs[n],
                                   pages](double fraction, const QString& status) {
                    // A status that brings its own text is passed through. Otherwise the share
                    // becomes a page count, rounded to the nearest: 0.5 of 7 pages is 3.5 and
                    // shows as 4.
                    outer(fraction, status.isEmpty()
                                        ? CommitRecognisingText(
                                              name, int(std::lround(fraction * pages)), pages)
                                        : status);
                };
            document.Report(0);
        }
        const core::Result saved = ExportDocument(batch, aryDocs[n], format, sSaveRootPath,
                                                  NewDocumentNames[n], document, text.get(), image);
        if (!saved) {
            // A cancel can show in the progress object or only in the failure's detail. Either way
            // it returns with an empty message, so the operator is not told that a document
            // failed.
            if (progress.Cancelled() || saved.detail() == core::kCancelledDetail)
                return core::Result::Fail({}, core::kCancelledDetail);
            // The run stops here: the operator learns which document failed,
            // why, and which were therefore left out.
            return core::Result::Fail(
                CommitDocumentFailedText(aryDocs[n], saved.detail(), aryDocs.mid(n + 1)),
                "SaveAsDocument failed for " + aryDocs[n]);
        }
        // Stored straight after each document, so a failure further on does not lose the texts
        // already read. A document whose export failed returned above and stores nothing.
        if (text && !text->recognised.empty())
            StorePageTexts(batch, aryDocs[n], text->recognised);
        progress.Report(double(n + 1) / total, kCommitRunningText);
    }
    // Brings the bar to its end for an empty list too, where the loop reported nothing.
    progress.Report(1);
    return core::Result::Ok();
}

CommitResult ExportOpenBatch(const core::BatchContext& batch, const CommitOptions& options,
                             const QStringList& aryDocs, const QStringList& NewDocumentNames,
                             const core::Progress& progress, bool saveSettings,
                             BatchDeletion deletion) {
    CommitResult result;
    const QString root = CommitTargetRoot(options, batch.Name());
    // Failure is assigned on success as well and then holds an ok Result; IsCommitSuccess is taken
    // from it.
    result.Failure = CommitDocument(batch, aryDocs, options, root, NewDocumentNames, progress);
    result.IsCommitSuccess = result.Failure.ok();
    if (!result.IsCommitSuccess)
        return result;
    // The outcome is not looked at: settings that could not be written do not undo a finished
    // export.
    if (saveSettings)
        WriteCommitOptions(options);
    // With ByCaller this returns before the first-page test below, with BatchDeleted false and no
    // Message. Such a caller has to check WritesFirstPageOnly itself before it deletes the batch.
    if (!options.IsDeleteBatch || deletion == BatchDeletion::ByCaller)
        return result;
    // Repeats the refusal of CheckCommitFolder, since nothing here ensures that the caller asked
    // it. The export still counts as a success; Message tells why the batch stayed.
    if (options.WritesFirstPageOnly()) {
        result.Message = kCommitKeepBatchText;
        core::WriteLog("CommitDocument-" + kCommitKeepBatchText, core::AppTitle);
        return result;
    }
    // From here Failure speaks of the deletion, no longer of the export. If deleting fails,
    // IsCommitSuccess stays true while Failure holds the cause, so a caller has to look at both.
    result.Failure = DeleteBatchFolder(batch.Path());
    result.BatchDeleted = result.Failure.ok();
    return result;
}

} // namespace ll::docstore
