#pragma once

#include "docstore/Batch.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ll::gui {

// "创建文档包": asks for the name of a new batch and creates its folder, or
// keeps or replaces an existing one as the operator answers. On success the
// batch is the open one (CurrentBatchPath).
class FrmNewBatch : public QDialog {
    Q_OBJECT
public:
    explicit FrmNewBatch(QWidget* parent = nullptr);

    // True when a batch folder was created or an existing one kept.
    bool CreateSuccess() const { return createSuccess_; }

    QLabel* Label1;
    QLineEdit* txtNewBatchName;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    void OnOk();
    void StayOpen();
    void Created(const docstore::CreateBatchResult& result);

    bool createSuccess_ = false;
};

} // namespace ll::gui
