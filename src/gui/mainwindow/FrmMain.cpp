#include "gui/mainwindow/FrmMain.h"

#include "core/AppGlobals.h"
#include "gui/dialogs/AboutBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

namespace ll::gui {
namespace {

// Layout sizes are given in twips; 15 twips make one pixel at 96 dpi.
int Twips(int twips) { return twips / 15; }

} // namespace

FrmMain::FrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName("FrmMain");
    setWindowTitle(core::AppTitle);

    BuildMenus();
    BuildToolbar();
    BuildStatusBar();

    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Twips(50));
    auto* scanPanel = new QWidget(central); // the scan panel takes this place
    scanPanel->setObjectName("ScanView1");
    layout->addWidget(scanPanel, 1);
    lstView_ = new QListWidget(central);
    lstView_->setObjectName("lstView");
    lstView_->setFixedWidth(Twips(2295));
    layout->addWidget(lstView_);
    setCentralWidget(central);

    // Start with no batch open.
    core::CurrentBatchPath.clear();
}

QAction* FrmMain::AddMenuAction(QMenu* menu, const QString& name, const QString& text,
                                const QKeySequence& shortcut) {
    auto* action = menu->addAction(text);
    action->setObjectName(name);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    action->setEnabled(false); // enabled as each command arrives
    actions_.insert(name, action);
    return action;
}

void FrmMain::BuildMenus() {
    QMenu* system = menuBar()->addMenu(QStringLiteral("系统管理"));
    AddMenuAction(system, "mnuSelectScanner", QStringLiteral("选择扫描仪..."));
    system->addSeparator();
    QAction* exit = AddMenuAction(system, "mnuExit", QStringLiteral("退出"), Qt::Key_F4);
    exit->setEnabled(true);
    connect(exit, &QAction::triggered, this, &FrmMain::close);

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
    AddMenuAction(docs, "mnuDeleteDocument", QStringLiteral("删除文档"),
                  QKeySequence("Shift+Del"));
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
    rotate->setEnabled(false);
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
    QAction* about = AddMenuAction(help, "mnuAbout", QStringLiteral("关于系统"));
    about->setEnabled(true);
    connect(about, &QAction::triggered, this, [this] { ShowAboutBox(this); });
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
    for (const Button& b : buttons) {
        if (!*b.key) {
            tlMain_->addSeparator();
            continue;
        }
        QAction* action = tlMain_->addAction(style()->standardIcon(b.icon), QString());
        action->setObjectName(b.key);
        action->setToolTip(QString::fromUtf8(b.tip));
        action->setCheckable(QLatin1String(b.key) == QLatin1String("ScanDocument"));
        action->setEnabled(false);
        actions_.insert(b.key, action);
    }
}

void FrmMain::BuildStatusBar() {
    // Panel widths in twips; odd panels are labels, even ones hold values.
    static const struct {
        int width;
        const char* text;
    } panels[] = {
        {1411, "文档包"}, {4128, ""}, {1834, "文档总数"}, {1058, ""},        {1235, "总页数"},
        {1587, ""},      {2259, "当前选定文档:"}, {4059, ""}, {706, "页:"}, {1059, ""},
        {8820, "页图像属性"}, {2540, "操作状态："}, {2540, ""},
    };
    statusBar()->setObjectName("sBarMain");
    statusBar()->setSizeGripEnabled(false);
    int number = 1;
    for (const auto& p : panels) {
        auto* label = new QLabel(QString::fromUtf8(p.text), statusBar());
        label->setObjectName(QString("sBarPanel%1").arg(number++));
        label->setMinimumWidth(Twips(p.width));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        statusBar()->addWidget(label, number == 14 ? 1 : 0);
        statusPanels_.append(label);
    }
}

QAction* FrmMain::Action(const QString& key) const { return actions_.value(key); }

QLabel* FrmMain::StatusPanel(int number) const {
    return number >= 1 && number <= statusPanels_.size() ? statusPanels_[number - 1] : nullptr;
}

void FrmMain::Shutdown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    core::CloseGlobalVariable();
}

void FrmMain::closeEvent(QCloseEvent* event) {
    Shutdown();
    event->accept();
    QApplication::quit();
}

} // namespace ll::gui
