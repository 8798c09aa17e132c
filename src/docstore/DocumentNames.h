#pragma once

#include <QString>
#include <QStringList>

// Rules for the names of documents inside a batch folder.
namespace ll::docstore {

// sDocumentID when no "<sDocumentID>.tif" exists in the open batch; else the
// first "<sDocumentID>_<i>" for i = iStartIndex .. 1000 whose ".tif" is free;
// empty text when all are taken or no batch is open.
QString MakeOnlyOneFileName(const QString& sDocumentID, int iStartIndex);

// True when the open batch holds the document's image file or its sidecar
// (a stale sidecar would otherwise be taken for the new document's).
bool DocumentNameTaken(const QString& name);

// True when the text can name a file inside a folder without pointing
// anywhere else: not empty, no leading dot (so neither "." nor ".."), no "/"
// or "\", no control characters.
bool IsSafeDocumentName(const QString& name);

// Natural order: runs of digits compare by value, so "D2" sorts before "D10";
// other text compares ignoring letter case, ties broken exactly.
bool NaturalLess(const QString& a, const QString& b);
int NaturalCompare(const QString& a, const QString& b);
void SortNaturally(QStringList& names);

} // namespace ll::docstore
