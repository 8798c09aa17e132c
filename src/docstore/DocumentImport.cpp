#include "docstore/DocumentImport.h"

#include "core/AppGlobals.h"
#include "core/FileLock.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "docstore/Document.h"
#include "docstore/Utility.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"

#include <vector>

namespace ll::docstore {
namespace {

// Step numbers as the scan panel's import logs them: 0 before the new
// name exists, 1 while the file is taken in.
void Log(const QString& description, int step) {
    core::WriteLog("ImportDocumentEx-Err:" + description + " ErrIndex = " + QString::number(step),
                   core::AppTitle + "[ScanView]");
}

} // namespace

core::Expected<QString> ImportDocumentFile(const core::BatchContext& batch,
                                           const QString& sFileName,
                                           const core::Progress& progress) {
    // The operator is told only that the copy failed; the log and the
    // failure's detail say why.
    const auto fail = [](const QString& description, int step) -> core::Failure {
        Log(description, step);
        return core::Failure{core::FailKind::Other, kImportCopyFailedText, description, {}};
    };
    if (!batch.IsOpen())
        return fail("no batch is open", 0);
    if (sFileName.isEmpty() || !core::FileExist(sFileName))
        return fail("no such file: " + sFileName, 0);
    int pages = 1;
    switch (imaging::DetectImageFormat(sFileName)) {
    case imaging::ImageFormat::Tiff:
        pages = imaging::TiffPageCount(sFileName);
        if (pages < 1)
            return fail("unreadable image: not a readable TIFF file: " + sFileName, 0);
        // Page numbers are 16-bit: a longer file could never be kept whole.
        if (pages > Document::kMaxPages)
            return fail(QStringLiteral("%1 holds %2 pages, more than a document can hold (32767)")
                            .arg(sFileName)
                            .arg(pages),
                        0);
        break;
    case imaging::ImageFormat::Jpeg:
    case imaging::ImageFormat::Png:
    case imaging::ImageFormat::Bmp:
    case imaging::ImageFormat::Gif:
        break;
    default:
        return fail("unsupported format: not a BMP, GIF, JPEG, PNG or TIFF image: " + sFileName, 0);
    }

    // Held while the new file is written, so that another program opening
    // the batch does not take its temporary file for a killed one's.
    const auto lock = core::FileLock::OnFolder(batch.Path(), core::FileLock::Mode::Shared);
    if (!lock)
        return fail("the batch is in use by another program", 0);
    const QString name = SharedUtility().CreateUnusedDocumentID(batch);
    if (name.isEmpty())
        return fail("no free document identifier", 0);
    std::vector<imaging::TiffPageRef> refs;
    refs.reserve(std::size_t(pages));
    for (int page = 1; page <= pages; ++page)
        refs.push_back({sFileName, page});
    // Pages from other programs are brought to our own layout once, here,
    // so that later page work copies them as stored and an export takes G4
    // and JPEG pages as they are.
    imaging::TiffComposeOptions compose;
    compose.passthroughReady = true;
    compose.progress = progress;
    const core::Result status =
        imaging::ComposeTiffFile(batch.DocumentImagePath(name), refs, compose);
    if (!status)
        return fail("unreadable image: " + status.text() + ": " + sFileName, 1);
    return name;
}

} // namespace ll::docstore
