#pragma once

#include "core/BatchContext.h"
#include "core/Progress.h"
#include "core/Result.h"

#include <QString>

// Taking an image file from disk into a batch as a new document.
namespace ll::docstore {

inline const QString kImportCopyFailedText = QStringLiteral("导入文档时，复制文件失败!");

// Makes a new TIFF document in the batch from a BMP, GIF, JPEG, PNG or
// (single- or multi-page) TIFF file. Pages are brought to our own layout
// (see TiffComposeOptions::passthroughReady): pages in it already are copied
// as their compressed data, the others converted on every core, written in
// page order; bilevel and lossless pages keep their pixels. The name is a
// generated identifier that no document of the batch uses yet, so nothing is
// ever replaced. Returns the new document's name; nothing without a batch
// or the file is not a readable image, and then no file is left behind.
// A failure carries kImportCopyFailedText for the operator and the real
// cause (an unreadable image, an unsupported format), which also goes to the
// daily log. Reports the share of pages written; a cancel leaves no
// document.
core::Expected<QString> ImportDocumentFile(const core::BatchContext& batch,
                                           const QString& sFileName,
                                           const core::Progress& progress = {});

} // namespace ll::docstore
