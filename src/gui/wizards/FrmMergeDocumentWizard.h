#pragma once

#include "core/BatchContext.h"
#include "gui/wizards/WizardFrame.h"

#include <QStringList>
#include <cstdint>
#include <optional>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace ll::gui {

// Page 1: which documents, in which order, under which new name.
class UcMergeDocumentWizard1 : public WizardPage {
    Q_OBJECT
public:
    explicit UcMergeDocumentWizard1(QWidget* parent = nullptr);
    // The batch the wizard works in.
    core::BatchContext batch;

    QListWidget* lstDocs = nullptr;
    QListWidget* lstMergeDoc = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdDelete = nullptr;
    QLineEdit* txtNewDocName = nullptr;
    QPushButton* cmdAutoName = nullptr;

    // Lists the open batch's documents.
    void InitWizard();
    // The name and the number of chosen documents; the name must also pass
    // the new-name check in the batch (a chosen document's name included).
    bool CheckRight();
    // Takes the chosen documents, each of which must be readable; false
    // (with the reason in red) when one is not.
    bool MakeMergedDocuments();
    const QString& NewDocumentID() const { return newDocumentId_; }
    const std::optional<QStringList>& MergedDocuments() const { return mergedDocuments_; }

private:
    void Add();
    void Remove();
    QString newDocumentId_;
    std::optional<QStringList> mergedDocuments_;
};

// Page 2: the page order.
class UcMergeDocumentWizard2 : public WizardPage {
    Q_OBJECT
public:
    explicit UcMergeDocumentWizard2(QWidget* parent = nullptr);

    QRadioButton* optSortType[2] = {};
    QCheckBox* chkMergeDirectionForBack = nullptr;

    // The odd-even order needs exactly two documents; when it is chosen and
    // becomes unavailable, the selection order is chosen instead.
    void InitWizard(int iSelectedNums);
    std::int16_t SortType() const;
    bool MergeDirectionForBack() const;
};

// The merge wizard: joins chosen documents of the open batch into a new one
// and removes them. The caller refreshes its document list afterwards.
class FrmMergeDocumentWizard : public WizardFrame {
    Q_OBJECT
public:
    explicit FrmMergeDocumentWizard(QWidget* parent = nullptr);
    // The batch whose documents are listed and merged.
    void SetBatch(const core::BatchContext& batch);

    UcMergeDocumentWizard1* ucMergeDocumentWizard1 = nullptr;
    UcMergeDocumentWizard2* ucMergeDocumentWizard2 = nullptr;
    WizardRunPage* ucMergeDocumentWizard3 = nullptr;

    bool MergeSuccess() const { return mergeSuccess_; }

protected:
    void InitPage(int state) override;
    void Next() override;

private:
    void Run();
    bool mergeSuccess_ = false;
};

} // namespace ll::gui
