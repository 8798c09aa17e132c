#pragma once

#include "core/BatchContext.h"
#include "core/Progress.h"
#include "core/Result.h"
#include "docstore/Document.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// File-level changes of a document in a batch: building the page
// records of an image file, writing a new document's image from pages of a
// source file, inserting, deleting and moving pages, deleting documents.
// Untouched pages are copied as their compressed data, and every rewrite goes
// through a temporary file beside the document, so a failure leaves the old
// file as it was. Failures are logged and returned with their cause.
namespace ll::docstore {

// A document describing the image file: one page record per page, numbered
// 1..n. With bNewDocumentID the name is a fresh identifier unused in `batch`,
// else the
// file's base name; DocType is the file's extension. The analyses fill in the
// blank flag (with the remark "空白页") and the barcode value. No sidecar is
// written. The analyses report the share of pages done; a cancel stops them
// and gives nothing. Pages the analysis could not read get fresh records and
// their numbers (ascending) in `failedPages`.
std::optional<Document> CreateDocumentForImage(const core::BatchContext& batch,
                                               const QString& sFileName, bool bNewDocumentID,
                                               bool bAnalyseBlankPage, bool bAnalysBarcode,
                                               const core::Progress& progress = {},
                                               std::vector<int>* failedPages = nullptr);

// Writes the image file of objDoc in the batch: its pages name, in
// order, the pages of sSourceFile that make it up (the same page may be named
// twice). Afterwards objDoc's pages are numbered 1..n. Refuses a document
// without pages, an unsafe name and a name whose image file already exists
// (a new document never replaces another). Writes all pages or nothing; a
// cancel between pages counts as a failure. With `writeTo` the file is
// written there instead (a temporary file that becomes the document's image
// later, see BatchPublish).
core::Result CreateDocumentImageForDocument(const core::BatchContext& batch,
                                            const QString& sSourceFile, Document* objDoc,
                                            const core::Progress& progress = {},
                                            const QString& writeTo = {});

// Inserts the first page of sSourceFile (every page with IsInsertAllPage) so
// that it becomes page iPageNum of sDestFile; the destination's page count + 1
// appends.
core::Result InsertPage(const QString& sSourceFile, const QString& sDestFile, std::int16_t iPageNum,
                        bool IsInsertAllPage = false);

// Removes page iPageNum of the file.
core::Result DeletePage(const QString& sFileName, std::int16_t iPageNum);

// Moves page iFrom in front of the page that stands at iBefore (count + 1:
// to the end): it becomes page iBefore when moving towards the front and
// iBefore - 1 when moving towards the back.
core::Result MovePage(const QString& sFileName, std::int16_t iFrom, std::int16_t iBefore,
                      bool bCompress);

// Deletes the document's image file, its sidecar and any sidecar backup,
// once image and sidecar are kept in the batch's recycle area ("删除文档");
// when they cannot be kept, or the image cannot be deleted, the document
// stays as it was. Without its image only the sidecar files go (records of
// no pages are nothing to keep). The result is that of the image deletion.
bool DeleteDocument(const core::BatchContext& batch, const Document* objDoc);

// The same by name with ".tif" as the image suffix.
bool DeleteDocumentEx(const core::BatchContext& batch, const QString& sDocumentID);

// Pages in an image file: a TIFF's directories, 1 for another readable image,
// 0 when the file cannot be read.
int PagesInFile(const QString& file);

} // namespace ll::docstore
