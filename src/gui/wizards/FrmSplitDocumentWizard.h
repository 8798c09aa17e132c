#pragma once

#include "core/BatchContext.h"
#include "docstore/Document.h"
#include "docstore/DocumentSplitMerge.h"
#include "gui/wizards/WizardFrame.h"

#include <QStringList>
#include <cstdint>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace ll::gui {

// Page 1: how to split.
class UcSplitDocumentWizard1 : public WizardPage {
    Q_OBJECT
public:
    explicit UcSplitDocumentWizard1(QWidget* parent = nullptr);

    QRadioButton* optSplitType[4] = {};
    QLabel* lblSplitName = nullptr;
    QLabel* lblHelp = nullptr;
    QLineEdit* txtNum = nullptr;
    QCheckBox* chkBarcodeName = nullptr;
    QCheckBox* chkDelBarcodePage = nullptr;

    // The chosen option's index; -1 when none is chosen.
    std::int16_t SplitType() const;
    // The count box as a number, read afresh; the last good value when the
    // text does not convert.
    std::int16_t PageSplitNum() const;
    bool IsBarcodeReName() const;
    bool IsRemoveBarcodePage() const;

    // Puts the stored choices in place (see the settings of the wizard).
    void SettingVariable(std::int16_t iSplitType, const QString& iPageSplitNum, bool bBarcodeReName,
                         bool bRemoveBarcodePage);
    // False (with the reason in red) when the choice cannot run on objDoc.
    bool CheckRight(const docstore::Document* objDoc);

private:
    void OnTypeChosen(int type);
    QButtonGroup* group_ = nullptr;
    mutable std::int16_t lastGoodNum_ = 0;
};

// Page 2: the new documents of a manual split, one item "name(1,3,4)" each.
class UcSplitDocumentWizard2 : public WizardPage {
    Q_OBJECT
public:
    explicit UcSplitDocumentWizard2(QWidget* parent = nullptr);
    // The batch the wizard works in.
    core::BatchContext batch;

    QLineEdit* txtNewDocName = nullptr;
    QLineEdit* txtPage = nullptr;
    QPushButton* cmdAutoName = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdDelete = nullptr;
    QListWidget* lstNewDocuments = nullptr;
    QLabel* lblHelp = nullptr;

    void InitWizard(const QString& sImageFullPath);
    // Takes the list's items as the new documents; an empty list keeps what
    // was taken before.
    void MakeNewDocuments();
    const std::optional<QStringList>& NewDocuments() const { return newDocuments_; }
    // The items must exist, name pages 1..sourcePages and new, usable names.
    bool CheckRight(int sourcePages);

private:
    void AddItem();
    void DeleteItem();
    std::optional<QStringList> newDocuments_;
};

// The split wizard: cuts the selected document into new documents of the
// open batch, which replace it: the source leaves the batch with the split.
class FrmSplitDocumentWizard : public WizardFrame {
    Q_OBJECT
public:
    explicit FrmSplitDocumentWizard(QWidget* parent = nullptr);

    UcSplitDocumentWizard1* ucSplitDocumentWizard1 = nullptr;
    UcSplitDocumentWizard2* ucSplitDocumentWizard2 = nullptr;
    WizardRunPage* ucSplitDocumentWizard3 = nullptr;

    // The source's page records (none: a manual split is refused).
    void SetDocument(const docstore::Document* objDoc);
    void SetImageFullPath(const QString& path) { imageFullPath_ = path; }
    // The batch the document belongs to; the new documents go there.
    void SetBatch(const core::BatchContext& batch) { ucSplitDocumentWizard2->batch = batch; }
    QString ImageFullPath() const { return imageFullPath_; }
    bool SplitSucess() const { return splitSucess_; }
    // The names of the documents the run wrote.
    const QStringList& NewDocumentIDs() const { return newDocumentIds_; }

    static const QString kSection;

protected:
    void InitPage(int state) override;
    void Next() override;

private:
    void ReadSettings();
    void WriteSettings();
    // A manual split that leaves source pages out names them and asks; true
    // when there are none or the operator said Yes.
    bool ConfirmUnlistedPages();
    void Run(docstore::SplitType type);

    std::optional<docstore::Document> objDoc_;
    QString imageFullPath_;
    bool splitSucess_ = false;
    bool dropUnlisted_ = false; // the operator agreed to lose unlisted pages
    QStringList newDocumentIds_;
};

} // namespace ll::gui
