#pragma once

#include "scanning/Scanner.h"

#include <QHash>
#include <QMainWindow>
#include <QVector>
#include <functional>
#include <memory>
#include <utility>

class QAction;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QToolBar;

namespace ll::model {
class BatchModel;
}

namespace ll::gui {

class DocumentSearchBox;
class ScanView;

// The application's main window: menu bar, toolbar tlMain, the scan panel on
// the left, the document list lstView on the right under its search box
// txtSearch, status bar sBarMain.
class FrmMain : public QMainWindow {
    Q_OBJECT
public:
    // Without a scanner the scan panel makes the SANE one when first needed.
    explicit FrmMain(QWidget* parent = nullptr,
                     std::unique_ptr<scanning::Scanner> scanner = nullptr);
    ~FrmMain() override;

    // A command by its toolbar key ("NewBatch", ...) or its menu entry's
    // name ("mnuExit", ...): one action per command, shared by the menu, the
    // toolbar and the keys, so both names of a command give the same action.
    // Null when there is none.
    QAction* Action(const QString& key) const;

    // The open batch and its documents; the list, the viewer and the status
    // bar show what it holds.
    model::BatchModel* Batch() const { return batch_; }

    // Status bar panel 1..13.
    QLabel* StatusPanel(int number) const;

    ScanView* ScanView1 = nullptr;
    QListWidget* lstView = nullptr;
    // Hides the listed documents whose recognised text lacks the words typed;
    // list commands see every document, hidden or not, as before.
    DocumentSearchBox* txtSearch = nullptr;

    // --- batches --------------------------------------------------------------
    void NewBatchCommand();
    void OpenBatchCommand();
    // Shows one document of the open batch: the one named `selectName` when
    // listed, else the last or the first.
    void LoadBatchDocuments(bool selectLast, const QString& selectName = QString());
    void DeleteBatch(bool IsShowAwoke);
    // "回收站": puts back what left the open batch's documents.
    void RecycleBinCommand();

    // --- documents --------------------------------------------------------------
    void ImportDocumentsCommand();
    void DeleteDocumentCommand();
    // The document wizards; each refreshes the list afterwards.
    void SplitDocument();
    void MergeDocument();
    // "图像批量处理...": the chosen document's pages go to the image editor
    // as one-page files; its result replaces the document.
    void DocImageProcess();
    // The export wizard; deletes the batch afterwards when it asked to.
    void CommitBatchEx();
    // "转到...": shows the page the operator names.
    void GotoPageCommand();
    void HelpMe();

    // Panel 13 = text; the batch, list and page panels from the current state.
    void ShowStatus(const QString& text);
    // Enables and disables the commands by the open batch, the list and the
    // selected page.
    void RefreshCommandState();

    // Runs the shutdown: releases the shared helpers, then the window closes
    // and the process ends. Safe to call more than once.
    void Shutdown();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void BuildToolbar();
    void BuildStatusBar();
    void ConnectCommands();
    void ConnectModel();
    // The action of a command, made on first use under its name(s).
    QAction* Command(const QString& menuName, const QString& toolbarKey, const QString& text);
    // Runs a command through the one path every command takes: afterwards
    // the command state and the status bar are brought up to date.
    void Dispatch(std::function<void()> command);
    void RefillList(const QString& selectName = QString());
    void OnScanDocumentButton(bool pressed);
    void OnListItemClick(QListWidgetItem* item);
    // After the search box hid or showed documents: a hidden document is not
    // left selected (no command acts on it unseen), and the document on view
    // is selected again when it shows.
    void OnDocumentFilter();
    void OnScanedNewDocument();
    void OnPageViewType(int ePageViewType);
    void OnScanningChanged(bool scanning);
    bool HandlePreviewKey(int key, Qt::KeyboardModifiers modifiers);
    void SetEnabled(const QString& key, bool enabled);

    QHash<QString, QAction*> actions_;
    QVector<QLabel*> statusPanels_;
    QToolBar* tlMain_ = nullptr;
    QWidget* listPanel_ = nullptr; // the search box and the list
    QString statusText_;
    QLabel* droppedBlank_ = nullptr; // the blank pages the last scan dropped
    model::BatchModel* batch_ = nullptr;
    bool fillingList_ = false;
    bool shutDown_ = false;
    bool closeAfterScan_ = false; // the window was closed during a scan
};

} // namespace ll::gui
