#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace ll::gui {

// "打开文档包": lists the batches under BatchRoot; "确定" (or a double click)
// chooses the selected one, which the host opens (BatchPath).
class FrmOpenBatch : public QDialog {
    Q_OBJECT
public:
    explicit FrmOpenBatch(QWidget* parent = nullptr);
    // The chosen batch's folder, ready to be opened; empty after a cancel.
    const QString& BatchPath() const { return batchPath_; }

    QLabel* Label1;
    QListWidget* ListBatch;
    QPushButton* OKButton;
    QPushButton* CancelButton;

private:
    void FillList();
    void OnOk();

    QString batchPath_;
};

} // namespace ll::gui
