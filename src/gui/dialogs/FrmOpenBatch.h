#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace ll::gui {

// "打开文档包": lists the batches under BatchRoot; "确定" (or a double click)
// makes the selected one the open batch.
class FrmOpenBatch : public QDialog {
    Q_OBJECT
public:
    explicit FrmOpenBatch(QWidget* parent = nullptr);

    QLabel* Label1;
    QListWidget* ListBatch;
    QPushButton* OKButton;
    QPushButton* CancelButton;

private:
    void FillList();
    void OnOk();
};

} // namespace ll::gui
