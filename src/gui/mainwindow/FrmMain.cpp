#include "gui/mainwindow/FrmMain.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "docstore/Batch.h"
#include "docstore/DocumentExport.h"
#include "docstore/DocumentImport.h"
#include "docstore/DocumentOps.h"
#include "docstore/DocumentSession.h"
#include "docstore/Sidecar.h"
#include "gui/BackgroundTask.h"
#include "gui/BusyCursor.h"
#include "gui/GuiHooks.h"
#include "gui/dialogs/AboutBox.h"
#include "gui/dialogs/FrmGotoPage.h"
#include "gui/dialogs/FrmNewBatch.h"
#include "gui/dialogs/FrmOpenBatch.h"
#include "gui/dialogs/OpenImageDialog.h"
#include "gui/editor/FrmImageProcess.h"
#include "gui/mainwindow/DocumentSearchBox.h"
#include "gui/scanpanel/ScanView.h"
#include "gui/viewer/ViewerPrompts.h"
#include "gui/wizards/FrmCommitDocumentWizard.h"
#include "gui/wizards/FrmMergeDocumentWizard.h"
#include "gui/wizards/FrmSplitDocumentWizard.h"
#include "imaging/FileStamp.h"
#include "imaging/ImageProcess.h"
#include "imaging/TiffFile.h"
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
    // Start with no batch open.
    core::CurrentBatchPath.clear();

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

    ConnectCommands();
    // Key preview: the window sees every key before the focused control.
    qApp->installEventFilter(this);
    RefreshCommandState();
    ShowStatus(QString());
}

FrmMain::~FrmMain() {
    qApp->removeEventFilter(this);
}

QAction* FrmMain::AddMenuAction(QMenu* menu, const QString& name, const QString& text,
                                const QKeySequence& shortcut) {
    auto* action = menu->addAction(text);
    action->setObjectName(name);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    actions_.insert(name, action);
    return action;
}

void FrmMain::BuildMenus() {
    QMenu* system = menuBar()->addMenu(QStringLiteral("系统管理"));
    AddMenuAction(system, "mnuSelectScanner", QStringLiteral("选择扫描仪..."));
    system->addSeparator();
    AddMenuAction(system, "mnuExit", QStringLiteral("退出"), Qt::Key_F4);

    QMenu* batch = menuBar()->addMenu(QStringLiteral("文档包管理"));
    AddMenuAction(batch, "mnuNewBatch", QStringLiteral("新增"), Qt::Key_F2);
    AddMenuAction(batch, "mnuDeleteBatch", QStringLiteral("删除"), QKeySequence("Ctrl+D"));
    batch->addSeparator();
    AddMenuAction(batch, "mnuOpenBatch", QStringLiteral("打开..."), QKeySequence("Ctrl+O"));
    AddMenuAction(batch, "mnuCommitWizard", QStringLiteral("导出向导..."),
                  QKeySequence("Shift+F5"));

    QMenu* docs = menuBar()->addMenu(QStringLiteral("文档管理"));
    AddMenuAction(docs, "mnuScan", QStringLiteral("扫描..."), QKeySequence("Ctrl+N"));
    AddMenuAction(docs, "mnuImportDocument", QStringLiteral("从电脑中导入文档..."));
    AddMenuAction(docs, "mnuDeleteDocument", QStringLiteral("删除文档"), QKeySequence("Shift+Del"));
    docs->addSeparator();
    AddMenuAction(docs, "mnuSplitDocument", QStringLiteral("分割文档向导..."),
                  QKeySequence("Ctrl+S"));
    AddMenuAction(docs, "mnuMergeDocument", QStringLiteral("合并文档向导..."),
                  QKeySequence("Ctrl+M"));
    docs->addSeparator();
    AddMenuAction(docs, "mnuImageProcess", QStringLiteral("图像批量处理..."));

    QMenu* pages = menuBar()->addMenu(QStringLiteral("页管理"));
    AddMenuAction(pages, "mnuPrePage", QStringLiteral("前一页"));
    AddMenuAction(pages, "mnuNextPage", QStringLiteral("下一页"));
    AddMenuAction(pages, "mnuFirstPage", QStringLiteral("第一页"));
    AddMenuAction(pages, "mnuLastPage", QStringLiteral("最后一页"));
    AddMenuAction(pages, "mnuGoto", QStringLiteral("转到..."), QKeySequence("Ctrl+G"));
    pages->addSeparator();
    QMenu* rotate = pages->addMenu(QStringLiteral("旋转"));
    rotate->setObjectName("mnuRotate");
    rotate->menuAction()->setObjectName("mnuRotate");
    actions_.insert("mnuRotate", rotate->menuAction());
    AddMenuAction(rotate, "mnuRotateLeft90", QStringLiteral("向左90度"));
    AddMenuAction(rotate, "mnuRotateRight90", QStringLiteral("向右90度"));
    AddMenuAction(rotate, "mnuRotateLeft180", QStringLiteral("向左180度"));
    AddMenuAction(rotate, "mnuRotateRight180", QStringLiteral("向右180度"));
    pages->addSeparator();
    AddMenuAction(pages, "mnuInsertPageFromFile", QStringLiteral("从电脑中插入..."));
    AddMenuAction(pages, "mnuAppendPageFromFile", QStringLiteral("从电脑中追加..."));
    AddMenuAction(pages, "mnuDeletePage", QStringLiteral("删除页"), Qt::Key_Delete);

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
    AddMenuAction(help, "mnuHelpMe", QStringLiteral("用户使用指南"), Qt::Key_F1);
    help->addSeparator();
    AddMenuAction(help, "mnuAbout", QStringLiteral("关于系统"));
}

