/*
 * Filters the document list by text found in the documents. Typing restarts a short timer, whose
 * timeout starts a search on a worker thread; the watcher brings the result back to the thread of
 * this widget, where matches_ is refilled and rows are hidden or shown. A non-null cancel_ marks
 * the search in progress, and a new search cancels the one before it. ListRefilled must be told of
 * each refill, as it supplies the batch path that searches need.
 */
#include "gui/mainwindow/DocumentSearchBox.h"

#include "docstore/Page.h"

#include <QListWidget>
#include <QtConcurrent/QtConcurrentRun>

namespace ll::gui {

namespace {
// Long enough that a word typed at speed is searched once.
constexpr int kTypingPauseMs = 300;
} // namespace

DocumentSearchBox::DocumentSearchBox(QListWidget* list, QWidget* parent)
    : QLineEdit(parent), list_(list) {
    setObjectName("txtSearch");
    setPlaceholderText(QStringLiteral("按文字查找文档"));
    setClearButtonEnabled(true);
    delay_.setSingleShot(true);
    delay_.setInterval(kTypingPauseMs);
    connect(&delay_, &QTimer::timeout, this, &DocumentSearchBox::StartSearch);
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (docstore::SplitSearchTerms(text()).isEmpty()) {
            // Nothing to look for: every document at once.
            delay_.stop();
            CancelRunning();
            ApplyMatches();
        } else {
            // Restarts a timer already running, so the pause counts from the last change.
            delay_.start();
        }
    });
    connect(&watcher_, &QFutureWatcher<std::vector<docstore::TextMatch>>::finished, this, [this] {
        // CancelRunning gives the watcher an empty future, which Qt reports as cancelled and which
        // holds no result to read.
        if (watcher_.isCanceled())
            return;
        matches_.clear();
        for (const docstore::TextMatch& match : watcher_.result())
            matches_.insert(match.DocumentID);
        // Ends the "searching" state; otherwise Searching() would stay true and the next
        // CancelRunning would shelve a finished search.
        cancel_.reset();
        ApplyMatches();
    });
}

DocumentSearchBox::~DocumentSearchBox() {
    Stop();
}

// Blocks until every search started here has ended. stopped_ is set first so that no later signal
// can start another, and CancelRunning moves the current search into abandoned_, where the loop
// waits for it. A second call, as from the destructor, finds nothing left to do.
void DocumentSearchBox::Stop() {
    stopped_ = true;
    delay_.stop();
    CancelRunning();
    for (auto& future : abandoned_)
        future.waitForFinished();
    abandoned_.clear();
}

bool DocumentSearchBox::Searching() const {
    return delay_.isActive() || cancel_ != nullptr;
}

void DocumentSearchBox::ListRefilled(const QString& batchPath) {
    if (batchPath != batchPath_) {
        batchPath_ = batchPath;
        delay_.stop();
        CancelRunning();
        matches_.clear();
        clear(); // shows every document
        return;
    }
    if (docstore::SplitSearchTerms(text()).isEmpty())
        return;
    // Refilled rows have lost their hidden state, so the known matches are applied at once and
    // then refreshed by a new search.
    ApplyMatches();
    StartSearch();
}

// Cancelling is only a request: the worker ends when it next polls the flag. Its future is kept
// for Stop to wait on, while the watcher is detached so a late result cannot replace newer
// matches. Finished futures are dropped here to keep the list short.
void DocumentSearchBox::CancelRunning() {
    if (!cancel_)
        return;
    *cancel_ = true;
    cancel_.reset();
    abandoned_.push_back(watcher_.future());
    watcher_.setFuture(QFuture<std::vector<docstore::TextMatch>>());
    std::erase_if(abandoned_, [](const auto& future) { return future.isFinished(); });
}

void DocumentSearchBox::StartSearch() {
    CancelRunning();
    const QStringList terms = docstore::SplitSearchTerms(text());
    if (stopped_ || batchPath_.isEmpty() || terms.isEmpty())
        return;
    // Made here, not by the first reader on another thread.
    docstore::SharedPageHelper();
    // Each search gets its own flag, so cancelling one leaves the next alone. The worker holds a
    // shared copy, which keeps the flag alive after cancel_ is reset; terms and path are copied
    // for the same reason.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    watcher_.setFuture(QtConcurrent::run([terms, path = batchPath_, cancel = cancel_] {
        return docstore::FindDocumentsByText(terms, path, [cancel] { return cancel->load(); });
    }));
}

void DocumentSearchBox::ApplyMatches() {
    const bool filtering = !docstore::SplitSearchTerms(text()).isEmpty();
    bool changed = false;
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        // A row is matched by its text, which must therefore equal the DocumentID.
        const bool hide = filtering && !matches_.contains(item->text());
        if (item->isHidden() != hide) {
            item->setHidden(hide);
            changed = true;
        }
    }
    if (changed)
        emit FilterChanged();
}

} // namespace ll::gui
