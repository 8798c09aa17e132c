/*
 * Shows how far a document split has come: the constructor builds a bar and a status line in a
 * window of fixed size, and SetProgress moves both.
 */
#include "gui/scanpanel/FrmSplitDocForScan.h"

#include "scanning/PostScanPipeline.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ll::gui {

FrmSplitDocForScan::FrmSplitDocForScan(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("frmSplitDocForScan");
    setWindowTitle(scanning::kSplitFormCaption);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    lblDescription = new QLabel(this);
    lblDescription->setObjectName("lblDescription");
    layout->addWidget(ProgressBar1);
    layout->addWidget(lblDescription);
    // A fixed border: one size, whatever the status line says.
    lblDescription->setText(QStringLiteral(" "));
    // Taken after the label has its one-character text, so the hint already counts the height of
    // the status line.
    setFixedSize(420, sizeHint().height());
}

void FrmSplitDocForScan::SetProgress(double fraction, const QString& status) {
    // Clamped before rounding: 0.456 gives 46, 1.2 gives 100.
    ProgressBar1->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * 100)));
    if (!status.isEmpty())
        lblDescription->setText(status);
}

} // namespace ll::gui
