#include "gui/mainwindow/FrmMain.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "docstore/Batch.h"
#include "docstore/DocumentExport.h"
#include "docstore/DocumentImport.h"
#include "docstore/DocumentOps.h"
#include "gui/BackgroundTask.h"
#include "gui/BusyCursor.h"
#include "gui/GuiHooks.h"
#include "gui/dialogs/AboutBox.h"
#include "gui/dialogs/FrmGotoPage.h"
#include "gui/dialogs/FrmNewBatch.h"
#include "gui/dialogs/FrmOpenBatch.h"
#include "gui/dialogs/FrmRecycleBin.h"
#include "gui/dialogs/OpenImageDialog.h"
#include "gui/editor/FrmImageProcess.h"
#include "gui/mainwindow/DocumentSearchBox.h"
#include "gui/mainwindow/PageStripDock.h"
#include "gui/scanpanel/ScanView.h"
#include "gui/viewer/ImageView.h"
#include "gui/viewer/ViewerPrompts.h"
#include "gui/wizards/FrmCommitDocumentWizard.h"
#include "gui/wizards/FrmMergeDocumentWizard.h"
#include "gui/wizards/FrmSplitDocumentWizard.h"
#include "imaging/ImageProcess.h"
#include "imaging/TiffFile.h"
#include "model/BatchModel.h"
#include "model/DocumentModel.h"
#include "model/EditQueue.h"
#include "scanning/PostScanPipeline.h"
#include "scanning/Scanner.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace ll::gui {
namespace {

// Layout sizes are given in twips; 15 twips make one pixel at 96 dpi.
int Twips(int twips) {
    return twips / 15;
}

} // namespace

FrmMain::FrmMain(QWidget* parent, std::unique_ptr<scanning::Scanner> scanner)
    : QMainWindow(parent) {
    setObjectName("FrmMain");
    setWindowTitle(core::AppTitle);
    setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    // Starts with no batch open.
    batch_ = new model::BatchModel(this);

    BuildMenus();
    BuildToolbar();
    BuildStatusBar();

    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Twips(50));
    ScanView1 = new ScanView(central, std::move(scanner));
    ScanView1->setObjectName("ScanView1");
    ScanView1->SetShowToolbar(false);
    ScanView1->SetBatchModel(batch_);
    layout->addWidget(ScanView1, 1);
    listPanel_ = new QWidget(central);
    auto* listLayout = new QVBoxLayout(listPanel_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    lstView = new QListWidget(listPanel_);
    lstView->setObjectName("lstView");
    lstView->setFixedWidth(Twips(2295) + 20);
    txtSearch = new DocumentSearchBox(lstView, listPanel_);
    txtSearch->setFixedWidth(lstView->width());
    listLayout->addWidget(txtSearch);
    listLayout->addWidget(lstView);
    layout->addWidget(listPanel_);
    setCentralWidget(central);
    // The page strip beside the viewer, in a dock the operator can hide.
    auto* strip = new PageStripDock(ScanView1, batch_, this);
    addDockWidget(Qt::LeftDockWidgetArea, strip);
    strip->BindCommand(actions_.value("mnuPageStrip"));

    ConnectCommands();
    ConnectModel();
    // Key preview: the window sees every key before the focused control.
    qApp->installEventFilter(this);
    RefreshCommandState();
    ShowStatus(QString());
}

FrmMain::~FrmMain() {
    qApp->removeEventFilter(this);
}

