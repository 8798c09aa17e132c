#pragma once

#include "core/BatchContext.h"
#include "docstore/CommitDocument.h"
#include "gui/wizards/WizardFrame.h"

#include <QStringList>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace ll::gui {

// Page 1: the file type, and for PDF whether the text is recognised.
class UcCommitDocumentWizard1 : public WizardPage {
    Q_OBJECT
public:
    explicit UcCommitDocumentWizard1(QWidget* parent = nullptr);
    QRadioButton* optFileType[3] = {};
    // Usable while PDF is chosen.
    QCheckBox* chkOcrPdf = nullptr;
    void SettingVariable(std::int16_t iSaveFileType, bool bOcrPdf = false);
    std::int16_t SaveFileType() const;
    bool OcrPdf() const;
};

// Page 2: one file per page or per document, and compression.
class UcCommitDocumentWizard2 : public WizardPage {
    Q_OBJECT
public:
    explicit UcCommitDocumentWizard2(QWidget* parent = nullptr);
    QRadioButton* optSaveType[2] = {};
    QRadioButton* optCompressionType[2] = {};
    QRadioButton* optCompressionRatios[3] = {};
    QGroupBox* fraRatios = nullptr;

    // JPEG files hold one page: only "每页保存为一个文件" is offered then.
    void InitWizard(std::int16_t iSaveFileType);
    void SettingVariable(std::int16_t iSaveType, std::int16_t iCompressionType,
                         std::int16_t iCompressionRatios);
    std::int16_t SaveType() const;
    std::int16_t CompressionType() const;
    std::int16_t CompressionRatios() const;
};

// Page 3: how the exported documents are named.
class UcCommitDocumentWizard3 : public WizardPage {
    Q_OBJECT
public:
    explicit UcCommitDocumentWizard3(QWidget* parent = nullptr);
    // The batch the wizard works in.
    core::BatchContext batch;
    QRadioButton* optReNameType[2] = {};
    QComboBox* cboRenameType = nullptr;
    QLineEdit* txtReNameFormat = nullptr;

    void InitWizard(const QStringList& aryDocs);
    void SettingVariable(std::int16_t iReNameType, const QString& sReNameFormatString);
    // Builds the names and refuses formats that give none, unusable or equal
    // names (red message, beep).
    bool CheckRight();
    std::int16_t ReNameType() const;
    QString ReNameFormatString() const;
    const QStringList& NewDocumentNames() const { return newDocumentNames_; }

private:
    QStringList docs_;
    QStringList newDocumentNames_;
};

// Page 4: the target folder and what becomes of the batch.
class UcCommitDocumentWizard4 : public WizardPage {
    Q_OBJECT
public:
    explicit UcCommitDocumentWizard4(QWidget* parent = nullptr);
    // The batch the wizard exports.
    core::BatchContext batch;
    QRadioButton* optSubFolderType[2] = {};
    QLineEdit* txtSavePath = nullptr;
    QPushButton* cmdSelectPath = nullptr;
    QCheckBox* chkCreateBatchName = nullptr;
    QCheckBox* chkDeleteBatch = nullptr;

    void InitWizard(std::int16_t iSaveType) { (void)iSaveType; }
    void SettingVariable(std::int16_t iSubFolderType, const QString& sSavePath, bool bIsDeleteBatch,
                         bool bIsCreateBatchName);
    // The folder choices of `options` (this page's and the earlier pages')
    // must allow the export.
    bool CheckRight(const docstore::CommitOptions& options);
    std::int16_t SubFolderType() const;
    const QString& SavePath() const { return savePath_; }
    // A chosen folder ("" as from a cancelled folder dialog).
    void ChooseFolder(const QString& folder);
    bool IsCreateBatchName() const;
    bool IsDeleteBatch() const;

private:
    QString savePath_;
};

// The export wizard: exports the open batch's documents with the chosen
// options. The caller deletes the batch when IsCommitSuccess() and
// IsDeleteBatch().
class FrmCommitDocumentWizard : public WizardFrame {
    Q_OBJECT
public:
    explicit FrmCommitDocumentWizard(QWidget* parent = nullptr);

    UcCommitDocumentWizard1* ucCommitDocumentWizard1 = nullptr;
    UcCommitDocumentWizard2* ucCommitDocumentWizard2 = nullptr;
    UcCommitDocumentWizard3* ucCommitDocumentWizard3 = nullptr;
    UcCommitDocumentWizard4* ucCommitDocumentWizard4 = nullptr;
    WizardRunPage* ucCommitDocumentWizard5 = nullptr;

    // The batch's document names in list order.
    void SetDocuments(const QStringList& aryDocs) { aryDocs_ = aryDocs; }
    // The batch whose documents are exported.
    void SetBatch(const core::BatchContext& batch) {
        ucCommitDocumentWizard3->batch = batch;
        ucCommitDocumentWizard4->batch = batch;
    }
    bool IsCommitSuccess() const { return isCommitSuccess_; }
    bool IsDeleteBatch() const { return isDeleteBatch_; }
    // The choices of the four pages as they stand.
    docstore::CommitOptions Options() const;

protected:
    void InitPage(int state) override;
    void Next() override;
    void Previous() override;
    void Finish() override;

private:
    // Asks before files of an earlier export are replaced; false for No.
    bool MayOverwrite();
    void Run(bool closeAfterwards);

    QStringList aryDocs_;
    // The settings read when the wizard opened (the recognition languages
    // and their folder have no control).
    docstore::CommitOptions stored_;
    bool isCommitSuccess_ = false;
    bool isDeleteBatch_ = false;
};

} // namespace ll::gui
