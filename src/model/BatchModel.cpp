/*
 * Keeps the list of a batch's documents, the models opened for them and a running page total in
 * step. Opening or refreshing takes the list from disk and counts pages on a pool thread, while
 * open models correct those counts through their signals. Results from the pool come back as
 * events and are dropped when generation_ has moved on, so whatever replaces the list as a whole
 * must raise it. Members are touched only on this object's thread, which has to be the
 * application's.
 */
#include "model/BatchModel.h"

#include "docstore/Batch.h"
#include "docstore/DocumentNames.h"
#include "docstore/Sidecar.h"
#include "imaging/TiffFile.h"
#include "model/DocumentModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace ll::model {
namespace {

// A document's pages from its image's directory chain, not its sidecar: one
// holding the recognised words of a long document is megabytes. Only an
// image that cannot be read leaves the count to the sidecar's records.
int DocumentPageCount(const core::BatchContext& batch, const QString& name) {
    const int pages = imaging::TiffPageCount(batch.DocumentImagePath(name));
    if (pages > 0)
        return pages;
    const std::optional<docstore::Document> records = docstore::GetDocumentForTifDB(batch, name);
    // No readable image and no records count as 0 pages, and a negative record count is raised to
    // 0.
    return records ? std::max(int(records->PageCount()), 0) : 0;
}

} // namespace

BatchModel::BatchModel(QObject* parent)
    : QObject(parent), names_(std::make_shared<core::DocumentNameCounter>()) {}

BatchModel::~BatchModel() {
    // Edits already asked for still run to their end; nobody hears of them.
    for (DocumentModel* model : std::as_const(models_))
        delete model;
}

bool BatchModel::Open(const QString& folder) {
    // Checked before Close, so a folder that fails leaves the present batch as it is.
    if (!docstore::OpenBatchFolder(folder))
        return false;
    Close();
    batch_ = core::BatchContext(folder, names_);
    documents_ = docstore::ListBatchDocuments(batch_.Path());
    emit Opened();
    emit DocumentsReset();
    CountPages();
    return true;
}

void BatchModel::Close() {
    if (!batch_.IsOpen())
        return;
    // deleteLater keeps a model alive until control is back in the event loop, so Close can be
    // reached from a slot of one of its signals.
    for (DocumentModel* model : std::as_const(models_))
        model->deleteLater();
    models_.clear();
    batch_ = core::BatchContext();
    documents_.clear();
    pageCounts_.clear();
    // Counts still running on the pool for this batch no longer match and are dropped on arrival.
    ++generation_;
    totalPages_ = 0;
    emit Closed();
    emit DocumentsReset();
    emit TotalPagesChanged(totalPages_);
}

DocumentModel* BatchModel::Adopt(DocumentModel* model) {
    const QString name = model->Name();
    models_.insert(name, model);
    // The check keeps out names that are not listed: a new document before its first page, or a
    // removed one whose model still waits to be deleted.
    const auto follow = [this, model] {
        if (documents_.contains(model->Name()))
            SetCount(model->Name(), model->PageCount());
    };
    // The model delivers Loaded as a queued event, so connecting after its construction misses
    // nothing.
    connect(model, &DocumentModel::Loaded, this, follow);
    connect(model, &DocumentModel::PagesInserted, this, [this, model, follow] {
        // A scan's first page makes the new document one of the batch.
        if (!documents_.contains(model->Name()))
            AddDocument(model->Name());
        follow();
    });
    connect(model, &DocumentModel::PagesRemoved, this, follow);
    connect(model, &DocumentModel::Reset, this, follow);
    connect(model, &DocumentModel::EditFailed, this, [this, model](const core::Result& failure) {
        emit EditFailed(model->Name(), failure);
    });
    return model;
}

DocumentModel* BatchModel::Document(const QString& name) {
    // Looked up before the list, so the model of a scan that is not listed yet is found too.
    if (DocumentModel* model = models_.value(name))
        return model;
    if (!batch_.IsOpen() || !documents_.contains(name))
        return nullptr;
    return Adopt(new DocumentModel(batch_.DocumentImagePath(name), false, this));
}

DocumentModel* BatchModel::NewDocument(const QString& name) {
    // A name with an open model is refused even when unlisted, or a second model would replace the
    // first in models_.
    if (!batch_.IsOpen() || documents_.contains(name) || models_.contains(name))
        return nullptr;
    return Adopt(new DocumentModel(batch_.DocumentImagePath(name), true, this));
}

DocumentModel* BatchModel::OpenedDocument(const QString& name) const {
    return models_.value(name);
}

void BatchModel::ReleaseIdle(const QString& keep) {
    for (auto it = models_.begin(); it != models_.end();) {
        // The page count stays in pageCounts_ when the model goes, so the total does not change.
        // erase gives the next entry, which is why only the other branch steps on.
        if (it.key() != keep && !it.value()->IsBusy() && it.value()->IsLoaded()) {
            it.value()->deleteLater();
            it = models_.erase(it);
        } else {
            ++it;
        }
    }
}

