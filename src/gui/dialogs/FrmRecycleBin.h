#pragma once

#include "docstore/RecycleArea.h"

#include <QDialog>
#include <QHash>
#include <QString>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace ll::model {
class BatchModel;
}

namespace ll::gui {

// "回收站": what left the open batch's documents (deleted pages and
// documents, blank pages dropped at scan time, split and merge sources),
// each with a small picture, its document, page number, time and reason. A
// page goes back into a chosen document before a chosen page, through that
// document's model (so a viewer on it follows); a document goes back into
// the batch, under a new name when its own is taken. The entries and their
// pictures are read off the window's thread.
class FrmRecycleBin : public QDialog {
    Q_OBJECT
public:
    explicit FrmRecycleBin(model::BatchModel* batch, QWidget* parent = nullptr);

    // Reads the entries again; Listed follows once they are shown.
    void Reload();
    // The entries as listed, row by row.
    const std::vector<docstore::RecycleEntry>& Entries() const { return entries_; }

    QTreeWidget* lstEntries;
    QLabel* lblDocument;
    QComboBox* cboDocument;
    QLabel* lblPage;
    QSpinBox* spnPage;
    QPushButton* cmdRestore;
    QPushButton* cmdForget;
    QPushButton* cmdEmpty;
    QPushButton* cmdClose;

signals:
    // The entries were read and are shown (their pictures follow).
    void Listed();
    // A restore ended; its failure, if any, was shown.
    void RestoreDone(bool restored);

private:
    struct Listing;
    void Show(const Listing& listing);
    void MakePictures();
    const docstore::RecycleEntry* Selected() const;
    void OnSelection();
    void OnDocumentChosen();
    void OnRestore();
    void RestorePage(const docstore::RecycleEntry& entry);
    void RestoreDocument(const QString& id, const QString& name);
    void OnForget();
    void OnEmpty();
    void Finished(bool restored);

    model::BatchModel* batch_;
    docstore::RecycleArea area_;
    std::vector<docstore::RecycleEntry> entries_;
    QHash<QString, int> pageCounts_; // of the batch's documents, as last read
    int generation_ = 0;             // pictures of an older listing are dropped
};

} // namespace ll::gui
