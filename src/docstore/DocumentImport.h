#pragma once

#include <QString>
#include <optional>

// Taking an image file from disk into the open batch as a new document.
namespace ll::docstore {

inline const QString kImportCopyFailedText = QStringLiteral("导入文档时，复制文件失败!");

// Makes a new TIFF document in the open batch from a BMP, GIF, JPEG, PNG or
// (single- or multi-page) TIFF file: TIFF pages are copied as their
// compressed data, other formats are encoded by the save rules. The name is a
// generated identifier that no document of the batch uses yet, so nothing is
// ever replaced. Returns the new document's name; nothing (logged) when no
// batch is open or the file is not a readable image, and then no file is
// left behind.
std::optional<QString> ImportDocumentFile(const QString& sFileName);

} // namespace ll::docstore