void BatchModel::AddDocument(const QString& name) {
    if (!batch_.IsOpen() || documents_.contains(name))
        return;
    // Relies on documents_ being sorted by NaturalLess: with A2 and A10 listed, A3 goes in at row
    // 1.
    const auto at =
        std::upper_bound(documents_.begin(), documents_.end(), name, docstore::NaturalLess);
    const int row = int(at - documents_.begin());
    documents_.insert(row, name);
    emit DocumentAdded(name, row);
    if (DocumentModel* model = models_.value(name); model && model->IsLoaded()) {
        SetCount(name, model->PageCount());
        return;
    }
    // Counted off this thread.
    const int generation = generation_;
    OffThread([batch = batch_, name] { return std::vector<int>{DocumentPageCount(batch, name)}; },
              [this, name, generation](const std::vector<int>& pages) {
                  // By now the batch may have been closed or recounted, the document removed, or a
                  // count set by its model, which is newer than this one.
                  if (generation == generation_ && documents_.contains(name) &&
                      !pageCounts_.contains(name))
                      SetCount(name, std::max(pages.front(), 0));
              });
}

void BatchModel::RemoveDocument(const QString& name) {
    const int row = IndexOf(name);
    // Done before the row check, so a new document without pages loses its model too, with no
    // signal as it was never listed.
    if (DocumentModel* model = models_.take(name))
        model->deleteLater();
    if (row < 0)
        return;
    documents_.removeAt(row);
    pageCounts_.remove(name);
    emit DocumentRemoved(name, row);
    RecomputeTotal();
}

void BatchModel::Refresh(const QStringList& changed) {
    if (!batch_.IsOpen())
        return;
    documents_ = docstore::ListBatchDocuments(batch_.Path());
    for (auto it = models_.begin(); it != models_.end();) {
        // A model whose document went is kept while it is busy; a later Refresh or ReleaseIdle can
        // let it go.
        if (!documents_.contains(it.key()) && !it.value()->IsBusy()) {
            it.value()->deleteLater();
            it = models_.erase(it);
            continue;
        }
        if (changed.contains(it.key()))
            it.value()->Reload();
        ++it;
    }
    emit DocumentsReset();
    CountPages();
}

void BatchModel::ReloadAll() {
    for (DocumentModel* model : std::as_const(models_))
        model->Reload();
}

void BatchModel::CountPages() {
    pageCounts_.clear();
    totalPages_ = -1;
    // Raising the generation also drops an earlier count still under way, so two quick refreshes
    // cannot mix their results.
    const int generation = ++generation_;
    OffThread(
        [batch = batch_, names = documents_] {
            std::vector<int> pages;
            pages.reserve(std::size_t(names.size()));
            for (const QString& name : names)
                pages.push_back(DocumentPageCount(batch, name));
            return pages;
        },
        [this, generation, names = documents_](const std::vector<int>& pages) {
            if (generation != generation_)
                return;
            // names is the same copy of the list that the pool counted, so index i fits both,
            // whatever happened to documents_ meanwhile. Counts set since the start are kept.
            for (qsizetype i = 0; i < names.size(); ++i)
                if (!pageCounts_.contains(names[i]))
                    pageCounts_.insert(names[i], pages[std::size_t(i)]);
            // The models know their documents better than the files read a
            // moment ago.
            for (DocumentModel* model : std::as_const(models_))
                if (model->IsLoaded() && documents_.contains(model->Name()))
                    pageCounts_.insert(model->Name(), model->PageCount());
            RecomputeTotal();
        });
}

// count runs on the pool, so it may use only what it captured by value; counted may use this
// object's members.
void BatchModel::OffThread(std::function<std::vector<int>()> count,
                           std::function<void(const std::vector<int>&)> counted) {
    // Back on this object's thread only while it lives.
    const QPointer<BatchModel> self(this);
    QThreadPool::globalInstance()->start(
        [self, count = std::move(count), counted = std::move(counted)] {
            std::vector<int> pages = count();
            QMetaObject::invokeMethod(
                qApp,
                [self, counted, pages = std::move(pages)] {
                    if (self)
                        counted(pages);
                },
                Qt::QueuedConnection);
        });
}

void BatchModel::SetCount(const QString& name, int pages) {
    pageCounts_.insert(name, pages);
    if (totalPages_ >= 0)
        RecomputeTotal();
}

void BatchModel::RecomputeTotal() {
    if (totalPages_ < 0 && pageCounts_.size() < documents_.size())
        return; // still counting
    int total = 0;
    // Sums over the list and not over pageCounts_, so a count held for an unlisted name adds
    // nothing. A total of 12 becomes 8 when a document of 4 pages is removed.
    for (const QString& name : std::as_const(documents_))
        total += pageCounts_.value(name, 0);
    if (total == totalPages_)
        return;
    totalPages_ = total;
    emit TotalPagesChanged(total);
}

void BatchModel::WaitIdle() {
    for (DocumentModel* model : std::as_const(models_))
        model->WaitIdle();
}

} // namespace ll::model