void FrmMain::BuildToolbar() {
    struct Button {
        const char* key;
        const char* tip;
        QStyle::StandardPixmap icon;
    };
    // An empty key stands for a separator.
    static const Button buttons[] = {
        {"NewBatch", "创建文档包", QStyle::SP_FileDialogNewFolder},
        {"OpenBatch", "打开文档包", QStyle::SP_DirOpenIcon},
        {"SaveBatch", "保存文档包", QStyle::SP_DialogSaveButton},
        {"DeleteBatch", "删除文档包", QStyle::SP_TrashIcon},
        {"", "", {}},
        {"ScanDocument", "扫描文档", QStyle::SP_DesktopIcon},
        {"ImportDocument", "导入图像文件", QStyle::SP_FileDialogStart},
        {"DeleteDocument", "删除文档", QStyle::SP_DialogDiscardButton},
        {"", "", {}},
        {"ImageProcess", "文档图像批量处理", QStyle::SP_FileDialogContentsView},
        {"Print", "打印文档", QStyle::SP_FileIcon},
        {"", "", {}},
        {"SplitDocument", "分割文档向导", QStyle::SP_ArrowDown},
        {"MergeDocument", "合并文档向导", QStyle::SP_ArrowUp},
        {"", "", {}},
        {"AppendPageFromFile", "从本地中追加页", QStyle::SP_FileDialogEnd},
        {"InsertPageFromFile", "从本地中插入页", QStyle::SP_FileDialogToParent},
        {"MovePage", "移动页", QStyle::SP_BrowserReload},
        {"DeletePage", "删除页", QStyle::SP_DialogCloseButton},
        {"", "", {}},
        {"LeftAll90", "文档所有页向左旋转90度", QStyle::SP_ArrowLeft},
        {"RightAll90", "文档所有页向右旋转90度", QStyle::SP_ArrowRight},
        {"", "", {}},
        {"CommitBatch", "导出文档包", QStyle::SP_DialogApplyButton},
        {"HelpMe", "我要帮助", QStyle::SP_DialogHelpButton},
    };
    tlMain_ = addToolBar(QStringLiteral("tlMain"));
    tlMain_->setObjectName("tlMain");
    tlMain_->setMovable(false);
    tlMain_->setIconSize(QSize(24, 24));
    for (const Button& b : buttons) {
        if (!*b.key) {
            tlMain_->addSeparator();
            continue;
        }
        QAction* action = tlMain_->addAction(style()->standardIcon(b.icon), QString());
        action->setObjectName(b.key);
        action->setToolTip(QString::fromUtf8(b.tip));
        action->setCheckable(QLatin1String(b.key) == QLatin1String("ScanDocument"));
        actions_.insert(b.key, action);
    }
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
}

void FrmMain::OnCommand(const QString& key, std::function<void()> command, bool clearStatus) {
    QAction* action = actions_.value(key);
    connect(action, &QAction::triggered, this, [this, command = std::move(command), clearStatus] {
        command();
        // A command whose work runs in the background refreshes when it ends.
        if (BackgroundTask::Running())
            return;
        RefreshCommandState();
        if (clearStatus)
            ShowStatus(QString());
    });
}

