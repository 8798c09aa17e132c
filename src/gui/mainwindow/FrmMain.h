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

    // A toolbar button by its key ("NewBatch", ...) or a menu entry by its
    // object name ("mnuExit", ...); null when there is none.
    QAction* Action(const QString& key) const;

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
    // Fills the document list from the open batch and shows one document:
    // the one named `selectName` when listed, else the last or the first.
    void LoadBatchDocuments(bool selectLast, const QString& selectName = QString());
    void DeleteBatch(bool IsShowAwoke);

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
    QAction* AddMenuAction(class QMenu* menu, const QString& name, const QString& text,
                           const QKeySequence& shortcut = {});
    // Connects a menu entry or toolbar key; the command state and (for
    // buttons) the status bar are refreshed afterwards.
    void OnCommand(const QString& key, std::function<void()> command, bool clearStatus);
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
    // Pages of the listed documents, for panel 6.
    int BatchPageCount();

    QHash<QString, QAction*> actions_;
    QVector<QLabel*> statusPanels_;
    QToolBar* tlMain_ = nullptr;
    QWidget* listPanel_ = nullptr; // the search box and the list
    QString statusText_;
    // Per document file: the stamps of its sidecar and image, and the page
    // count they gave, so a status refresh reads only documents that changed.
    QHash<QString, std::pair<QString, int>> pageCounts_;
    bool fillingList_ = false;
    bool shutDown_ = false;
    bool closeAfterScan_ = false; // the window was closed during a scan
};

} // namespace ll::gui