namespace {

// The commands of the menus and the toolbar. A command that has both a menu
// entry and a toolbar key is one action under both names.
struct CommandSpec {
    const char* menuName;   // empty: no menu entry
    const char* toolbarKey; // empty: no toolbar key
    const char* text;       // the menu entry's text
    const char* tip;        // the toolbar key's tooltip
    QStyle::StandardPixmap icon;
    const char* shortcut;
};

const CommandSpec kCommands[] = {
    {"mnuSelectScanner", "", "选择扫描仪...", "", {}, ""},
    {"mnuExit", "", "退出", "", {}, "F4"},
    {"mnuNewBatch", "NewBatch", "新增", "创建文档包", QStyle::SP_FileDialogNewFolder, "F2"},
    {"mnuDeleteBatch", "DeleteBatch", "删除", "删除文档包", QStyle::SP_TrashIcon, "Ctrl+D"},
    {"mnuOpenBatch", "OpenBatch", "打开...", "打开文档包", QStyle::SP_DirOpenIcon, "Ctrl+O"},
    {"mnuCommitWizard", "CommitBatch", "导出向导...", "导出文档包", QStyle::SP_DialogApplyButton,
     "Shift+F5"},
    {"mnuRecycleBin", "", "回收站...", "", {}, ""},
    {"", "SaveBatch", "", "保存文档包", QStyle::SP_DialogSaveButton, ""},
    // The menu entry only presses the scan key, which stays down.
    {"mnuScan", "", "扫描...", "", {}, "Ctrl+N"},
    {"", "ScanDocument", "", "扫描文档", QStyle::SP_DesktopIcon, ""},
    {"mnuImportDocument", "ImportDocument", "从电脑中导入文档...", "导入图像文件",
     QStyle::SP_FileDialogStart, ""},
    {"mnuDeleteDocument", "DeleteDocument", "删除文档", "删除文档", QStyle::SP_DialogDiscardButton,
     "Shift+Del"},
    {"mnuSplitDocument", "SplitDocument", "分割文档向导...", "分割文档向导", QStyle::SP_ArrowDown,
     "Ctrl+S"},
    {"mnuMergeDocument", "MergeDocument", "合并文档向导...", "合并文档向导", QStyle::SP_ArrowUp,
     "Ctrl+M"},
    {"mnuImageProcess", "ImageProcess", "图像批量处理...", "文档图像批量处理",
     QStyle::SP_FileDialogContentsView, ""},
    {"", "Print", "", "打印文档", QStyle::SP_FileIcon, ""},
    {"mnuPrePage", "", "前一页", "", {}, ""},
    {"mnuNextPage", "", "下一页", "", {}, ""},
    {"mnuFirstPage", "", "第一页", "", {}, ""},
    {"mnuLastPage", "", "最后一页", "", {}, ""},
    {"mnuGoto", "", "转到...", "", {}, "Ctrl+G"},
    {"mnuRotateLeft90", "", "向左90度", "", {}, ""},
    {"mnuRotateRight90", "", "向右90度", "", {}, ""},
    {"mnuRotateLeft180", "", "向左180度", "", {}, ""},
    {"mnuRotateRight180", "", "向右180度", "", {}, ""},
    {"mnuInsertPageFromFile", "InsertPageFromFile", "从电脑中插入...", "从本地中插入页",
     QStyle::SP_FileDialogToParent, ""},
    {"mnuAppendPageFromFile", "AppendPageFromFile", "从电脑中追加...", "从本地中追加页",
     QStyle::SP_FileDialogEnd, ""},
    {"", "MovePage", "", "移动页", QStyle::SP_BrowserReload, ""},
    {"mnuDeletePage", "DeletePage", "删除页", "删除页", QStyle::SP_DialogCloseButton, "Del"},
    {"", "LeftAll90", "", "文档所有页向左旋转90度", QStyle::SP_ArrowLeft, ""},
    {"", "RightAll90", "", "文档所有页向右旋转90度", QStyle::SP_ArrowRight, ""},
    // Ctrl+Z and Ctrl+I are the scan panel's append and insert keys.
    {"mnuUndo", "", "撤消", "", {}, "Ctrl+Alt+Z"},
    {"mnuRedo", "", "重做", "", {}, "Ctrl+Alt+Y"},
    {"mnuPageStrip", "", "页面缩略图", "", {}, ""},
    {"mnuHelpMe", "HelpMe", "用户使用指南", "我要帮助", QStyle::SP_DialogHelpButton, "F1"},
    {"mnuAbout", "", "关于系统", "", {}, ""},
};

} // namespace

QAction* FrmMain::Command(const QString& menuName, const QString& toolbarKey, const QString& text) {
    const QString key = menuName.isEmpty() ? toolbarKey : menuName;
    if (QAction* made = actions_.value(key))
        return made;
    for (const CommandSpec& c : kCommands) {
        const bool named = (!menuName.isEmpty() && QLatin1String(c.menuName) == menuName) ||
                           (!toolbarKey.isEmpty() && QLatin1String(c.toolbarKey) == toolbarKey);
        if (!named)
            continue;
        auto* action = new QAction(QString::fromUtf8(c.text), this);
        action->setObjectName(key);
        if (*c.toolbarKey) {
            action->setIcon(style()->standardIcon(c.icon));
            action->setToolTip(QString::fromUtf8(c.tip));
            action->setIconVisibleInMenu(false);
        }
        if (*c.shortcut)
            action->setShortcut(QKeySequence(QString::fromLatin1(c.shortcut)));
        if (*c.menuName)
            actions_.insert(QString::fromLatin1(c.menuName), action);
        if (*c.toolbarKey)
            actions_.insert(QString::fromLatin1(c.toolbarKey), action);
        return action;
    }
    auto* action = new QAction(text, this); // a sub-menu's own action
    action->setObjectName(key);
    actions_.insert(key, action);
    return action;
}

void FrmMain::BuildMenus() {
    const auto entry = [this](QMenu* menu, const char* name) {
        menu->addAction(Command(QString::fromLatin1(name), QString(), QString()));
    };
    QMenu* system = menuBar()->addMenu(QStringLiteral("系统管理"));
    entry(system, "mnuSelectScanner");
    system->addSeparator();
    entry(system, "mnuExit");

    QMenu* batch = menuBar()->addMenu(QStringLiteral("文档包管理"));
    entry(batch, "mnuNewBatch");
    entry(batch, "mnuDeleteBatch");
    batch->addSeparator();
    entry(batch, "mnuOpenBatch");
    entry(batch, "mnuCommitWizard");
    batch->addSeparator();
    entry(batch, "mnuRecycleBin");

    QMenu* docs = menuBar()->addMenu(QStringLiteral("文档管理"));
    entry(docs, "mnuScan");
    entry(docs, "mnuImportDocument");
    entry(docs, "mnuDeleteDocument");
    docs->addSeparator();
    entry(docs, "mnuSplitDocument");
    entry(docs, "mnuMergeDocument");
    docs->addSeparator();
    entry(docs, "mnuImageProcess");
    docs->addSeparator();
    entry(docs, "mnuUndo");
    entry(docs, "mnuRedo");

    QMenu* pages = menuBar()->addMenu(QStringLiteral("页管理"));
    for (const char* name : {"mnuPrePage", "mnuNextPage", "mnuFirstPage", "mnuLastPage", "mnuGoto"})
        entry(pages, name);
    pages->addSeparator();
    QMenu* rotate = pages->addMenu(QStringLiteral("旋转"));
    rotate->setObjectName("mnuRotate");
    rotate->menuAction()->setObjectName("mnuRotate");
    actions_.insert("mnuRotate", rotate->menuAction());
    for (const char* name :
         {"mnuRotateLeft90", "mnuRotateRight90", "mnuRotateLeft180", "mnuRotateRight180"})
        entry(rotate, name);
    pages->addSeparator();
    for (const char* name : {"mnuInsertPageFromFile", "mnuAppendPageFromFile", "mnuDeletePage"})
        entry(pages, name);
    pages->addSeparator();
    entry(pages, "mnuPageStrip");

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
    entry(help, "mnuHelpMe");
    help->addSeparator();
    entry(help, "mnuAbout");
}

