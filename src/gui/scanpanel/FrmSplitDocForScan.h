#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace ll::gui {

// The window that shows the document split after a new-document scan: the
// split's progress bar and its status line, nothing to press. It is shown
// without being modal, centred on its owner, and closed by its owner when
// the scan has ended.
class FrmSplitDocForScan : public QDialog {
    Q_OBJECT
public:
    explicit FrmSplitDocForScan(QWidget* owner);

    // fraction 0..1 of the split; an empty status keeps the line as it is.
    void SetProgress(double fraction, const QString& status);

    QProgressBar* ProgressBar1 = nullptr;
    QLabel* lblDescription = nullptr;
};

} // namespace ll::gui
