#include "docstore/DocumentExport.h"

#include "core/AppGlobals.h"
#include "core/AtomicFile.h"
#include "core/FileLock.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "docstore/DocumentNames.h"
#include "imaging/ImageProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <limits>

namespace ll::docstore {
namespace {

const QString kPrefix = QStringLiteral("DocumentHelper-SaveAsDocument-");

void Log(const QString& message) {
    core::WriteLog(kPrefix + message, core::AppTitle);
}

// A document that could not be exported: the cause goes to the log and,
// as the failure's detail, to whoever runs the export.
core::Result Failed(const QString& cause) {
    Log(cause);
    return core::Result::Fail({}, cause);
}

// `what` went wrong because of `cause`. The log names the cause; the result
// keeps its kind, and `what` alone as its detail: callers show that to the
// operator as it is.
core::Result Failed(const QString& what, const core::Failure& cause) {
    Log(cause.Under(what).text());
    return core::Fail(cause.kind, what);
}

// A cancel is no error: nothing is logged.
core::Result Cancelled() {
    return core::Result::Fail({}, core::kCancelledDetail);
}

// The path with symbolic links of its longest existing part resolved; the
// part that does not exist yet is appended as written.
QString CanonicalPath(const QString& path) {
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(u'/');
        if (slash <= 0)
            return QDir::cleanPath(path);
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return QDir::cleanPath((canonical.isEmpty() ? existing : canonical) + rest);
}

// How writing one export file ended; `page` is the page that failed.
struct Written {
    enum { Ok, PageFailed, NotReplaced, Cancelled } outcome = Ok;
    int page = 0;
    core::Failure cause; // why, when not Ok
};

using OpenedImage = std::shared_ptr<const imaging::TiffDocument>;

bool IsOpenTiff(const OpenedImage& image) {
    return image && image->isTiff();
}

// The pages of the image as TifPagesCount counts them (1 when they cannot
// be counted), from the chain walked when it was opened.
int PagesOf(const OpenedImage& image) {
    if (!IsOpenTiff(image) || image->pageCount() < 1)
        return 1;
    return std::min(image->pageCount(), int(std::numeric_limits<std::int16_t>::max()));
}

// The export's files for a document of `pages` pages (see ExportTargetFiles).
QStringList TargetFiles(const ExportFormat& format, const QString& SavePath,
                        const QString& NewDocumentID, int pages) {
    const QString suffix = ExportSuffix(format.type);
    const QString folder = format.subFolder ? core::AddBackslash(SavePath) + NewDocumentID + "/"
                                            : core::AddBackslash(SavePath);
    if (!format.pageFiles || !format.subFolder)
        return {folder + NewDocumentID + suffix};
    QStringList targets;
    for (int page = 1; page <= pages; ++page)
        targets << folder + ExportPageFileName(page, suffix);
    return targets;
}

// The words of each page for a PDF: the stored text while the page and the
// languages are the same, else the page read anew (and kept in `text`).
imaging::PdfPageText PageTextFor(const QString& DocumentID, const QString& source,
                                 const OpenedImage& image, ExportText* text,
                                 const core::Progress& progress) {
    if (!text)
        return {};
    return [=](int page, std::shared_ptr<const imaging::OcrPageText>& words) -> core::Result {
        const QString key = IsOpenTiff(image) ? image->PageKey(page) : QString();
        const auto stored = text->stored.find(std::int16_t(page));
        if (stored != text->stored.end() && stored->second && !key.isEmpty() &&
            stored->second->imageKey == key &&
            stored->second->languages == text->engines.settings().languages) {
            words = stored->second;
            return core::Result::Ok();
        }
        const core::Expected<imaging::Image> read =
            IsOpenTiff(image) ? image->ReadPage(page) : imaging::ReadPage(source, page);
        if (!read)
            return read.failure().Under(
                QString("page %1 cannot be read for text recognition").arg(page));
        imaging::OcrPage found;
        const core::Result done = text->engines.Recognise(*read, found, progress.cancel);
        if (!done)
            return done;
        if (!found.note.isEmpty())
            Log(QString("文字识别 %1 第%2页: ").arg(DocumentID).arg(page) + found.note);
        found.text.imageKey = key;
        words = std::make_shared<const imaging::OcrPageText>(std::move(found.text));
        std::lock_guard<std::mutex> hold(text->lock);
        text->recognised[std::int16_t(page)] = words;
        return core::Result::Ok();
    };
}

// Writes pages first..last of the source into one file: page `first` with
// append off, the rest appended. Only a complete file replaces the target.
Written WriteExportFile(const QString& source, const OpenedImage& image, int first, int last,
                        const QString& target, bool pdf, bool compress, int ratio,
                        const core::Progress& progress, const imaging::PdfPageText& pageText = {}) {
    // Not named with the target's suffix: whatever collects the exports by
    // their extension must not take in one that is still being written (or
    // that a killed run left). The page writers go by the final name.
    const QString temp = core::CreatePartFileBeside(target);
    if (temp.isEmpty())
        return {Written::PageFailed, first,
                core::Fail(core::FailKind::WriteFailed, "no partial file beside " + target)};
    if (pdf || target.endsWith(QStringLiteral(".tif"))) {
        // All pages in one go: passed through or made on every core, and
        // written in page order.
        int failed = 0;
        const core::Result saved =
            !pdf ? imaging::SaveImagePages(source, first, last, temp, compress, ratio, progress,
                                           &failed)
            : IsOpenTiff(image) ? imaging::SavePDFPages(*image, first, last, temp, compress, ratio,
                                                        progress, &failed, pageText)
                                : imaging::SavePDFPages(source, first, last, temp, compress, ratio,
                                                        progress, &failed, pageText);
        if (!saved) {
            core::FileDelete(temp);
            if (failed == 0 && progress.Cancelled())
                return {Written::Cancelled, first, saved.failure()};
            return {Written::PageFailed, failed > 0 ? failed : first, saved.failure()};
        }
        if (const core::Result replaced = core::ReplaceWithTempFile(temp, target); !replaced)
            return {Written::NotReplaced, last, replaced.failure()};
        return {};
    }
    // JPEG files: one page each.
    for (int page = first; page <= last; ++page) {
        if (progress.Cancelled()) {
            core::FileDelete(temp);
            return {Written::Cancelled, page,
                    core::Fail(core::FailKind::Cancelled, core::kCancelledDetail)};
        }
        const bool append = page > first;
        const core::Result saved = imaging::SaveImage(source, page, temp, compress, ratio, append);
        if (!saved) {
            core::FileDelete(temp);
            return {Written::PageFailed, page, saved.failure()};
        }
        progress.Report(double(page - first + 1) / (last - first + 1));
    }
    if (const core::Result replaced = core::ReplaceWithTempFile(temp, target); !replaced)
        return {Written::NotReplaced, last, replaced.failure()};
    return {};
}

} // namespace

ExportFileType ExportFileTypeOf(std::int16_t SaveFileType) {
    switch (SaveFileType) {
    case kExportTif:
        return ExportFileType::Tif;
    case kExportJpg:
        return ExportFileType::Jpg;
    default:
        return ExportFileType::Pdf;
    }
}

QString ExportSuffix(ExportFileType type) {
    switch (type) {
    case ExportFileType::Tif:
        return QStringLiteral(".tif");
    case ExportFileType::Jpg:
        return QStringLiteral(".jpg");
    case ExportFileType::Pdf:
        break;
    }
    return QStringLiteral(".pdf");
}

QString ExportSuffix(std::int16_t SaveFileType) {
    return ExportSuffix(ExportFileTypeOf(SaveFileType));
}

ExportFormat ExportFormat::FromStored(std::int16_t SaveFileType, bool IsPageFile,
                                      std::int16_t CompressionType, std::int16_t CompressionRatios,
                                      int SubFolderType) {
    ExportFormat format;
    format.type = ExportFileTypeOf(SaveFileType);
    format.pageFiles = IsPageFile;
    format.compress = CompressionType == 0;
    format.ratio = CompressionRatios;
    format.subFolder = SubFolderType == 1;
    return format;
}

QString ExportPageFileName(int page, const QString& suffix) {
    return QStringLiteral("%1").arg(page, 3, 10, QLatin1Char('0')) + suffix;
}

bool IsExportPartFileName(const QString& name) {
    // Export names never start with a dot, so neither part can be mistaken
    // for the other.
    static const QRegularExpression part(
        QStringLiteral("^\\.[^./][^/]*\\.(tif|jpg|pdf)\\.part-[A-Za-z0-9]{6}$"));
    static const QRegularExpression besidePart(QStringLiteral(
        "^\\.\\.[^./][^/]*\\.(tif|jpg|pdf)\\.part-[A-Za-z0-9]{6}\\.[A-Za-z0-9]{6}$"));
    return part.match(name).hasMatch() || besidePart.match(name).hasMatch();
}

int RemoveStaleExportParts(const QString& folder) {
    const auto idle = core::FileLock::OnFolderIfIdle(folder);
    if (!idle)
        return 0;
    const QDateTime writtenBefore =
        QDateTime::currentDateTimeUtc().addSecs(-60 * kStaleExportPartMinutes);
    int removed = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        {QStringLiteral(".*.part-*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !IsExportPartFileName(entry.fileName()) ||
            entry.lastModified().toUTC() >= writtenBefore)
            continue;
        if (QFile::remove(entry.filePath())) {
            Log("removed a partial file a killed export left: " + entry.filePath());
            ++removed;
        }
    }
    return removed;
}

bool IsInsideBatchRoot(const QString& folder) {
    if (core::BatchRoot.isEmpty())
        return false;
    const QString root = CanonicalPath(core::BatchRoot);
    const QString path = CanonicalPath(folder);
    return path == root || path.startsWith(root + u'/');
}

core::Result ExportDocument(const core::BatchContext& batch, const QString& DocumentID,
                            const ExportFormat& format, const QString& SavePath,
                            const QString& NewDocumentID, const core::Progress& progress,
                            ExportText* text, std::shared_ptr<const imaging::TiffDocument> opened) {
    const bool pdf = format.type == ExportFileType::Pdf;
    if (text)
        text->recognised.clear();
    const bool compress = format.compress;
    const int ratio = format.ratio;

    if (!batch.IsOpen()) {
        return Failed("no batch is open");
    }
    // The new name becomes a file or folder name: it must not point elsewhere.
    if (!IsSafeDocumentName(NewDocumentID)) {
        return Failed("not a usable file name: " + NewDocumentID);
    }
    if (SavePath.trimmed().isEmpty()) {
        return Failed("no export folder");
    }

    const QString source = batch.DocumentImagePath(DocumentID);
    // Opened once: its pages are counted, keyed, read and written from here.
    const OpenedImage image = opened ? std::move(opened) : imaging::TiffDocument::Open(source);
    const int n = PagesOf(image);
    const QStringList targets = TargetFiles(format, SavePath, NewDocumentID, n);
    // Only page files of a document that cannot be read give no targets.
    if (targets.isEmpty()) {
        return Failed("cannot read the document " + DocumentID);
    }
    const QString folder = QFileInfo(targets.front()).path() + u'/';
    // Exporting onto the batches would write over the very files being read
    // and a later batch deletion would remove the export with them.
    if (IsInsideBatchRoot(folder)) {
        return Failed("the export folder lies inside the batch folder: " + folder);
    }
    if (!QDir().mkpath(folder)) {
        return Failed("cannot create the folder " + folder);
    }
    if (QDir::cleanPath(folder) != QDir::cleanPath(SavePath))
        RemoveStaleExportParts(folder);
    // Held while the files are written, so that no other export takes our
    // partial files for a killed one's. Written without it where the folder
    // offers no lock: the age rule of RemoveStaleExportParts still holds.
    const auto writing = core::FileLock::OnFolder(folder, core::FileLock::Mode::Shared);

    const imaging::PdfPageText pageText =
        pdf ? PageTextFor(DocumentID, source, image, text, progress) : imaging::PdfPageText();

    if (!format.pageFiles) {
        const QString& target = targets.front();
        const Written written =
            WriteExportFile(source, image, 1, n, target, pdf, compress, ratio, progress, pageText);
        if (written.outcome == Written::PageFailed)
            return Failed(QStringLiteral("按文档保存时出错。页码：") +
                              QString::number(written.page),
                          written.cause);
        if (written.outcome == Written::NotReplaced)
            return Failed("cannot replace " + target, written.cause);
        if (written.outcome == Written::Cancelled)
            return Cancelled();
        return core::Result::Ok();
    }

    if (format.subFolder) {
        for (int page = 1; page <= n && page <= targets.size(); ++page) {
            const QString& target = targets[page - 1];
            const Written written =
                WriteExportFile(source, image, page, page, target, pdf, compress, ratio,
                                progress.Span(double(page - 1) / n, double(page) / n), pageText);
            if (written.outcome == Written::Cancelled)
                return Cancelled();
            if (written.outcome != Written::Ok) {
                return Failed(QStringLiteral("按页保存时出错。页码：") + QString::number(page),
                              written.cause);
            }
        }
        return core::Result::Ok();
    }

    // Per page without a sub-folder every document's pages would share one
    // name: only the first page is exported, under the document's new name.
    const Written written = WriteExportFile(source, image, 1, 1, targets.front(), pdf, compress,
                                            ratio, progress, pageText);
    if (written.outcome == Written::Cancelled)
        return Cancelled();
    if (written.outcome != Written::Ok) {
        return Failed(
            QStringLiteral("按页保存时出错。按页保存，但不以文档名创建目录时，只导出文档第一页，"
                           "并以文档名作为文件名"),
            written.cause);
    }
    return core::Result::Ok();
}

bool SaveAsDocument(const core::BatchContext& batch, const QString& DocumentID,
                    std::int16_t SaveFileType, bool IsPageFile, std::int16_t CompressionType,
                    std::int16_t CompressionRatios, const QString& SavePath,
                    const QString& SubFolderType, const QString& NewDocumentID,
                    const core::Progress& progress, ExportText* text) {
    bool numeric = false;
    const int subFolder = SubFolderType.trimmed().toInt(&numeric);
    if (!numeric)
        return Failed("SubFolderType is not a number: " + SubFolderType).ok();
    const ExportFormat format = ExportFormat::FromStored(SaveFileType, IsPageFile, CompressionType,
                                                         CompressionRatios, subFolder);
    return ExportDocument(batch, DocumentID, format, SavePath, NewDocumentID, progress, text).ok();
}

QStringList ExportTargetFiles(const core::BatchContext& batch, const QString& DocumentID,
                              const ExportFormat& format, const QString& SavePath,
                              const QString& NewDocumentID) {
    // Only page files need the page count.
    const int pages = format.pageFiles && format.subFolder
                          ? imaging::TifPagesCount(batch.DocumentImagePath(DocumentID))
                          : 1;
    return TargetFiles(format, SavePath, NewDocumentID, pages);
}

} // namespace ll::docstore
