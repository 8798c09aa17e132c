#include "gui/mainwindow/PageStripDock.h"

#include "core/Ini.h"
#include "gui/scanpanel/ScanView.h"
#include "gui/viewer/ImageView.h"
#include "gui/viewer/PageStrip.h"
#include "model/BatchModel.h"
#include "model/DocumentModel.h"
#include "scanning/ScanSession.h"

#include <QAction>

namespace ll::gui {
namespace {

const QString kIniSection = QStringLiteral("FrmMain");
const QString kIniShowPageStrip = QStringLiteral("ShowPageStrip");

} // namespace

PageStripDock::PageStripDock(ScanView* panel, model::BatchModel* batch, QWidget* parent)
    : QDockWidget(QStringLiteral("页面缩略图"), parent) {
    setObjectName(QStringLiteral("dockPageStrip"));
    strip_ = new PageStrip(this);
    setWidget(strip_);
    strip_->SetViewer(panel->ImageView1);
    // A column beside the viewer, a row above or below it.
    connect(this, &QDockWidget::dockLocationChanged, this, [this](Qt::DockWidgetArea area) {
        strip_->SetVertical(area != Qt::TopDockWidgetArea && area != Qt::BottomDockWidgetArea);
    });
    // While a scan runs the strip only shows pages; a new document's pages
    // show in it as they arrive (the viewer shows the document when the
    // scan has ended).
    connect(panel, &ScanView::ScanningChanged, this, [this](bool scanning) {
        strip_->SetScanning(scanning);
        if (!scanning)
            strip_->FollowViewer();
    });
    connect(batch, &model::BatchModel::DocumentAdded, this,
            [this, panel, batch](const QString& name) {
                if (!panel->IsScanning() || panel->ScanMode() != scanning::kScanModeNewDocument)
                    return;
                if (model::DocumentModel* doc = batch->OpenedDocument(name))
                    strip_->ShowDocument(doc);
            });
    // Hidden by its close button or the command, the dock stays hidden; the
    // window closing hides nothing of it.
    connect(this, &QDockWidget::visibilityChanged, this, [this] {
        if (command_)
            command_->setChecked(!isHidden());
        Remember(!isHidden());
    });
}

bool PageStripDock::StoredShown() {
    return core::ReadIni(core::IniFilePath(), kIniSection, kIniShowPageStrip,
                         QStringLiteral("1")) != QStringLiteral("0");
}

void PageStripDock::BindCommand(QAction* command) {
    command_ = command;
    remembered_ = StoredShown();
    command->setCheckable(true);
    command->setChecked(remembered_);
    setVisible(remembered_);
    connect(command, &QAction::triggered, this, [this](bool shown) {
        setVisible(shown);
        if (shown)
            raise();
        Remember(shown);
    });
}

void PageStripDock::Remember(bool shown) {
    if (!command_ || shown == remembered_)
        return;
    remembered_ = shown;
    static_cast<void>(core::WriteIni(core::IniFilePath(), kIniSection, kIniShowPageStrip,
                                     shown ? QStringLiteral("1") : QStringLiteral("0")));
}

} // namespace ll::gui
