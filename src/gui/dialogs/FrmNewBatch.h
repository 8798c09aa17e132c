#pragma once

#include "docstore/Batch.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ll::gui {

// "创建文档包": asks for the name of a new batch and creates its folder, or
// keeps or replaces an existing one as the operator answers. The host opens
// BatchPath() afterwards; a Cancel to the question about an existing batch
// asks it to close the open batch (ClosesBatch).
class FrmNewBatch : public QDialog {
    Q_OBJECT
public:
    explicit FrmNewBatch(QWidget* parent = nullptr);

    // True when a batch folder was created or an existing one kept.
    bool CreateSuccess() const { return createSuccess_; }
    // The batch folder created or kept; empty when none.
    const QString& BatchPath() const { return batchPath_; }
    // The operator cancelled the question about an existing batch: no batch
    // stays open.
    bool ClosesBatch() const { return closesBatch_; }

    QLabel* Label1;
    QLineEdit* txtNewBatchName;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    void OnOk();
    void StayOpen();
    void Created(const docstore::CreateBatchResult& result);

    bool createSuccess_ = false;
    bool closesBatch_ = false;
    QString batchPath_;
};

} // namespace ll::gui
