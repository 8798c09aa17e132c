#include "core/AppGlobals.h"
#include "core/Hooks.h"
#include "gui/mainwindow/FrmMain.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

using namespace ll;

namespace {
struct Tracked {
    static inline int alive = 0;
    Tracked() { ++alive; }
    ~Tracked() { --alive; }
};
} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void init() { core::SetAppFolder(dir_.path()); }

    void menusAndShortcuts() {
        gui::FrmMain window;
        QCOMPARE(window.windowTitle(), QString("Ledgerline"));
        QStringList titles;
        for (QAction* menu : window.menuBar()->actions())
            titles << menu->text();
        QCOMPARE(titles, (QStringList{"系统管理", "文档包管理", "文档管理", "页管理", "帮助"}));

        const struct {
            const char* name;
            const char* text;
            const char* shortcut;
        } entries[] = {
            {"mnuExit", "退出", "F4"},
            {"mnuNewBatch", "新增", "F2"},
            {"mnuDeleteBatch", "删除", "Ctrl+D"},
            {"mnuOpenBatch", "打开...", "Ctrl+O"},
            {"mnuCommitWizard", "导出向导...", "Shift+F5"},
            {"mnuScan", "扫描...", "Ctrl+N"},
            {"mnuDeleteDocument", "删除文档", "Shift+Del"},
            {"mnuSplitDocument", "分割文档向导...", "Ctrl+S"},
            {"mnuMergeDocument", "合并文档向导...", "Ctrl+M"},
            {"mnuGoto", "转到...", "Ctrl+G"},
            {"mnuDeletePage", "删除页", "Del"},
            {"mnuAbout", "关于系统", ""},
        };
        for (const auto& e : entries) {
            QAction* action = window.Action(e.name);
            QVERIFY2(action, e.name);
            QCOMPARE(action->text(), QString::fromUtf8(e.text));
            QCOMPARE(action->shortcut(), QKeySequence(e.shortcut));
        }
        QVERIFY(window.Action("mnuExit")->isEnabled());
        QVERIFY(window.Action("mnuAbout")->isEnabled());
    }

    void toolbarAndStatusBar() {
        gui::FrmMain window;
        auto* toolbar = window.findChild<QToolBar*>("tlMain");
        QVERIFY(toolbar);
        QStringList keys;
        for (QAction* a : toolbar->actions())
            keys << (a->isSeparator() ? "|" : a->objectName());
        QCOMPARE(keys.join(' '),
                 QString("NewBatch OpenBatch SaveBatch DeleteBatch | ScanDocument ImportDocument "
                         "DeleteDocument | ImageProcess Print | SplitDocument MergeDocument | "
                         "AppendPageFromFile InsertPageFromFile MovePage DeletePage | LeftAll90 "
                         "RightAll90 | CommitBatch HelpMe"));
        QCOMPARE(window.Action("HelpMe")->toolTip(), QString("我要帮助"));
        QVERIFY(window.Action("ScanDocument")->isCheckable());
        QVERIFY(!window.Action("Print")->isCheckable());
        QCOMPARE(window.StatusPanel(1)->text(), QString("文档包"));
        QCOMPARE(window.StatusPanel(12)->text(), QString("操作状态："));
        QVERIFY(window.StatusPanel(13));
        QVERIFY(!window.StatusPanel(14));
    }

    void aboutBox() {
        gui::FrmMain window;
        window.show();
        QString caption, okText;
        QStringList labels;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(box);
            caption = box->windowTitle();
            for (QLabel* l : box->findChildren<QLabel*>())
                labels << l->text();
            auto* ok = box->findChild<QPushButton*>();
            okText = ok->text();
            ok->click();
        });
        window.Action("mnuAbout")->trigger();
        QCOMPARE(caption, QString("关于 Ledgerline"));
        QVERIFY(labels.contains("版本：Ver3.0"));
        QCOMPARE(okText, QString("确定"));
    }

    void exitAndCloseBoxBothReleaseTheSharedHelpers() {
        for (const bool viaMenu : {true, false}) {
            core::SharedHelper<Tracked, 5>::Get();
            QCOMPARE(Tracked::alive, 1);
            gui::FrmMain window;
            window.show();
            if (viaMenu)
                window.Action("mnuExit")->trigger();
            else
                window.close();
            QCOMPARE(Tracked::alive, 0);
            QVERIFY(!window.isVisible());
        }
    }

    void chineseGlyphsAreAvailable() {
        QVERIFY(!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