void FrmMain::BuildToolbar() {
    // An empty key stands for a separator.
    static const char* const keys[] = {
        "NewBatch",
        "OpenBatch",
        "SaveBatch",
        "DeleteBatch",
        "",
        "ScanDocument",
        "ImportDocument",
        "DeleteDocument",
        "",
        "ImageProcess",
        "Print",
        "",
        "SplitDocument",
        "MergeDocument",
        "",
        "AppendPageFromFile",
        "InsertPageFromFile",
        "MovePage",
        "DeletePage",
        "",
        "LeftAll90",
        "RightAll90",
        "",
        "CommitBatch",
        "HelpMe",
    };
    tlMain_ = addToolBar(QStringLiteral("tlMain"));
    tlMain_->setObjectName("tlMain");
    tlMain_->setMovable(false);
    tlMain_->setIconSize(QSize(24, 24));
    for (const char* key : keys) {
        if (!*key) {
            tlMain_->addSeparator();
            continue;
        }
        QString menuName;
        for (const CommandSpec& c : kCommands)
            if (QLatin1String(c.toolbarKey) == QLatin1String(key))
                menuName = QString::fromLatin1(c.menuName);
        tlMain_->addAction(Command(menuName, QString::fromLatin1(key), QString()));
    }
    actions_.value("ScanDocument")->setCheckable(true);
    // Their state is kept while no batch is open; they start unavailable.
    actions_.value("LeftAll90")->setEnabled(false);
    actions_.value("RightAll90")->setEnabled(false);
}

void FrmMain::BuildStatusBar() {
    // Panel widths in twips; odd panels are labels, even ones hold values.
    // Value panels get part of their design width so the bar fits 1280
    // pixels; the last one takes the rest.
    static const struct {
        int width;
        const char* text;
    } panels[] = {
        {1411, "文档包"}, {4128, ""}, {1834, "文档总数"},      {1058, ""},
        {1235, "总页数"}, {1587, ""}, {2259, "当前选定文档:"}, {4059, ""},
        {706, "页:"},     {1059, ""}, {8820, "页图像属性"},    {2540, "操作状态："},
        {2540, ""},
    };
    statusBar()->setObjectName("sBarMain");
    statusBar()->setSizeGripEnabled(false);
    int number = 1;
    for (const auto& p : panels) {
        auto* label = new QLabel(QString::fromUtf8(p.text), statusBar());
        label->setObjectName(QString("sBarPanel%1").arg(number));
        if (number % 2 == 0)
            label->setMinimumWidth(Twips(p.width) * 3 / 5);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        statusBar()->addWidget(label, number == 13 ? 1 : 0);
        statusPanels_.append(label);
        ++number;
    }
    droppedBlank_ = new QLabel(statusBar());
    droppedBlank_->setObjectName("sBarDroppedBlank");
    droppedBlank_->setFrameShape(QFrame::Panel);
    droppedBlank_->setFrameShadow(QFrame::Sunken);
    droppedBlank_->hide();
    statusBar()->addPermanentWidget(droppedBlank_);
}

void FrmMain::Dispatch(std::function<void()> command) {
    command();
    // A command whose work runs in the background refreshes when it ends.
    if (BackgroundTask::Running())
        return;
    RefreshCommandState();
    ShowStatus(QString());
}

