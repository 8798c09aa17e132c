#pragma once

#include "scanning/ScanProfileStore.h"

#include <QDialog>
#include <QString>
#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace ll::gui {

// "扫描预设置": creates and edits one scan profile of ScannerConfig.xml in
// three tabs, and deletes profiles for the scan panel without showing itself.
class FrmScanProfile : public QDialog {
    Q_OBJECT
public:
    explicit FrmScanProfile(QWidget* parent = nullptr);

    // Open modally for a new profile / for the profile `sName`. False when
    // the configuration could not be read (the form was not shown then);
    // true after the form was shown, saved or not.
    bool InitAddForm();
    bool InitModifyForm(const QString& sName);
    // True once "保存" stored the profile.
    bool IsSaved() const { return saved_; }

    // Removes the profile `sName` from ScannerConfig.xml; true when it was
    // there. A failure is logged and shown.
    static bool DeleteScanProfile(const QString& sName);

    // What the controls hold, and putting a profile into them.
    scanning::ScanProfileFields Fields() const;
    void ShowFields(const scanning::ScanProfileFields& fields);

    QTabWidget* tbsOptions = nullptr;
    std::array<QWidget*, 3> FrameTab{};
    QLineEdit* txtScanProfileName = nullptr;
    QComboBox* cboRotate = nullptr;
    QCheckBox* chkDeskew = nullptr;
    QCheckBox* chkClearBlack = nullptr;
    QCheckBox* chkDespeckle = nullptr;
    QCheckBox* chkCrop = nullptr;
    QWidget* FrameCrop = nullptr;
    std::array<QLineEdit*, 4> txtCrop{}; // left, right, up, bottom
    QCheckBox* chkRemoveBlankPage = nullptr;
    QCheckBox* chkSplitPage = nullptr;
    QLineEdit* txtSplitNum = nullptr;
    std::array<QRadioButton*, 2> optSplit{};
    QCheckBox* chkMergePage = nullptr;
    std::array<QRadioButton*, 2> optMergePage{};
    QCheckBox* chkSplitDoc = nullptr;
    std::array<QRadioButton*, 3> optSplitType{};
    QLineEdit* txtPageNums = nullptr;
    QCheckBox* chkBarcodeName = nullptr;
    QCheckBox* chkDelBarcodePage = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnExit = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildGeneralTab();
    QWidget* BuildPageProcessTab();
    QWidget* BuildDocProcessTab();
    std::optional<scanning::ScannerConfig> LoadScannerConfig();
    void OnSave();

    QString path_;
    QString name_;
    bool addMode_ = false;
    bool saved_ = false;
};

} // namespace ll::gui
