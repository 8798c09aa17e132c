#pragma once

#include <QDockWidget>

class QAction;

namespace ll::model {
class BatchModel;
}

namespace ll::gui {

class PageStrip;
class ScanView;

// The main window's dock "页面缩略图": the page strip beside the scan
// panel's viewer. It shows the viewer's document, and during a scan of a
// new document that document as its pages arrive. Whether the operator
// keeps it shown is kept in data.ini.
class PageStripDock : public QDockWidget {
    Q_OBJECT
public:
    PageStripDock(ScanView* panel, model::BatchModel* batch, QWidget* parent = nullptr);

    PageStrip* Strip() const { return strip_; }

    // The window's command that shows and hides the dock: it is checked
    // while the dock is shown, and the dock takes the operator's last
    // choice now.
    void BindCommand(QAction* command);

    // data.ini's record of the operator's choice (shown unless hidden).
    static bool StoredShown();

private:
    void Remember(bool shown);

    PageStrip* strip_ = nullptr;
    QAction* command_ = nullptr;
    bool remembered_ = true;
};

} // namespace ll::gui