void FrmMain::ConnectCommands() {
    ScanView* sv = ScanView1;
    const auto on = [this](const char* name, std::function<void()> command) {
        connect(actions_.value(QString::fromLatin1(name)), &QAction::triggered, this,
                [this, command = std::move(command)] { Dispatch(command); });
    };
    connect(actions_.value("mnuSelectScanner"), &QAction::triggered, sv, &ScanView::SelectScanner);
    connect(actions_.value("mnuExit"), &QAction::triggered, this, &FrmMain::close);
    connect(actions_.value("mnuAbout"), &QAction::triggered, this, [this] { ShowAboutBox(this); });
    on("NewBatch", [this] { NewBatchCommand(); });
    on("DeleteBatch", [this] { DeleteBatch(true); });
    on("OpenBatch", [this] { OpenBatchCommand(); });
    on("CommitBatch", [this] { CommitBatchEx(); });
    on("mnuRecycleBin", [this] { RecycleBinCommand(); });
    on("SaveBatch", [] {});
    on("mnuScan", [this] {
        QAction* scan = actions_.value("ScanDocument");
        if (scan->isChecked())
            return;
        scan->setChecked(true);
        OnScanDocumentButton(true);
    });
    connect(actions_.value("ScanDocument"), &QAction::triggered, this,
            [this](bool pressed) { Dispatch([this, pressed] { OnScanDocumentButton(pressed); }); });
    on("ImportDocument", [this] { ImportDocumentsCommand(); });
    on("DeleteDocument", [this] { DeleteDocumentCommand(); });
    on("SplitDocument", [this] { SplitDocument(); });
    on("MergeDocument", [this] { MergeDocument(); });
    on("ImageProcess", [this] { DocImageProcess(); });
    on("Print", [sv] { sv->ImagePrint(); });
    on("mnuPrePage", [sv] { sv->PrePage(); });
    on("mnuNextPage", [sv] { sv->NextPage(); });
    on("mnuFirstPage", [sv] { sv->FristPage(); });
    on("mnuLastPage", [sv] { sv->LastPage(); });
    on("mnuGoto", [this] { GotoPageCommand(); });
    on("mnuRotateLeft90", [sv] { sv->Rotate(90); });
    on("mnuRotateRight90", [sv] { sv->Rotate(-90); });
    on("mnuRotateLeft180", [sv] { sv->Rotate(180); });
    on("mnuRotateRight180", [sv] { sv->Rotate(-180); });
    on("InsertPageFromFile", [this, sv] {
        ShowStatus(QStringLiteral("从电脑中插入页..."));
        sv->InsertPageFromFile();
    });
    on("AppendPageFromFile", [this, sv] {
        ShowStatus(QStringLiteral("从电脑中追加页..."));
        sv->AppendPageFromFile();
    });
    on("MovePage", [sv] { sv->MovePage(); });
    on("DeletePage", [sv] { sv->DeletePage(); });
    on("mnuUndo", [sv] { sv->ImageView1->Undo(); });
    on("mnuRedo", [sv] { sv->ImageView1->Redo(); });
    on("LeftAll90", [sv] { sv->RotateLeftAllPage(); });
    on("RightAll90", [sv] { sv->RotateRightAllPage(); });
    on("HelpMe", [this] { HelpMe(); });

    // The scan panel's events.
    connect(sv, &ScanView::SelectedPageNumEvent, this, [this] {
        ShowStatus(QString());
        // The page menus follow the page on view.
        RefreshCommandState();
    });
    connect(sv, &ScanView::PageViewType, this, &FrmMain::OnPageViewType);
    connect(sv, &ScanView::ScanedNewDocumentEvent, this, &FrmMain::OnScanedNewDocument);
    connect(sv, &ScanView::CloseScanProfile, this, [this] {
        actions_.value("ScanDocument")->setChecked(false);
        RefreshCommandState();
    });
    connect(sv, &ScanView::ScanningChanged, this, &FrmMain::OnScanningChanged);

    connect(lstView, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!fillingList_ && item)
            OnListItemClick(item);
    });
    connect(txtSearch, &DocumentSearchBox::FilterChanged, this, &FrmMain::OnDocumentFilter);
}

void FrmMain::ConnectModel() {
    connect(batch_, &model::BatchModel::DocumentsReset, this, [this] { RefillList(); });
    connect(batch_, &model::BatchModel::DocumentAdded, this, [this](const QString& name, int row) {
        fillingList_ = true;
        lstView->insertItem(row, name);
        fillingList_ = false;
        ShowStatus(statusText_);
    });
    connect(batch_, &model::BatchModel::DocumentRemoved, this, [this](const QString&, int row) {
        fillingList_ = true;
        delete lstView->takeItem(row);
        fillingList_ = false;
        ShowStatus(statusText_);
    });
    connect(batch_, &model::BatchModel::TotalPagesChanged, this,
            [this] { ShowStatus(statusText_); });
    // An edit of the document on view: the page panel and the page commands
    // follow (the viewer itself follows the document's model).
    const auto follow = [this] {
        RefreshCommandState();
        ShowStatus(statusText_);
    };
    connect(ScanView1->ImageView1, &ImageView::PagesChanged, this, follow);
    connect(ScanView1->ImageView1, &ImageView::EditableChanged, this, follow);
    connect(ScanView1->ImageView1, &ImageView::HistoryChanged, this, follow);
}

void FrmMain::RefillList(const QString& selectName) {
    fillingList_ = true;
    const QString current = selectName.isEmpty() && lstView->currentItem()
                                ? lstView->currentItem()->text()
                                : selectName;
    lstView->clear();
    lstView->addItems(batch_->Documents());
    if (!current.isEmpty())
        if (const QList<QListWidgetItem*> named = lstView->findItems(current, Qt::MatchExactly);
            !named.isEmpty())
            lstView->setCurrentItem(named.front());
    fillingList_ = false;
    // What the viewer shows belongs to the batch, or nothing is shown.
    if (!batch_->IsOpen() || !batch_->Contains(ScanView1->DocumentID()))
        if (!ScanView1->IsScanning())
            ScanView1->ClearAll();
    txtSearch->ListRefilled(batch_->Path());
    ShowStatus(statusText_);
}

// --- batches --------------------------------------------------------------------

void FrmMain::NewBatchCommand() {
    ScanView1->ClearAll();
    FrmNewBatch dialog(this);
    dialog.exec();
    if (dialog.CreateSuccess()) {
        if (!batch_->Open(dialog.BatchPath()))
            ShowMessage(docstore::kBatchNameRefusedText, core::AppTitle, MessageIcon::Critical);
        LoadBatchDocuments(false);
        if (batch_->IsOpen())
            ScanView1->SetShowScanProfile(true);
        return;
    }
    // Cancelling the question about an existing batch leaves no batch open:
    // the list and the viewer then show nothing, never the old batch's
    // documents.
    if (dialog.ClosesBatch())
        batch_->Close();
    LoadBatchDocuments(false);
}

void FrmMain::OpenBatchCommand() {
    ShowStatus(QStringLiteral("  打开文档包..."));
    ScanView1->ClearAll();
    QString chosen;
    {
        FrmOpenBatch dialog(this);
        dialog.exec();
        chosen = dialog.BatchPath();
    }
    if (!chosen.isEmpty() && !batch_->Open(chosen))
        ShowMessage(QStringLiteral("打开文档包窗体时出错 Err:") +
                        QStringLiteral("不能打开文档包 ") + chosen,
                    core::AppTitle, MessageIcon::Critical);
    LoadBatchDocuments(false);
    ShowStatus(QString());
}

