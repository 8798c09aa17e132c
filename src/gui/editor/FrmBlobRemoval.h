#pragma once

#include <QDialog>

class QRadioButton;

namespace ll::gui {

// "装书孔设置": where on the page the punch holes are; remembered in
// data.ini (BlobRemoval/Local).
class FrmBlobRemoval : public QDialog {
    Q_OBJECT
public:
    explicit FrmBlobRemoval(QWidget* parent = nullptr);

    bool IsSuccess() const { return success_; }
    int iSelectIndex() const { return index_; }

    QRadioButton* optLocation[5] = {};

private:
    bool success_ = false;
    int index_ = 0;
};

} // namespace ll::gui
