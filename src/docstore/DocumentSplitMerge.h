#pragma once

#include "docstore/Document.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// Cutting one document into several and joining several into one. The splits
// are model operations: their results name pages of the source, and
// WriteSplitDocuments writes them. The merges write the new image file.
namespace ll::docstore {

using DocumentList = std::vector<Document>;

// Every blank page starts a new document (kept as its first page unless
// bRemoveBlankPage). Documents left without pages are dropped.
std::optional<DocumentList> SplitDocumentForBlankPage(const Document* objDoc,
                                                      bool bRemoveBlankPage);

// Documents of iPageNums pages each, the last one the rest; below 1 all pages
// stay in one document.
std::optional<DocumentList> SplitDocumentForPageNums(const Document* objDoc,
                                                     std::int16_t iPageNums);

// Every barcode page starts a new document, named after its barcode when
// bNameForBarcodeValue (made safe as a file name and unique in the batch:
// X, X_2, X_3, ...); pages before the first barcode page form a "NoBarcode..."
// document. Documents left without pages are dropped.
std::optional<DocumentList> SplitDocumentForBarcodePage(const Document* objDoc,
                                                        bool bRemoveBarcodePage,
                                                        bool bNameForBarcodeValue);

// Manual split items in the form name(1,3,4): the name, then the source page
// numbers as written. Nothing when an item is malformed.
std::optional<DocumentList> ParseManualSplitItems(const QStringList& items);

// Writes the image file and the sidecar of every document of a split from the
// source file; the pages keep their records (blank mark, barcode value,
// remark). All or nothing: when one cannot be written, those written by this
// call are removed again. The caller removes the source only after a success.
bool WriteSplitDocuments(const QString& sSourceFile, DocumentList& docs);

// The pages of the named documents of the open batch, in order, as the new
// document sNewDocumentID. Refuses an unsafe new name, a name that exists in
// the batch or that names one of the sources, and fewer than two documents.
// The pages keep their records in the new document's sidecar. True only when
// the new file holds every page of its sources and its sidecar was written;
// otherwise no new file stays. The sources are not changed.
bool MergeDocument(const QString& sNewDocumentID, const QStringList& aryMergedDoc);

// The first document holds the front sides, the second the back sides:
// o1, e1, o2, e2, ... With MergeDirectionForBack the back sides were scanned
// from the last sheet to the first: o1, en, o2, e(n-1), ... Pages left over
// on either side follow at the end, in order.
bool MergeDocumentFor奇偶排序(const QString& sNewDocumentID, const QStringList& aryMergedDoc,
                              bool MergeDirectionForBack);

} // namespace ll::docstore