void FrmMain::LoadBatchDocuments(bool selectLast, const QString& selectName) {
    BusyCursor busy;
    RefillList();
    QListWidgetItem* shown = nullptr;
    fillingList_ = true;
    if (lstView->count() > 0) {
        const QList<QListWidgetItem*> named =
            selectName.isEmpty() ? QList<QListWidgetItem*>()
                                 : lstView->findItems(selectName, Qt::MatchExactly);
        shown =
            !named.isEmpty() ? named.front() : lstView->item(selectLast ? lstView->count() - 1 : 0);
        lstView->setCurrentItem(shown);
    }
    fillingList_ = false;
    if (shown)
        OnListItemClick(shown);
    else if (!ScanView1->IsScanning())
        ScanView1->ClearAll();
    ShowStatus(statusText_);
}

void FrmMain::DeleteBatch(bool IsShowAwoke) {
    const QString status = QStringLiteral("正在删除目录...");
    ShowStatus(status);
    if (IsShowAwoke &&
        !AskYesNo(QStringLiteral("确认删除文档包[") + batch_->Name() + QStringLiteral("]?"),
                  core::AppTitle, this))
        return;
    ScanView1->ClearAll();
    const QString path = batch_->Path();
    if (path.isEmpty()) {
        ShowStatus(QString());
        return;
    }
    // Edits asked for before go to disk first; then the folder goes.
    batch_->WaitIdle();
    RunInBackground<core::Result>(
        this, status, [path](const core::Progress&) { return docstore::DeleteBatchFolder(path); },
        [this, path](const core::Result& deleted) {
            if (deleted) {
                if (batch_->Path() == path)
                    batch_->Close();
            } else {
                ShowFailure(deleted, MessageIcon::None);
            }
            RefreshCommandState();
            ShowStatus(QString());
        });
}

void FrmMain::RecycleBinCommand() {
    if (!batch_->IsOpen())
        return;
    // Pages deleted a moment ago are in the area once their edits ran.
    batch_->WaitIdle();
    FrmRecycleBin window(batch_, this);
    window.exec();
}

// --- documents ------------------------------------------------------------------

void FrmMain::ImportDocumentsCommand() {
    ShowStatus(QStringLiteral("  导入文档..."));
    const QStringList files = ShowOpenImagesDialog(LastImageFolder(), this);
    if (files.isEmpty()) {
        ShowStatus(QString());
        return;
    }
    if (!batch_->IsOpen()) {
        // Nothing to import into: the panel says so for each file.
        for (const QString& file : files)
            ScanView1->ImportDocumentEx(file);
        ShowStatus(QString());
        return;
    }
    // The files are converted off the UI thread, one after the other; the
    // panel then shows the outcome of each, in the dialog's order.
    struct Imported {
        std::vector<core::Expected<QString>> ids;
    };
    const QString status = QStringLiteral("  导入文档...");
    RunInBackground<Imported>(
        this, status,
        [files, batch = batch_->Batch()](const core::Progress& progress) {
            Imported imported;
            const int count = int(files.size());
            for (int i = 0; i < count && !progress.Cancelled(); ++i) {
                // The import logs its own failures and gives nothing for them.
                core::Expected<QString> id = docstore::ImportDocumentFile(
                    batch, files[i], progress.Span(double(i) / count, double(i + 1) / count));
                // A file cut short by a cancel is no failure to report.
                if (!id && progress.Cancelled())
                    break;
                imported.ids.push_back(std::move(id));
            }
            return imported;
        },
        [this](const Imported& imported) {
            // Each new document takes its place in the list's order (the
            // model tells the list); the panel shows the one imported last.
            QString last;
            for (const core::Expected<QString>& id : imported.ids)
                if (ScanView1->ShowImportedDocument(id))
                    last = *id;
            fillingList_ = true;
            if (const QList<QListWidgetItem*> shown = lstView->findItems(last, Qt::MatchExactly);
                !last.isEmpty() && !shown.isEmpty())
                lstView->setCurrentItem(shown.front());
            fillingList_ = false;
            // New documents have no recognised text yet: a search on hides them.
            txtSearch->ListRefilled(batch_->Path());
            RefreshCommandState();
            ShowStatus(QString());
        },
        true);
}

void FrmMain::DeleteDocumentCommand() {
    BusyCursor busy;
    const QString status = QStringLiteral("  删除文档...");
    ShowStatus(status);
    QListWidgetItem* item = lstView->currentItem();
    if (!item || !item->isSelected() ||
        !AskYesNo(QStringLiteral("确认删除文档[") + item->text() + QStringLiteral("]?"),
                  QStringLiteral("删除文档"), this)) {
        ShowStatus(QString());
        RefreshCommandState();
        return;
    }
    const QString name = item->text();
    const int row = lstView->row(item);
    ScanView1->ClearAll();
    if (model::DocumentModel* doc = batch_->OpenedDocument(name))
        doc->WaitIdle(); // its edits reach the disk before the files go
    RunInBackground<bool>(
        this, status,
        [name, batch = batch_->Batch()](const core::Progress&) {
            return docstore::DeleteDocumentEx(batch, name);
        },
        [this, name, row](const bool& deleted) {
            if (deleted) {
                batch_->RemoveDocument(name); // the list follows
                fillingList_ = true;
                // The next listed document, or the one before when none
                // follows; documents the search hides are passed over.
                QListWidgetItem* next = nullptr;
                for (int r = row; !next && r < lstView->count(); ++r)
                    next = lstView->item(r)->isHidden() ? nullptr : lstView->item(r);
                for (int r = row - 1; !next && r >= 0; --r)
                    next = lstView->item(r)->isHidden() ? nullptr : lstView->item(r);
                if (next)
                    lstView->setCurrentItem(next);
                fillingList_ = false;
                if (next)
                    ScanView1->LoadImage(batch_->Batch().DocumentImagePath(next->text()));
            } else {
                ScanView1->LoadImage(batch_->Batch().DocumentImagePath(name));
                ShowMessage(QStringLiteral("删除文档失败!"), core::AppTitle, MessageIcon::Critical);
            }
            ShowStatus(QString());
            RefreshCommandState();
        });
}

