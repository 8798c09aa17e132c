#pragma once

#include "core/BatchContext.h"

#include <QString>
#include <QStringList>

// Rules for the names of documents inside a batch folder.
namespace ll::docstore {

// sDocumentID when no "<sDocumentID>.tif" exists in the batch; else the
// first "<sDocumentID>_<i>" for i = iStartIndex .. 1000 whose ".tif" is free;
// empty text when all are taken or no batch is given.
QString MakeOnlyOneFileName(const core::BatchContext& batch, const QString& sDocumentID,
                            int iStartIndex);

// A barcode value as a document name: characters that may not stand in a
// file name become "_", and leading dots and blanks go, so the name stays a
// plain file inside the batch folder.
QString SafeNameFromBarcode(const QString& value);

// True when the batch holds the document's image file or its sidecar (a
// stale sidecar would otherwise be taken for the new document's).
bool DocumentNameTaken(const core::BatchContext& batch, const QString& name);

// True when the text can name a document: core::IsAcceptableName (so it
// points nowhere but into the batch folder, and shows as it is).
bool IsSafeDocumentName(const QString& name);

// A safe name without blanks at its ends and without the characters the
// name fields refuse.
bool IsUsableNewDocumentName(const QString& name);

// The one check for the names of new documents (split items, a merge's
// result, export names): each must be a safe name without the characters
// the name fields refuse, no two alike, and with `inBatch` none may name a
// document of that batch (the documents being split or merged among them:
// their deletion would remove the result). Empty text when the names pass,
// else the operator's message about the first fault.
QString CheckNewDocumentNames(const QStringList& names,
                              const core::BatchContext* inBatch = nullptr);

inline const QString kNewNameUnusableText = QStringLiteral("文档名[%1]不能作为文件名!");
inline const QString kNewNameRepeatedText = QStringLiteral("文档名[%1]重复!");
inline const QString kNewNameTakenText =
    QStringLiteral("文档包中已有名为[%1]的文档，请使用其他文档名!");

// Natural order: runs of digits compare by value, so "D2" sorts before "D10";
// other text compares ignoring letter case, ties broken exactly.
bool NaturalLess(const QString& a, const QString& b);
int NaturalCompare(const QString& a, const QString& b);
void SortNaturally(QStringList& names);

} // namespace ll::docstore
