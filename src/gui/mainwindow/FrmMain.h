#pragma once

#include <QHash>
#include <QMainWindow>
#include <QVector>

class QAction;
class QLabel;
class QListWidget;
class QToolBar;

namespace ll::gui {

// The application's main window: menu bar, toolbar tlMain, the scan panel on
// the left, the document list lstView on the right, status bar sBarMain.
class FrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit FrmMain(QWidget* parent = nullptr);

    // A toolbar button by its key ("NewBatch", ...) or a menu entry by its
    // object name ("mnuExit", ...); null when there is none.
    QAction* Action(const QString& key) const;

    // Status bar panel 1..13.
    QLabel* StatusPanel(int number) const;

    // Runs the shutdown: releases the shared helpers, then the window closes
    // and the process ends. Safe to call more than once.
    void Shutdown();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void BuildToolbar();
    void BuildStatusBar();
    QAction* AddMenuAction(class QMenu* menu, const QString& name, const QString& text,
                           const QKeySequence& shortcut = {});

    QHash<QString, QAction*> actions_;
    QVector<QLabel*> statusPanels_;
    QToolBar* tlMain_ = nullptr;
    QListWidget* lstView_ = nullptr;
    bool shutDown_ = false;
};

} // namespace ll::gui