void FrmMain::SplitDocument() {
    ShowStatus(QStringLiteral("  分割文档..."));
    if (lstView->count() == 0) {
        ShowStatus(QString());
        return;
    }
    QListWidgetItem* item = lstView->currentItem();
    if (!item || !item->isSelected()) {
        ShowMessage(QStringLiteral("请选择要分割的文档!"), QStringLiteral("分割文档"),
                    MessageIcon::Information);
        ShowStatus(QString());
        return;
    }
    FrmSplitDocumentWizard wizard(this);
    {
        BusyCursor busy;
        // The split reads the files: the edits asked for are on disk first.
        batch_->WaitIdle();
        wizard.SetBatch(batch_->Batch());
        wizard.SetDocument(ScanView1->Document());
        wizard.SetImageFullPath(ScanView1->ImageFullPath());
    }
    wizard.exec();
    // The split removed the source: the viewer lets it go.
    if (wizard.SplitSucess())
        ScanView1->ClearAll();
    // Also after a failed run: the list shows what the batch holds.
    batch_->Refresh();
    LoadBatchDocuments(false);
    ShowStatus(QString());
}

void FrmMain::MergeDocument() {
    ShowStatus(QStringLiteral("正在合并文档..."));
    if (lstView->count() < 2) {
        ShowMessage(QStringLiteral("当前只有一个文档，不需要合并！"), QStringLiteral("合并文档"),
                    MessageIcon::Information);
        ShowStatus(QString());
        return;
    }
    // The document on view may be merged and removed: the viewer lets it go
    // first, so it cannot write its records back afterwards.
    ScanView1->ClearAll();
    batch_->WaitIdle();
    {
        FrmMergeDocumentWizard wizard(this);
        wizard.SetBatch(batch_->Batch());
        wizard.exec();
    }
    batch_->Refresh();
    LoadBatchDocuments(false);
    ShowStatus(QString());
}

void FrmMain::DocImageProcess() {
    const QString status = QStringLiteral("正在对文档进行图像批量处理...");
    ShowStatus(status);
    const auto fail = [this](const QString& description) {
        ShowMessage(QStringLiteral("文档图像批量处理操作失败 [错误-") + description +
                        QStringLiteral("]"),
                    QStringLiteral("提醒"), MessageIcon::Critical);
        ShowStatus(QString());
    };
    // Only a chosen document that exists: without one there is nothing to
    // work on, and the work folder must never be the batch folder.
    QListWidgetItem* item = lstView->currentItem();
    if (!item || !item->isSelected()) {
        fail(QStringLiteral("没有选定的文档"));
        return;
    }
    const QString name = item->text();
    const QString source = batch_->Batch().DocumentImagePath(name);
    if (!core::FileExist(source)) {
        fail(QStringLiteral("找不到文档 ") + source);
        return;
    }
    // A private folder outside the batch. It goes with the last holder of
    // `work` (also when the window closes first), unless the document could
    // not be replaced after the editor saved: then the operator's work stays.
    auto work = std::make_shared<QTemporaryDir>(QDir::tempPath() +
                                                QStringLiteral("/ledgerline-editor-XXXXXX"));
    if (!work->isValid()) {
        fail(work->errorString());
        return;
    }
    const QString folder = work->path() + QLatin1Char('/');
    // Named after the document (the editor shows that name); in a folder of
    // its own so it never meets a page file's number.
    const QString result = folder + QStringLiteral("result/") + name + QStringLiteral(".tif");
    RunInBackground<core::Result>(
        this, status,
        [source, folder](const core::Progress& progress) {
            return scanning::ImageSplitToPages(source, folder, progress);
        },
        [this, fail, work, source, folder, result, name](const core::Result& written) {
            if (!written) {
                fail(written.message().isEmpty() ? written.detail() : written.message());
                return;
            }
            FrmImageProcess editor(this);
            const int count = imaging::TifPagesCount(source);
            editor.InitForm(folder, result, count);
            editor.setWindowState(editor.windowState() | Qt::WindowMaximized);
            editor.exec();
            if (!editor.IsProcessSuccess()) {
                ShowStatus(QString());
                return;
            }
            // The document's model puts the edited pages in place, in turn
            // with any edit still queued; the viewer follows it.
            model::DocumentModel* doc = batch_->Document(name);
            if (!doc) {
                work->setAutoRemove(false);
                ShowMessage(QStringLiteral("文档图像批量处理操作失败，原因：不能保存处理后的文档"),
                            QStringLiteral("提醒"), MessageIcon::Critical);
                ShowStatus(QString());
                return;
            }
            doc->ReplaceAllPages(
                result, editor.Origins(), [this, work, folder](const core::Result& replaced) {
                    if (!replaced) {
                        work->setAutoRemove(false);
                        core::WriteLog(QStringLiteral("DocImageProcess-") + replaced.text() +
                                           QStringLiteral("; the edited pages stay in ") + folder,
                                       core::AppTitle);
                        ShowMessage(replaced.message().isEmpty()
                                        ? QStringLiteral("文档图像批量处理操作失败，原因："
                                                         "不能保存处理后的文档")
                                        : replaced.message(),
                                    QStringLiteral("提醒"), MessageIcon::Critical);
                    }
                    ShowStatus(QString());
                    RefreshCommandState();
                });
            if (ScanView1->DocumentID() != name)
                if (QListWidgetItem* current = lstView->currentItem())
                    OnListItemClick(current);
            ShowStatus(QString());
            RefreshCommandState();
        });
}

