/*
 * Lists the recycle entries of one batch and restores them or deletes them for good, with the file
 * reading done off the window's thread. Reload reads a Listing on a pool thread, Show fills the
 * widgets from it and MakePictures adds the small pictures; generation_ ties late results to the
 * listing they belong to. A restore that was started ends in Finished, while the deletions call
 * Reload themselves, so the list is read again after either.
 */
#include "gui/dialogs/FrmRecycleBin.h"

#include "core/AppGlobals.h"
#include "core/BatchContext.h"
#include "docstore/Batch.h"
#include "docstore/DocumentNames.h"
#include "gui/BackgroundTask.h"
#include "gui/GuiHooks.h"
#include "gui/dialogs/FrmInput.h"
#include "gui/viewer/ViewerPrompts.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"
#include "model/BatchModel.h"
#include "model/DocumentModel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QThreadPool>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace ll::gui {
namespace {

const QString kCaption = QStringLiteral("回收站");
const QSize kPictureSize(60, 80);

// Runs `work` on a pool thread and hands its value to `done` on the window's
// thread, unless the window is gone by then.
template <class T>
void OffThread(QObject* owner, std::function<T()> work, std::function<void(const T&)> done) {
    // The pointer is tested in the queued call, on the application's thread, where the window is
    // also destroyed, so the window cannot vanish between the test and done().
    const QPointer<QObject> self(owner);
    QThreadPool::globalInstance()->start([self, work = std::move(work), done = std::move(done)] {
        T value = work();
        // The call is posted to qApp and not to the owner, because the owner may already be gone
        // when the work ends.
        QMetaObject::invokeMethod(
            qApp,
            [self, done, value = std::move(value)] {
                if (self)
                    done(value);
            },
            Qt::QueuedConnection);
    });
}

} // namespace

// What one reading of the area found: its entries and the page counts of
// the batch's documents (the places a page can go back to).
struct FrmRecycleBin::Listing {
    std::vector<docstore::RecycleEntry> entries;
    QStringList documents;
    QHash<QString, int> pages;
};

FrmRecycleBin::FrmRecycleBin(model::BatchModel* batch, QWidget* parent)
    : QDialog(parent), batch_(batch), area_(batch->Path()) {
    setObjectName("frmRecycleBin");
    setWindowTitle(kCaption);

    lstEntries = new QTreeWidget(this);
    lstEntries->setObjectName("lstEntries");
    lstEntries->setRootIsDecorated(false);
    lstEntries->setUniformRowHeights(true);
    lstEntries->setIconSize(kPictureSize);
    lstEntries->setHeaderLabels({QStringLiteral("文档"), QStringLiteral("页"),
                                 QStringLiteral("时间"), QStringLiteral("原因")});
    lstEntries->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lstEntries->header()->setStretchLastSection(true);

    lblDocument = new QLabel(QStringLiteral("还原到文档:"), this);
    cboDocument = new QComboBox(this);
    cboDocument->setObjectName("cboDocument");
    cboDocument->setMinimumContentsLength(16);
    lblPage = new QLabel(QStringLiteral("放在第几页:"), this);
    spnPage = new QSpinBox(this);
    spnPage->setObjectName("spnPage");
    spnPage->setRange(1, 1);
    cmdRestore = new QPushButton(QStringLiteral("还原"), this);
    cmdRestore->setObjectName("cmdRestore");
    cmdRestore->setDefault(true);
    cmdForget = new QPushButton(QStringLiteral("彻底删除"), this);
    cmdForget->setObjectName("cmdForget");
    cmdEmpty = new QPushButton(QStringLiteral("清空回收站"), this);
    cmdEmpty->setObjectName("cmdEmpty");
    cmdClose = new QPushButton(QStringLiteral("关闭"), this);
    cmdClose->setObjectName("cmdClose");

    auto* target = new QHBoxLayout;
    target->addWidget(lblDocument);
    target->addWidget(cboDocument, 1);
    target->addWidget(lblPage);
    target->addWidget(spnPage);
    target->addWidget(cmdRestore);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdForget);
    buttons->addWidget(cmdEmpty);
    buttons->addStretch(1);
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lstEntries, 1);
    layout->addLayout(target);
    layout->addLayout(buttons);
    resize(720, 620);

    connect(lstEntries, &QTreeWidget::currentItemChanged, this, &FrmRecycleBin::OnSelection);
    connect(cboDocument, &QComboBox::currentTextChanged, this, &FrmRecycleBin::OnDocumentChosen);
    connect(cmdRestore, &QPushButton::clicked, this, &FrmRecycleBin::OnRestore);
    connect(cmdForget, &QPushButton::clicked, this, &FrmRecycleBin::OnForget);
    connect(cmdEmpty, &QPushButton::clicked, this, &FrmRecycleBin::OnEmpty);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    // entries_ is still empty here, so this disables restoring and deleting until the first
    // listing arrives.
    OnSelection();
    Reload();
}

