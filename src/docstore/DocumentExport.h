#pragma once

#include "core/BatchContext.h"
#include "core/Progress.h"
#include "core/Result.h"
#include "imaging/Ocr.h"
#include "imaging/TiffDocument.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

// Writing one document of the open batch into an export folder as TIFF, JPEG
// or PDF files.
namespace ll::docstore {

// The kind of file an export writes; the values are the stored
// SaveFileType's.
enum class ExportFileType : std::int16_t { Tif = 0, Jpg = 1, Pdf = 2 };
inline constexpr std::int16_t kExportTif = std::int16_t(ExportFileType::Tif);
inline constexpr std::int16_t kExportJpg = std::int16_t(ExportFileType::Jpg);
inline constexpr std::int16_t kExportPdf = std::int16_t(ExportFileType::Pdf);
// A stored SaveFileType: any value but TIF and JPG counts as PDF.
ExportFileType ExportFileTypeOf(std::int16_t SaveFileType);

// ".tif", ".jpg" or ".pdf" for the type.
QString ExportSuffix(ExportFileType type);
QString ExportSuffix(std::int16_t SaveFileType);

// How one document is written.
struct ExportFormat {
    ExportFileType type = ExportFileType::Tif;
    bool pageFiles = false; // a file per page, else one file for the document
    bool compress = true;
    // The JPEG factor for pages of 2 or more bits (the stored
    // CompressionRatios, 0 to 2).
    std::int16_t ratio = 0;
    // A folder of the document's new name holds its files.
    bool subFolder = false;

    // From the stored values: CompressionType 0 compresses, SubFolderType 1
    // makes the folder.
    static ExportFormat FromStored(std::int16_t SaveFileType, bool IsPageFile,
                                   std::int16_t CompressionType, std::int16_t CompressionRatios,
                                   int SubFolderType);
};

// The name of page `page` in a per-page export: at least three digits
// ("001"), more when the number needs them ("1000"), never truncated.
QString ExportPageFileName(int page, const QString& suffix);

// True when the folder is BatchRoot or lies inside it, compared as cleaned
// absolute paths with symbolic links of the existing part resolved. An
// export there would write over the batch it reads from.
bool IsInsideBatchRoot(const QString& folder);

// True for the name of a partial file our exports write: "." + the name of
// a TIFF, JPEG or PDF file + ".part-XXXXXX", or the temporary file a page
// writer makes beside that one ("." + its name + ".XXXXXX").
bool IsExportPartFileName(const QString& name);

// How long a partial file must have gone unwritten before it counts as left
// by a killed export.
inline constexpr int kStaleExportPartMinutes = 5;

// Removes the partial files killed exports left in the folder: names that
// IsExportPartFileName accepts, regular files only (no links, no folders),
// last written more than kStaleExportPartMinutes ago, and only when no
// export of ours works in the folder (each holds it shared while it writes).
// The lock covers our running exports however long they take; the age
// covers the moment between a partial file's creation and its writer's
// lock, and writers that take no lock (older releases, another machine on
// a shared folder). Returns how many files were removed.
int RemoveStaleExportParts(const QString& folder);

// The files SaveAsDocument writes for the document (see below), in order;
// nothing for page files of a document that cannot be read.
QStringList ExportTargetFiles(const core::BatchContext& batch, const QString& DocumentID,
                              const ExportFormat& format, const QString& SavePath,
                              const QString& NewDocumentID);

// Text recognition for a PDF export: the engines (shared by the documents of
// one run) and, after each document, what it gave.
struct ExportText {
    explicit ExportText(imaging::OcrSettings settings) : engines(std::move(settings)) {}

    imaging::OcrEnginePool engines;
    // The stored texts of the document being exported, by position (1-based);
    // a page whose key and languages still match is not read again.
    std::map<std::int16_t, std::shared_ptr<const imaging::OcrPageText>> stored;
    // Filled by SaveAsDocument: the texts read anew, by position.
    std::map<std::int16_t, std::shared_ptr<const imaging::OcrPageText>> recognised;
    std::mutex lock; // guards `recognised` while pages are read
};

// Writes the document DocumentID of the batch below SavePath under the
// name NewDocumentID:
//   one multi-page file:                 SavePath/N.x, or SavePath/N/N.x with
//                                        SubFolderType "1";
//   per page with SubFolderType "1":     SavePath/N/001.x, 002.x, ...;
//   per page without a sub-folder:       SavePath/N.x holding page 1 only.
// CompressionType 0 compresses; CompressionRatios (0, 1, 2) picks the JPEG
// factor for pages of 2 or more bits. Every file is written under a temporary
// name beside its target and renamed over it, so a failed export leaves an
// earlier export of the same name as it was. Refuses an export folder inside
// BatchRoot and a new name that is not a plain file name. True when every
// file was written; failures are logged. Holds its folder shared while it
// writes, and first removes stale partial files from a per-document folder
// (the export root is CommitDocument's to tidy, once a run). Reports the
// share of pages written
// and stops at a cancel between pages: the file being written is dropped, so
// a multi-page file is never left half written (page files written before
// stay, as after a failure). With `text`, PDF pages carry their recognised
// words as an invisible layer (see ExportText); a page without readable text
// is exported without words and the log says why.
bool SaveAsDocument(const core::BatchContext& batch, const QString& DocumentID,
                    std::int16_t SaveFileType, bool IsPageFile, std::int16_t CompressionType,
                    std::int16_t CompressionRatios, const QString& SavePath,
                    const QString& SubFolderType, const QString& NewDocumentID,
                    const core::Progress& progress = {}, ExportText* text = nullptr);

// SaveAsDocument with the cause of a failure as the result's detail (the
// text it logs; core::kCancelledDetail for a cancel, which is not logged).
// `opened`: the document's image as the caller opened it (null: opened
// here); its pages are counted, keyed, recognised and written from it.
core::Result ExportDocument(const core::BatchContext& batch, const QString& DocumentID,
                            const ExportFormat& format, const QString& SavePath,
                            const QString& NewDocumentID, const core::Progress& progress = {},
                            ExportText* text = nullptr,
                            std::shared_ptr<const imaging::TiffDocument> opened = nullptr);

} // namespace ll::docstore