void FrmMain::CommitBatchEx() {
    ShowStatus(QStringLiteral("正在导出文档包..."));
    if (lstView->count() == 0) {
        ShowMessage(QStringLiteral("当前文档包没有文档，不能导出！"), QStringLiteral("导出文档包"),
                    MessageIcon::Information);
        ShowStatus(QString());
        return;
    }
    const QStringList docs = batch_->Documents();
    bool deleteBatch = false, textsKept = false;
    // The export reads the files: the edits asked for are on disk first.
    batch_->WaitIdle();
    {
        FrmCommitDocumentWizard wizard(this);
        wizard.SetBatch(batch_->Batch());
        wizard.SetDocuments(docs);
        wizard.exec();
        deleteBatch = wizard.IsCommitSuccess() && wizard.IsDeleteBatch();
        const docstore::CommitOptions options = wizard.Options();
        textsKept = options.OcrPdf && options.SaveFileType == docstore::kExportPdf;
    }
    ShowStatus(QString());
    if (deleteBatch) {
        DeleteBatch(false);
    } else if (textsKept) {
        // The export kept recognised text with the documents' records: the
        // open documents' models take it in (on their queues).
        batch_->ReloadAll();
    }
}

void FrmMain::GotoPageCommand() {
    std::int16_t page = 0;
    {
        FrmGotoPage dialog(ScanView1->PageCount(), ScanView1->SelectedPageNum(), this);
        dialog.exec();
        page = dialog.GotoPage();
    }
    if (page > 0)
        ScanView1->GotoPage(page);
}

void FrmMain::HelpMe() {
    const QString guide = core::AppFolder + QLatin1Char('/') + core::kUserGuideName;
    if (!core::FileExist(guide) || !QDesktopServices::openUrl(QUrl::fromLocalFile(guide)))
        ShowMessage(QStringLiteral("打开用户详细使用手册时出错 [错误-") +
                        QStringLiteral("不能用浏览器打开 ") + guide + QStringLiteral("]"),
                    core::AppTitle, MessageIcon::Critical);
}

void FrmMain::OnDocumentFilter() {
    fillingList_ = true;
    QListWidgetItem* current = lstView->currentItem();
    if (current && current->isHidden()) {
        lstView->clearSelection();
        lstView->setCurrentItem(nullptr);
    } else if (!current && !ScanView1->DocumentID().isEmpty()) {
        const QList<QListWidgetItem*> onView =
            lstView->findItems(ScanView1->DocumentID(), Qt::MatchExactly);
        if (!onView.isEmpty() && !onView.front()->isHidden())
            lstView->setCurrentItem(onView.front());
    }
    fillingList_ = false;
    RefreshCommandState();
    ShowStatus(statusText_);
}

void FrmMain::OnListItemClick(QListWidgetItem* item) {
    BusyCursor busy;
    ShowStatus(QStringLiteral("  加载文档..."));
    ScanView1->LoadImage(batch_->Batch().DocumentImagePath(item->text()));
    // Models of documents no longer on view go once their edits are done.
    batch_->ReleaseIdle(item->text());
    ShowStatus(QString());
}

// --- scan panel ------------------------------------------------------------------

void FrmMain::OnScanDocumentButton(bool pressed) {
    if (pressed) {
        actions_.value("DeleteBatch")->setEnabled(false);
        ShowStatus(QStringLiteral("  扫描..."));
        ScanView1->SetShowScanProfile(true);
        ShowStatus(QString());
    } else {
        ScanView1->SetShowScanProfile(false);
    }
}

void FrmMain::OnScanedNewDocument() {
    if (ScanView1->DocumentID().isEmpty())
        return;
    // The list is kept in name order, so the new document need not be the
    // last entry: select it by name.
    LoadBatchDocuments(true, ScanView1->DocumentID());
    RefreshCommandState();
}

void FrmMain::OnPageViewType(int ePageViewType) {
    listPanel_->setVisible(ePageViewType != 1);
}