void FrmRecycleBin::Reload() {
    // Each reading takes its own number. If a second Reload starts while the first still runs,
    // generation_ goes from 1 to 2, and the first result, still carrying 1, is dropped even if it
    // arrives last.
    const int generation = ++generation_;
    // The worker gets copies of the area and the path, so it does not touch the dialog's members.
    OffThread<Listing>(
        this,
        [area = area_, folder = batch_->Path()] {
            Listing listing;
            listing.entries = area.List();
            listing.documents = docstore::ListBatchDocuments(folder);
            const core::BatchContext batch(folder);
            for (const QString& name : std::as_const(listing.documents))
                listing.pages.insert(name, imaging::TiffPageCount(batch.DocumentImagePath(name)));
            return listing;
        },
        [this, generation](const Listing& listing) {
            if (generation == generation_)
                Show(listing);
        });
}

void FrmRecycleBin::Show(const Listing& listing) {
    // Selection and target document are remembered as text before entries_ is replaced, since
    // Selected() points into the old vector.
    const QString current = Selected() ? Selected()->Id : QString();
    const QString chosen = cboDocument->currentText();
    entries_ = listing.entries;
    pageCounts_ = listing.pages;
    // Without the block, clearing and refilling would run OnDocumentChosen on passing states; for
    // a page entry OnSelection sets the range once at the end.
    cboDocument->blockSignals(true);
    cboDocument->clear();
    cboDocument->addItems(listing.documents);
    cboDocument->setCurrentIndex(std::max(int(cboDocument->findText(chosen)), 0));
    cboDocument->blockSignals(false);
    lstEntries->clear();
    QTreeWidgetItem* reselect = nullptr;
    // Rows must stay in the order of entries_, because Selected() uses the row number as index.
    // Sorting the tree by a column would make the buttons act on another entry.
    for (const docstore::RecycleEntry& entry : entries_) {
        auto* item = new QTreeWidgetItem(lstEntries);
        item->setText(0, entry.Document);
        item->setText(1, entry.IsDocument() ? QStringLiteral("整个文档")
                                            : QString::number(entry.Page));
        item->setText(2, entry.When.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        item->setText(3, docstore::RecycleReasonText(entry.Why));
        item->setData(0, Qt::UserRole, entry.Id);
        if (entry.Id == current)
            reselect = item;
    }
    // The earlier entry is selected again if it is still listed, else the first one; with no rows
    // the item is null and nothing is selected.
    lstEntries->setCurrentItem(reselect ? reselect : lstEntries->topLevelItem(0));
    // An empty list may change no current item and so send no signal; the explicit call brings the
    // buttons up to date then too.
    OnSelection();
    MakePictures();
    emit Listed();
}

void FrmRecycleBin::MakePictures() {
    // Takes the number of the listing being shown without raising it, so the next Reload makes
    // these results stale.
    const int generation = generation_;
    for (const docstore::RecycleEntry& entry : entries_) {
        OffThread<QImage>(
            this,
            [path = entry.PicturePath] {
                // Page 1 stands for the whole entry, also for a deleted document. A page that
                // cannot be read yields a null image, and its row stays without a picture.
                const core::Expected<imaging::Image> page = imaging::ReadPage(path, 1);
                return page ? imaging::ToQImage(*page, kPictureSize) : QImage();
            },
            [this, generation, id = entry.Id](const QImage& picture) {
                if (generation != generation_ || picture.isNull())
                    return;
                for (int row = 0; row < lstEntries->topLevelItemCount(); ++row) {
                    // The row is found by its id. The QPixmap is made only here, on the window's
                    // thread; the worker hands over a QImage, which may be used off it.
                    QTreeWidgetItem* item = lstEntries->topLevelItem(row);
                    if (item->data(0, Qt::UserRole).toString() == id)
                        item->setIcon(0, QPixmap::fromImage(picture));
                }
            });
    }
}

// The result points into entries_ and lasts only until Show replaces that vector; it is null when
// no row is current.
const docstore::RecycleEntry* FrmRecycleBin::Selected() const {
    const int row = lstEntries->indexOfTopLevelItem(lstEntries->currentItem());
    return row >= 0 && row < int(entries_.size()) ? &entries_[std::size_t(row)] : nullptr;
}

void FrmRecycleBin::OnSelection() {
    const docstore::RecycleEntry* entry = Selected();
    const bool page = entry && !entry->IsDocument();
    // A document can go back into an empty batch, but a page needs a document to go into.
    cmdRestore->setEnabled(entry && (!page || cboDocument->count() > 0));
    cmdForget->setEnabled(entry != nullptr);
    cmdEmpty->setEnabled(!entries_.empty());
    for (QWidget* w : std::initializer_list<QWidget*>{lblDocument, cboDocument, lblPage, spnPage})
        w->setEnabled(page);
    if (!page)
        return;
    // By default a page goes back where it came from.
    const int own = cboDocument->findText(entry->Document);
    if (own >= 0)
        cboDocument->setCurrentIndex(own);
    // setCurrentIndex sends no signal when the index is unchanged, and Show refills the box with
    // signals blocked, so the page range is set here explicitly.
    OnDocumentChosen();
    // The document may have shrunk since: page 7 of a document that now has 4 pages meets the
    // range 1 to 5 and is offered place 5.
    if (own >= 0)
        spnPage->setValue(std::min(entry->Page, spnPage->maximum()));
}

void FrmRecycleBin::OnDocumentChosen() {
    // An open document's model knows its pages better than the file read a
    // moment ago.
    const QString name = cboDocument->currentText();
    const model::DocumentModel* doc = batch_->OpenedDocument(name);
    const int pages = doc && doc->IsLoaded() ? doc->PageCount() : pageCounts_.value(name, 0);
    // One place more than there are pages lets a page go behind the last: 3 pages give 1 to 4. A
    // document without a known count has 0 pages here, which leaves only place 1.
    spnPage->setRange(1, std::max(pages, 0) + 1);
}

void FrmRecycleBin::OnRestore() {
    const docstore::RecycleEntry* entry = Selected();
    if (!entry)
        return;
    if (entry->IsDocument())
        RestoreDocument(entry->Id, entry->Document);
    else
        RestorePage(*entry);
}

void FrmRecycleBin::RestorePage(const docstore::RecycleEntry& entry) {
    const QString name = cboDocument->currentText();
    model::DocumentModel* doc = batch_->Document(name);
    if (!doc) {
        ShowMessage(docstore::kRecycleRestorePageFailedText, kCaption, MessageIcon::Critical);
        return;
    }
    // In turn with the document's other edits; the viewer follows its model.
    setEnabled(false);
    // The dialog stays disabled until Finished runs, so no second restore can start from it.
    // Should it be gone by then, a failure is still shown and only Finished is skipped.
    const QPointer<FrmRecycleBin> self(this);
    doc->RestoreRecycledPage(
        area_, entry.Id, std::int16_t(spnPage->value()), [self](const core::Result& restored) {
            if (!restored)
                ShowMessage(restored.message().isEmpty() ? docstore::kRecycleRestorePageFailedText
                                                         : restored.message(),
                            kCaption, MessageIcon::Critical);
            if (self)
                self->Finished(restored.ok());
        });
}

// Runs again with a new name as long as the given one is taken: if "A" is taken and "B" is typed,
// a second run follows with the same id and "B".
void FrmRecycleBin::RestoreDocument(const QString& id, const QString& name) {
    RunInBackground<docstore::DocumentRestore>(
        this, QStringLiteral("还原文档..."),
        [area = area_, id, name](const core::Progress&) { return area.RestoreDocument(id, name); },
        [this, id](const docstore::DocumentRestore& restored) {
            if (restored.NameTaken) {
                // The operator names it anew, or leaves it where it is.
                FrmInput input(this);
                input.InitFormForValue(kCaption,
                                       docstore::kNewNameTakenText.arg(restored.Name) +
                                           QStringLiteral("\n请输入还原后的文档名称"),
                                       restored.Name, false, true, true);
                // The close box leaves IsCancel() false with an empty name, so both are tested
                // before another attempt.
                if (!input.IsCancel() && !input.sName().isEmpty()) {
                    RestoreDocument(id, input.sName());
                    return;
                }
                Finished(false);
                return;
            }
            if (!restored.Result)
                ShowMessage(restored.Result.message().isEmpty()
                                ? docstore::kRecycleRestoreDocumentFailedText
                                : restored.Result.message(),
                            kCaption, MessageIcon::Critical);
            else
                batch_->AddDocument(restored.Name); // the list takes it in its place
            Finished(restored.Result.ok());
        });
}

void FrmRecycleBin::OnForget() {
    const docstore::RecycleEntry* entry = Selected();
    if (!entry || !AskYesNo(QStringLiteral("确认从回收站中彻底删除选定的项?"), kCaption, this))
        return;
    RunInBackground<core::Result>(
        this, QStringLiteral("删除..."),
        [area = area_, id = entry->Id](const core::Progress&) { return area.Forget(id); },
        [this](const core::Result& forgotten) {
            ShowFailure(forgotten, MessageIcon::Critical);
            // The entries are read again after a failure too, so the list shows what the area
            // holds and not what was asked for.
            Reload();
        });
}

void FrmRecycleBin::OnEmpty() {
    if (!AskYesNo(QStringLiteral("确认清空回收站?"), kCaption, this))
        return;
    RunInBackground<core::Result>(
        this, QStringLiteral("清空回收站..."),
        [area = area_](const core::Progress&) { return area.Empty(); },
        [this](const core::Result& emptied) {
            ShowFailure(emptied, MessageIcon::Critical);
            Reload();
        });
}

// Last step of a started restore, successful or not. Reload only starts the reading, so
// RestoreDone goes out while the old rows are still shown; Listed tells when the new ones are in
// place.
void FrmRecycleBin::Finished(bool restored) {
    setEnabled(true);
    Reload();
    emit RestoreDone(restored);
}

} // namespace ll::gui
