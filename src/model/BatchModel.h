#pragma once

#include "core/BatchContext.h"
#include "core/Result.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace ll::model {

class DocumentModel;

// The open batch of the running program: its folder, its documents in list
// order (natural order of their names), the counter that names new
// documents, and one DocumentModel per document that is open. The views show
// what it holds and follow its signals; nothing else in the program keeps
// the open batch.
class BatchModel : public QObject {
    Q_OBJECT
public:
    explicit BatchModel(QObject* parent = nullptr);
    ~BatchModel() override;

    // Makes the batch folder (as docstore::MakeBatchFolder or
    // docstore::BatchPathFor give it) the open batch: tidied, listed, and its
    // page total counted in the background. False, with the batch
    // unchanged, when it is no batch folder or cannot be made.
    bool Open(const QString& folder);
    // No batch open; the documents' models go.
    void Close();

    bool IsOpen() const { return batch_.IsOpen(); }
    // The open batch for library calls: its folder and the name counter.
    const core::BatchContext& Batch() const { return batch_; }
    QString Path() const { return batch_.Path(); }
    QString Name() const { return batch_.Name(); }
    const QStringList& Documents() const { return documents_; }
    int IndexOf(const QString& name) const { return int(documents_.indexOf(name)); }
    bool Contains(const QString& name) const { return documents_.contains(name); }

    // The model of a listed document, opened on first use; null for a name
    // the batch does not list.
    DocumentModel* Document(const QString& name);
    // The model of a document about to be scanned (its file does not exist
    // yet); listed when its first page arrived.
    DocumentModel* NewDocument(const QString& name);
    // The model when open, else null (does not open it).
    DocumentModel* OpenedDocument(const QString& name) const;
    // Lets the models go that are idle and not `keep` (the document on
    // view): a batch of thousands never holds thousands of models.
    void ReleaseIdle(const QString& keep);

    // A document that arrived (import, scan) takes its place in the order.
    void AddDocument(const QString& name);
    // A document that left (deleted) goes from the list with its model.
    void RemoveDocument(const QString& name);
    // The batch folder changed as a whole (split, merge, a scan's document
    // split): the list is taken again, documents that went lose their
    // models, and the open models of `changed` documents read them again.
    void Refresh(const QStringList& changed = {});
    // Every open model reads its document again (whole-batch work kept
    // something in the records, an export its recognised text).
    void ReloadAll();

    // Pages of all listed documents; -1 until counted.
    int TotalPages() const { return totalPages_; }

    // Blocks until every open document's queued edits ran (before
    // whole-batch work that reads the files).
    void WaitIdle();

signals:
    void Opened();
    void Closed();
    // The list was taken anew.
    void DocumentsReset();
    void DocumentAdded(const QString& name, int row);
    void DocumentRemoved(const QString& name, int row);
    void TotalPagesChanged(int total);
    // An edit of an open document failed (for the status bar; the command
    // that asked shows the message).
    void EditFailed(const QString& document, const core::Result& failure);

private:
    DocumentModel* Adopt(DocumentModel* model);
    void CountPages();
    // Counts pages on a pool thread; `counted` runs on this object's thread
    // afterwards, unless the model is gone by then.
    void OffThread(std::function<std::vector<int>()> count,
                   std::function<void(const std::vector<int>&)> counted);
    void SetCount(const QString& name, int pages);
    void RecomputeTotal();

    core::BatchContext batch_;
    std::shared_ptr<core::DocumentNameCounter> names_;
    QStringList documents_;
    QHash<QString, DocumentModel*> models_;
    QHash<QString, int> pageCounts_; // from the image files, then the models
    int totalPages_ = -1;
    int generation_ = 0; // drops the counts of a batch no longer open
};

} // namespace ll::model