void FrmMain::OnScanningChanged(bool scanning) {
    if (!scanning && closeAfterScan_) {
        closeAfterScan_ = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
    // While pages arrive, only the panel's stop button and paging act.
    menuBar()->setEnabled(!scanning);
    tlMain_->setEnabled(!scanning);
    lstView->setEnabled(!scanning);
    txtSearch->setEnabled(!scanning);
    if (scanning)
        ShowStatus(QStringLiteral("  扫描..."));
    else
        ShowStatus(QString());
    if (!scanning) {
        // Dropped pages are in the recycle area; the operator hears of them.
        const int dropped = ScanView1->LastScanDroppedBlankPages();
        droppedBlank_->setText(QStringLiteral("上次扫描丢弃空白页 %1 页").arg(dropped));
        droppedBlank_->setVisible(dropped > 0);
    }
}

// --- state ------------------------------------------------------------------------

void FrmMain::ShowStatus(const QString& text) {
    statusText_ = text;
    StatusPanel(13)->setText(text);
    StatusPanel(2)->setText(batch_->Name());
    StatusPanel(4)->setText(QString::number(lstView->count()));
    // Counted by the model (off this thread, then kept by its signals).
    const int pages = batch_->TotalPages();
    StatusPanel(6)->setText(pages >= 0 ? QString::number(pages) : QString());
    QListWidgetItem* item = lstView->currentItem();
    const bool selected = item && item->isSelected();
    StatusPanel(8)->setText(selected ? item->text() : QString());
    StatusPanel(10)->setText(selected
                                 ? QString::number(ScanView1->SelectedPageNum()) +
                                       QLatin1Char('/') + QString::number(ScanView1->PageCount())
                                 : QString());
    // Painted with the next round of events: long work runs off this thread
    // (edits on the documents' queues, the rest in the background), so the
    // event loop comes round at once.
    statusBar()->update();
}

void FrmMain::SetEnabled(const QString& key, bool enabled) {
    if (QAction* action = actions_.value(key))
        action->setEnabled(enabled);
}

void FrmMain::RefreshCommandState() {
    const bool batchOpen = batch_->IsOpen();
    const bool listEmpty = lstView->count() == 0;
    const std::int16_t page = ScanView1->SelectedPageNum();
    // 0 no batch, 1 batch with an empty list, 2 documents but no page
    // selected (or none to act on: an edit of the document on view is still
    // running), 3 a page selected.
    const bool editable = ScanView1->ImageView1->IsEditable();
    const int state = !batchOpen ? 0 : listEmpty ? 1 : page >= 1 && editable ? 3 : 2;

    for (const char* key : {"NewBatch", "OpenBatch", "mnuNewBatch", "mnuOpenBatch"})
        SetEnabled(key, true);
    SetEnabled("SaveBatch", state >= 1);
    const bool scanPressed = actions_.value("ScanDocument")->isChecked();
    SetEnabled("DeleteBatch", state >= 1 && !scanPressed);
    SetEnabled("mnuDeleteBatch", state >= 1 && !scanPressed);
    SetEnabled("mnuRecycleBin", state >= 1);
    for (const char* key : {"ScanDocument", "mnuScan", "ImportDocument"})
        SetEnabled(key, state >= 1);
    for (const char* key :
         {"DeleteDocument", "SplitDocument", "MergeDocument", "ImageProcess", "CommitBatch"})
        SetEnabled(key, state >= 2);
    if (state >= 1) {
        SetEnabled("LeftAll90", state >= 2);
        SetEnabled("RightAll90", state >= 2);
    }
    // The page commands (one action for the menu entry and the toolbar key)
    // need a page on view.
    for (const char* key : {"Print", "AppendPageFromFile", "InsertPageFromFile", "MovePage",
                            "DeletePage", "mnuGoto", "mnuRotate"})
        SetEnabled(key, state == 3);
    SetEnabled("mnuUndo", state >= 2 && ScanView1->ImageView1->CanUndo());
    SetEnabled("mnuRedo", state >= 2 && ScanView1->ImageView1->CanRedo());
    SetEnabled("mnuPrePage", state == 3 && page > 1);
    SetEnabled("mnuFirstPage", state == 3 && page > 1);
    SetEnabled("mnuNextPage", state == 3 && page < ScanView1->PageCount());
    SetEnabled("mnuLastPage", state == 3 && page < ScanView1->PageCount());
}

// --- keys ---------------------------------------------------------------------------

bool FrmMain::HandlePreviewKey(int key, Qt::KeyboardModifiers modifiers) {
    modifiers &= ~Qt::KeypadModifier;
    const bool ctrlOnly = modifiers == Qt::ControlModifier;
    const bool batchOpen = batch_->IsOpen();
    ScanView* sv = ScanView1;
    switch (key) {
    case Qt::Key_PageUp:
        if (modifiers != Qt::NoModifier)
            return false;
        sv->PrePage();
        return true;
    case Qt::Key_PageDown:
        if (modifiers != Qt::NoModifier)
            return false;
        sv->NextPage();
        return true;
    case Qt::Key_A:
        // Scan commands do nothing while no batch is open.
        if (!ctrlOnly || !sv->ShowScanProfile() || !batchOpen)
            return false;
        sv->ScanNewDocument();
        return true;
    case Qt::Key_Z:
    case Qt::Key_I:
        if (!ctrlOnly || !sv->ShowScanProfile() || !batchOpen || sv->PageCount() <= 0)
            return false;
        if (key == Qt::Key_Z)
            sv->AppendPageFromScan();
        else
            sv->InsertPageFromScan();
        RefreshCommandState();
        return true;
    case Qt::Key_F5:
        if (modifiers != Qt::NoModifier || !actions_.value("CommitBatch")->isEnabled())
            return false;
        CommitBatchEx();
        RefreshCommandState();
        return true;
    default:
        return false;
    }
}

bool FrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && !shutDown_) {
        auto* widget = static_cast<QWidget*>(watched);
        // Keys of this window only, and none while a dialog or a scan runs.
        if (widget->window() == this && !QApplication::activeModalWidget() &&
            !ScanView1->IsScanning()) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (HandlePreviewKey(key->key(), key->modifiers()))
                return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- life ---------------------------------------------------------------------------

QAction* FrmMain::Action(const QString& key) const {
    return actions_.value(key);
}

QLabel* FrmMain::StatusPanel(int number) const {
    return number >= 1 && number <= statusPanels_.size() ? statusPanels_[number - 1] : nullptr;
}

void FrmMain::Shutdown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    txtSearch->Stop();
    ScanView1->Terminate();
    // Every edit asked for reaches the disk before the process ends.
    batch_->WaitIdle();
    model::EditQueue::WaitForAll();
    core::CloseGlobalVariable();
}

void FrmMain::closeEvent(QCloseEvent* event) {
    if (ScanView1->IsScanning()) {
        // The scan stops first, leaving every stored page whole; the window
        // closes when it has ended.
        closeAfterScan_ = true;
        ScanView1->AbortScan();
        event->ignore();
        return;
    }
    Shutdown();
    event->accept();
    QApplication::quit();
}

} // namespace ll::gui
