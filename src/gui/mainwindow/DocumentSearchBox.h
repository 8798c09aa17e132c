#pragma once

#include "docstore/TextSearch.h"

#include <QFutureWatcher>
#include <QLineEdit>
#include <QSet>
#include <QTimer>
#include <atomic>
#include <memory>
#include <vector>

class QListWidget;

namespace ll::gui {

// The search box above the document list: the words typed hide the listed
// documents whose recognised text lacks one of them; an empty box shows
// every document. Searching reads the batch's sidecars off the UI thread,
// shortly after the typing stops; the list stays usable meanwhile.
class DocumentSearchBox : public QLineEdit {
    Q_OBJECT
public:
    DocumentSearchBox(QListWidget* list, QWidget* parent = nullptr);
    // Stops a running search and waits for it.
    ~DocumentSearchBox() override;

    // The list was filled again from the batch folder at `batchPath` (empty:
    // no batch). Another batch than before empties the box; the same one is
    // searched again (its documents may have changed), the last matches
    // applying in the meantime.
    void ListRefilled(const QString& batchPath);

    // Stops a running search and waits for it; no search starts afterwards.
    void Stop();

    // True while typed words wait for their search or it runs.
    bool Searching() const;

signals:
    // Documents were hidden or shown.
    void FilterChanged();

private:
    void StartSearch();
    void ApplyMatches();
    void CancelRunning();

    QListWidget* list_;
    QString batchPath_;
    QTimer delay_;
    QFutureWatcher<std::vector<docstore::TextMatch>> watcher_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    // Searches told to stop that may still be reading.
    std::vector<QFuture<std::vector<docstore::TextMatch>>> abandoned_;
    // The documents the last finished search found.
    QSet<QString> matches_;
    bool stopped_ = false;
};

} // namespace ll::gui