void FrmMain::ConnectCommands() {
    ScanView* sv = ScanView1;
    // Menus.
    connect(actions_.value("mnuSelectScanner"), &QAction::triggered, sv, &ScanView::SelectScanner);
    connect(actions_.value("mnuExit"), &QAction::triggered, this, &FrmMain::close);
    connect(actions_.value("mnuAbout"), &QAction::triggered, this, [this] { ShowAboutBox(this); });
    connect(actions_.value("mnuHelpMe"), &QAction::triggered, this, &FrmMain::HelpMe);
    OnCommand(
        "mnuNewBatch", [this] { NewBatchCommand(); }, true);
    OnCommand(
        "mnuDeleteBatch", [this] { DeleteBatch(true); }, true);
    OnCommand(
        "mnuOpenBatch", [this] { OpenBatchCommand(); }, true);
    OnCommand(
        "mnuCommitWizard", [this] { CommitBatchEx(); }, false);
    OnCommand(
        "mnuScan",
        [this] {
            QAction* scan = actions_.value("ScanDocument");
            if (scan->isChecked())
                return;
            scan->setChecked(true);
            OnScanDocumentButton(true);
        },
        false);
    OnCommand(
        "mnuImportDocument", [this] { ImportDocumentsCommand(); }, false);
    OnCommand(
        "mnuDeleteDocument", [this] { DeleteDocumentCommand(); }, false);
    OnCommand(
        "mnuSplitDocument", [this] { SplitDocument(); }, false);
    OnCommand(
        "mnuMergeDocument", [this] { MergeDocument(); }, false);
    OnCommand(
        "mnuImageProcess", [this] { DocImageProcess(); }, false);
    OnCommand(
        "mnuPrePage", [sv] { sv->PrePage(); }, false);
    OnCommand(
        "mnuNextPage", [sv] { sv->NextPage(); }, false);
    OnCommand(
        "mnuFirstPage", [sv] { sv->FristPage(); }, false);
    OnCommand(
        "mnuLastPage", [sv] { sv->LastPage(); }, false);
    OnCommand(
        "mnuGoto", [this] { GotoPageCommand(); }, false);
    OnCommand(
        "mnuRotateLeft90", [sv] { sv->Rotate(90); }, false);
    OnCommand(
        "mnuRotateRight90", [sv] { sv->Rotate(-90); }, false);
    OnCommand(
        "mnuRotateLeft180", [sv] { sv->Rotate(180); }, false);
    OnCommand(
        "mnuRotateRight180", [sv] { sv->Rotate(-180); }, false);
    OnCommand(
        "mnuInsertPageFromFile",
        [this, sv] {
            ShowStatus(QStringLiteral("从电脑中插入页..."));
            sv->InsertPageFromFile();
            ShowStatus(QString());
        },
        false);
    OnCommand(
        "mnuAppendPageFromFile",
        [this, sv] {
            ShowStatus(QStringLiteral("从电脑中追加页..."));
            sv->AppendPageFromFile();
            ShowStatus(QString());
        },
        false);
    OnCommand(
        "mnuDeletePage", [sv] { sv->DeletePage(); }, false);

    // Toolbar keys; each ends with the state refresh and an empty status.
    OnCommand(
        "NewBatch", [this] { NewBatchCommand(); }, true);
    OnCommand(
        "OpenBatch", [this] { OpenBatchCommand(); }, true);
    OnCommand(
        "SaveBatch", [] {}, true);
    OnCommand(
        "DeleteBatch", [this] { DeleteBatch(true); }, true);
    connect(actions_.value("ScanDocument"), &QAction::triggered, this, [this](bool pressed) {
        OnScanDocumentButton(pressed);
        RefreshCommandState();
        ShowStatus(QString());
    });
    OnCommand(
        "ImportDocument", [this] { ImportDocumentsCommand(); }, true);
    OnCommand(
        "DeleteDocument", [this] { DeleteDocumentCommand(); }, true);
    OnCommand(
        "SplitDocument", [this] { SplitDocument(); }, true);
    OnCommand(
        "MergeDocument", [this] { MergeDocument(); }, true);
    OnCommand(
        "ImageProcess", [this] { DocImageProcess(); }, true);
    OnCommand(
        "Print", [sv] { sv->ImagePrint(); }, true);
    OnCommand(
        "AppendPageFromFile", [sv] { sv->AppendPageFromFile(); }, true);
    OnCommand(
        "InsertPageFromFile", [sv] { sv->InsertPageFromFile(); }, true);
    OnCommand(
        "MovePage", [sv] { sv->MovePage(); }, true);
    OnCommand(
        "DeletePage", [sv] { sv->DeletePage(); }, true);
    OnCommand(
        "LeftAll90", [sv] { sv->RotateLeftAllPage(); }, true);
    OnCommand(
        "RightAll90", [sv] { sv->RotateRightAllPage(); }, true);
    OnCommand(
        "CommitBatch", [this] { CommitBatchEx(); }, true);
    OnCommand(
        "HelpMe", [this] { HelpMe(); }, true);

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

// --- batches --------------------------------------------------------------------

void FrmMain::NewBatchCommand() {
    // The document on view goes back into the batch it came from before the
    // dialog can change the open batch.
    ScanView1->ClearAll();
    FrmNewBatch dialog(this);
    dialog.exec();
    if (core::CurrentBatchPath.isEmpty())
        return;
    ScanView1->ClearAll();
    ScanView1->SetRootPath(core::CurrentBatchPath);
    LoadBatchDocuments(false);
    if (dialog.CreateSuccess())
        ScanView1->SetShowScanProfile(true);
}

void FrmMain::OpenBatchCommand() {
    ShowStatus(QStringLiteral("  打开文档包..."));
    ScanView1->ClearAll();
    {
        FrmOpenBatch dialog(this);
        dialog.exec();
    }
    LoadBatchDocuments(false);
    ShowStatus(QString());
}

void FrmMain::LoadBatchDocuments(bool selectLast, const QString& selectName) {
    BusyCursor busy;
    fillingList_ = true;
    lstView->clear();
    QListWidgetItem* shown = nullptr;
    if (core::CurrentBatchPath.isEmpty()) {
        ScanView1->ClearAll();
    } else {
        lstView->addItems(docstore::ListBatchDocuments(core::CurrentBatchPath));
        ScanView1->SetRootPath(core::CurrentBatchPath);
        if (lstView->count() == 0) {
            ScanView1->ClearAll();
        } else {
            const QList<QListWidgetItem*> named =
                selectName.isEmpty() ? QList<QListWidgetItem*>()
                                     : lstView->findItems(selectName, Qt::MatchExactly);
            shown = !named.isEmpty() ? named.front()
                                     : lstView->item(selectLast ? lstView->count() - 1 : 0);
            lstView->setCurrentItem(shown);
        }
    }
    fillingList_ = false;
    if (shown)
        OnListItemClick(shown);
    txtSearch->ListRefilled(core::CurrentBatchPath);
    ShowStatus(statusText_);
}

void FrmMain::DeleteBatch(bool IsShowAwoke) {
    const QString status = QStringLiteral("正在删除目录...");
    ShowStatus(status);
    if (IsShowAwoke && !AskYesNo(QStringLiteral("确认删除文档包[") + core::CurrentBatchName() +
                                     QStringLiteral("]?"),
                                 core::AppTitle, this))
        return;
    ScanView1->ClearAll();
    const QString path = core::CurrentBatchPath;
    if (path.isEmpty()) {
        ShowStatus(QString());
        return;
    }
    RunInBackground<core::Result>(
        this, status, [path](const core::Progress&) { return docstore::DeleteBatchFolder(path); },
        [this](const core::Result& deleted) {
            if (deleted) {
                core::CurrentBatchPath.clear();
                fillingList_ = true;
                lstView->clear();
                fillingList_ = false;
                txtSearch->ListRefilled(QString());
            } else {
                ShowFailure(deleted, MessageIcon::None);
            }
            RefreshCommandState();
            ShowStatus(QString());
        });
}

// --- documents ------------------------------------------------------------------

void FrmMain::ImportDocumentsCommand() {
    ShowStatus(QStringLiteral("  导入文档..."));
    const QStringList files = ShowOpenImagesDialog(LastImageFolder(), this);
    if (files.isEmpty()) {
        ShowStatus(QString());
        return;
    }
    if (core::CurrentBatchPath.isEmpty()) {
        // Nothing to import into: the panel says so for each file.
        for (const QString& file : files)
            ScanView1->ImportDocumentEx(file);
        ShowStatus(QString());
        return;
    }
    // The files are converted off the UI thread, one after the other; the
    // panel then shows the outcome of each, in the dialog's order.
    struct Imported {
        std::vector<std::optional<QString>> ids;
    };
    const QString status = QStringLiteral("  导入文档...");
    RunInBackground<Imported>(
        this, status,
        [files](const core::Progress& progress) {
            Imported imported;
            const int count = int(files.size());
            for (int i = 0; i < count && !progress.Cancelled(); ++i) {
                std::optional<QString> id;
                try {
                    id = docstore::ImportDocumentFile(
                        files[i], progress.Span(double(i) / count, double(i + 1) / count));
                } catch (const std::exception& e) {
                    core::WriteLog(QStringLiteral("ImportDocumentEx-Err:") +
                                       QString::fromLocal8Bit(e.what()) +
                                       QStringLiteral(" ErrIndex = 1"),
                                   core::AppTitle + "[ScanView]");
                }
                // A file cut short by a cancel is no failure to report.
                if (!id && progress.Cancelled())
                    break;
                imported.ids.push_back(id);
            }
            return imported;
        },
        [this](const Imported& imported) {
            fillingList_ = true;
            for (const std::optional<QString>& id : imported.ids)
                if (ScanView1->ShowImportedDocument(id))
                    lstView->addItem(*id);
            // The panel already shows the document it imported last.
            if (lstView->count() > 0)
                lstView->setCurrentRow(lstView->count() - 1);
            fillingList_ = false;
            // New documents have no recognised text yet: a search on hides them.
            txtSearch->ListRefilled(core::CurrentBatchPath);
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
    RunInBackground<bool>(
        this, status, [name](const core::Progress&) { return docstore::DeleteDocumentEx(name); },
        [this, name, row](const bool& deleted) {
            if (deleted) {
                fillingList_ = true;
                delete lstView->takeItem(row);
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
                    ScanView1->LoadImage(core::DocumentImagePath(next->text()));
            } else {
                ScanView1->LoadImage(core::DocumentImagePath(name));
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
        wizard.SetDocument(ScanView1->Document());
        wizard.SetImageFullPath(ScanView1->ImageFullPath());
    }
    wizard.exec();
    // The split removed the source: the viewer lets it go.
    if (wizard.SplitSucess())
        ScanView1->ClearAll();
    // Also after a failed run: the list shows what the batch holds.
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
    {
        FrmMergeDocumentWizard wizard(this);
        wizard.exec();
    }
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
    const QString source = core::DocumentImagePath(name);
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
        [this, fail, work, source, folder, result](const core::Result& written) {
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
            // The viewer lets the document go before it is replaced.
            ScanView1->ClearAll();
            QString error;
            std::optional<docstore::DocumentSession> session =
                docstore::DocumentSession::Open(source, &error);
            core::Result replaced = session ? session->ReplaceAllPages(result, editor.Origins())
                                            : core::Result::Fail({}, error);
            if (!replaced) {
                work->setAutoRemove(false);
                core::WriteLog(QStringLiteral("DocImageProcess-") + replaced.detail() +
                                   QStringLiteral("; the edited pages stay in ") + folder,
                               core::AppTitle);
                ShowMessage(QStringLiteral("文档图像批量处理操作失败，原因：不能保存处理后的文档"),
                            QStringLiteral("提醒"), MessageIcon::Critical);
            }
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
    QStringList docs;
    for (int i = 0; i < lstView->count(); ++i)
        docs << lstView->item(i)->text();
    bool deleteBatch = false, textsKept = false;
    {
        FrmCommitDocumentWizard wizard(this);
        wizard.SetDocuments(docs);
        wizard.exec();
        deleteBatch = wizard.IsCommitSuccess() && wizard.IsDeleteBatch();
        const docstore::CommitOptions options = wizard.Options();
        textsKept = options.OcrPdf && options.SaveFileType == docstore::kExportPdf;
    }
    ShowStatus(QString());
    if (deleteBatch) {
        DeleteBatch(false);
    } else if (QListWidgetItem* current = lstView->currentItem(); current && textsKept) {
        // The export kept recognised text with the documents' records: the
        // document on view is read again (at its page), or its next edit
        // would find it changed elsewhere.
        const std::int16_t page = ScanView1->SelectedPageNum();
        OnListItemClick(current);
        ScanView1->GotoPage(page);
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
    ScanView1->LoadImage(core::DocumentImagePath(item->text()));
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
}

// --- state ------------------------------------------------------------------------

void FrmMain::ShowStatus(const QString& text) {
    statusText_ = text;
    StatusPanel(13)->setText(text);
    StatusPanel(2)->setText(core::CurrentBatchName());
    StatusPanel(4)->setText(QString::number(lstView->count()));
    StatusPanel(6)->setText(QString::number(BatchPageCount()));
    QListWidgetItem* item = lstView->currentItem();
    const bool selected = item && item->isSelected();
    StatusPanel(8)->setText(selected ? item->text() : QString());
    StatusPanel(10)->setText(selected
                                 ? QString::number(ScanView1->SelectedPageNum()) +
                                       QLatin1Char('/') + QString::number(ScanView1->PageCount())
                                 : QString());
    // Painted now: the status often announces work that keeps the thread busy.
    statusBar()->repaint();
}

int FrmMain::BatchPageCount() {
    // From the sidecars, which hold one record per page: no image is opened.
    // A document without a (readable) sidecar counts the pages of its image
    // from the directory chain, without decoding any page.
    int total = 0;
    for (int row = 0; row < lstView->count(); ++row) {
        const QString id = lstView->item(row)->text();
        const QString image = core::DocumentImagePath(id);
        const QString stamp =
            imaging::FileStamp(core::SidecarPath(id)) + u'|' + imaging::FileStamp(image);
        auto cached = pageCounts_.constFind(image);
        if (cached == pageCounts_.constEnd() || cached->first != stamp) {
            const std::optional<docstore::Document> doc = docstore::GetDocumentForTifDB(id);
            const int pages =
                doc && doc->PageCount() > 0 ? doc->PageCount() : imaging::TiffPageCount(image);
            cached = pageCounts_.insert(image, {stamp, pages});
        }
        total += cached->second;
    }
    return total;
}

void FrmMain::SetEnabled(const QString& key, bool enabled) {
    if (QAction* action = actions_.value(key))
        action->setEnabled(enabled);
}

void FrmMain::RefreshCommandState() {
    const bool batchOpen = !core::CurrentBatchPath.isEmpty();
    const bool listEmpty = lstView->count() == 0;
    const std::int16_t page = ScanView1->SelectedPageNum();
    // 0 no batch, 1 batch with an empty list, 2 documents but no page
    // selected, 3 a page selected.
    const int state = !batchOpen ? 0 : listEmpty ? 1 : page >= 1 ? 3 : 2;

    for (const char* key : {"NewBatch", "OpenBatch", "mnuNewBatch", "mnuOpenBatch"})
        SetEnabled(key, true);
    SetEnabled("SaveBatch", state >= 1);
    const bool scanPressed = actions_.value("ScanDocument")->isChecked();
    SetEnabled("DeleteBatch", state >= 1 && !scanPressed);
    SetEnabled("mnuDeleteBatch", state >= 1 && !scanPressed);
    for (const char* key : {"ScanDocument", "mnuScan", "ImportDocument", "mnuImportDocument"})
        SetEnabled(key, state >= 1);
    for (const char* key : {"DeleteDocument", "SplitDocument", "MergeDocument", "ImageProcess",
                            "CommitBatch", "mnuDeleteDocument", "mnuSplitDocument",
                            "mnuMergeDocument", "mnuImageProcess", "mnuCommitWizard"})
        SetEnabled(key, state >= 2);
    if (state >= 1) {
        SetEnabled("LeftAll90", state >= 2);
        SetEnabled("RightAll90", state >= 2);
    }
    if (state != 2)
        for (const char* key :
             {"Print", "AppendPageFromFile", "InsertPageFromFile", "MovePage", "DeletePage"})
            SetEnabled(key, state == 3);
    for (const char* key : {"mnuGoto", "mnuRotate", "mnuInsertPageFromFile",
                            "mnuAppendPageFromFile", "mnuDeletePage"})
        SetEnabled(key, state == 3);
    SetEnabled("mnuPrePage", state == 3 && page > 1);
    SetEnabled("mnuFirstPage", state == 3 && page > 1);
    SetEnabled("mnuNextPage", state == 3 && page < ScanView1->PageCount());
    SetEnabled("mnuLastPage", state == 3 && page < ScanView1->PageCount());
}

// --- keys ---------------------------------------------------------------------------

bool FrmMain::HandlePreviewKey(int key, Qt::KeyboardModifiers modifiers) {
    modifiers &= ~Qt::KeypadModifier;
    const bool ctrlOnly = modifiers == Qt::ControlModifier;
    const bool batchOpen = !core::CurrentBatchPath.isEmpty();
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
