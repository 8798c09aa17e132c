#pragma once

#include "core/BatchContext.h"
#include "core/Progress.h"
#include "core/Result.h"
#include "docstore/Document.h"

#include <QRegularExpression>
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
std::optional<DocumentList> SplitDocumentForBlankPage(const core::BatchContext& batch,
                                                      const Document* objDoc,
                                                      bool bRemoveBlankPage);

// Documents of iPageNums pages each, the last one the rest; below 1 all pages
// stay in one document.
std::optional<DocumentList> SplitDocumentForPageNums(const core::BatchContext& batch,
                                                     const Document* objDoc,
                                                     std::int16_t iPageNums);

// Every barcode page starts a new document, named after its barcode when
// bNameForBarcodeValue (made safe as a file name and unique in the batch:
// X, X_2, X_3, ...); pages before the first barcode page form a "NoBarcode..."
// document. Documents left without pages are dropped. With a valid, non-empty
// `only`, just the barcodes it finds a match in start documents (and are
// removed or give names); other barcode pages stay ordinary pages.
std::optional<DocumentList> SplitDocumentForBarcodePage(const core::BatchContext& batch,
                                                        const Document* objDoc,
                                                        bool bRemoveBarcodePage,
                                                        bool bNameForBarcodeValue,
                                                        const QRegularExpression& only = {});

// Manual split items in the form name(1,3,4): the name, then the source page
// numbers as written. Nothing when an item is malformed.
std::optional<DocumentList> ParseManualSplitItems(const QStringList& items);

// Writes the image file and the sidecar of every document of a split from the
// source file; the pages keep their records (blank mark, barcode value,
// remark). All or nothing, also when the program is killed: every file is
// written under a temporary name and they are published together (see
// BatchPublish), with the removal of the source (image, sidecar, journal)
// when `removeSource`; the source is kept in the batch's recycle area first
// ("分割"). When one cannot be written, the source cannot be kept, or the
// work is cancelled, nothing changes.
bool WriteSplitDocuments(const core::BatchContext& batch, const QString& sSourceFile,
                         DocumentList& docs, const core::Progress& progress = {},
                         bool removeSource = false);

// Manual split items checked against the source before anything is written:
// each item well formed, every page number a whole number naming a page of
// the source (1..sourcePages), the names passing CheckNewDocumentNames in the
// batch. Empty text when they pass, else the operator's message.
QString CheckManualSplitItems(const core::BatchContext& batch, const QStringList& items,
                              int sourcePages);

// The source pages (1..sourcePages, ascending) that no manual item names. A
// manual split writes only the listed pages and the source goes afterwards,
// so these pages would be lost.
std::vector<int> UnlistedManualSplitPages(const QStringList& items, int sourcePages);

// The page numbers as the operator reads them: "2,4-6".
QString PageListText(const std::vector<int>& pages);

// The question before a manual split that leaves pages out (%1: the pages),
// and the refusal of such a split that nobody confirmed.
inline const QString kManualUnlistedQuestionText = QStringLiteral(
    "源文档的第 %1 页不在任何文档项中，分割后这些页将随源文档一起删除。是否继续分割?");
inline const QString kManualUnlistedRefusedText =
    QStringLiteral("源文档的第 %1 页不在任何文档项中，分割已取消!");

inline const QString kManualItemUnreadableText =
    QStringLiteral("文档项[%1]的格式不对，应为 文档名(页,页,...)!");
inline const QString kManualPageNotInSourceText =
    QStringLiteral("文档项[%1]中的页[%2]不是要分割文档的页(1-%3)!");

// The ways to split a document, in the order the split wizard offers them.
enum class SplitType { BlankPage = 0, PageCount = 1, Barcode = 2, Manual = 3 };

struct SplitRequest {
    SplitType Type = SplitType::BlankPage;
    bool RemoveBlankPage = true;
    std::int16_t PagesEach = 0;
    bool NameForBarcodeValue = false;
    bool RemoveBarcodePage = false;
    // Only barcodes with a match of this expression split (empty: every one).
    QString BarcodePattern;
    QStringList ManualItems; // "name(1,3,4)"
    // The operator agreed that source pages no manual item names are lost;
    // without it such a split is refused.
    bool DropUnlistedPages = false;
    // The source leaves the batch together with the new documents' arrival,
    // in one publish (else it stays).
    bool RemoveSource = false;
};

// The status texts of a split, in the order it reports them.
inline const QString kSplitAnalysingText = QStringLiteral("分析图像文档...");
QString SplitRunningText(SplitType type);
inline const QString kSplitSavingText = QStringLiteral("保存分割后的图像文档...");
inline const QString kSplitFailedText = QStringLiteral("分割文档失败!");

struct SplitOutcome {
    core::Result Result; // a failure's message is kSplitFailedText or a name check's
    QStringList NewDocumentIDs;
    // Pages the blank or barcode analysis could not read: they were split as
    // neither blank nor carrying a barcode, and the operator is told.
    std::vector<int> UnreadPages;
};

// The operator's note about pages the analysis could not read.
QString UnreadPagesText(const std::vector<int>& pages);

// Splits the document `imagePath` of the batch as requested: reads its
// records (stored marks with a fresh blank or barcode analysis laid over
// them), cuts them, and writes the new documents with their records. The
// source is not changed unless request.RemoveSource. The batch is held
// (LockBatchFolder) throughout; a busy batch fails with kBatchBusyText. Reports its
// steps: the analysis up to 0.7, the cut at 0.8, the writing up to 1.
SplitOutcome SplitDocumentFile(const core::BatchContext& batch, const QString& imagePath,
                               const SplitRequest& request, const core::Progress& progress = {});

// The pages of the named documents of the batch, in order, as the new
// document sNewDocumentID. Refuses an unsafe new name, a name that exists in
// the batch or that names one of the sources, and fewer than two documents.
// The pages keep their records in the new document's sidecar. True only when
// the new file holds every page of its sources and its sidecar was written;
// otherwise no new file stays. The sources are not changed.
bool MergeDocument(const core::BatchContext& batch, const QString& sNewDocumentID,
                   const QStringList& aryMergedDoc);

// The first document holds the front sides, the second the back sides:
// o1, e1, o2, e2, ... With MergeDirectionForBack the back sides were scanned
// from the last sheet to the first: o1, en, o2, e(n-1), ... Pages left over
// on either side follow at the end, in order.
bool MergeDocumentFor奇偶排序(const core::BatchContext& batch, const QString& sNewDocumentID,
                              const QStringList& aryMergedDoc, bool MergeDirectionForBack);

inline const QString kMergeRunningText = QStringLiteral("合并图像文档...");
inline const QString kMergeRemovingText = QStringLiteral("删除临时文档...");
inline const QString kMergeFailedText = QStringLiteral("合并文档失败!");
inline const QString kMergeSourcesKeptText =
    QStringLiteral("合并后的文档已保存，但部分被合并的文档不能删除!");

// The whole merge of named documents of the batch into sNewDocumentID:
// checks the new name (CheckNewDocumentNames in the batch), writes the merged
// document (odd-even with `oddEven`), and deletes the sources only when the
// new document holds as many pages as they had together, each kept in the
// batch's recycle area first ("合并"). The sources stay on any failure,
// whose message is the name check's or kMergeFailedText.
core::Result MergeDocuments(const core::BatchContext& batch, const QString& sNewDocumentID,
                            const QStringList& aryMergedDoc, bool oddEven,
                            bool MergeDirectionForBack, const core::Progress& progress = {});

} // namespace ll::docstore
