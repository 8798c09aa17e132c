#pragma once

#include "scanning/DeviceOptions.h"
#include "scanning/ScannerConfig.h"
#include "scanning/ScannerOptions.h"

#include <QDialog>
#include <QImage>
#include <QString>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRubberBand;

namespace ll::scanning {
class Scanner;
}

namespace ll::gui {

// "扫描设置": the scanner options of ScannerConfig.xml against what the
// device offers, and a preview scan with them. The device is asked and the
// preview scanned off the user-interface thread. What the dialog changes
// reaches the rest of the program only through the file.
class FrmScannerSetting : public QDialog {
    Q_OBJECT
public:
    // `scanner` (the panel's, closed) serves the dialog while it is open;
    // `deviceName` is the panel's device, empty for the first one found.
    FrmScannerSetting(scanning::Scanner& scanner, const QString& deviceName,
                      QWidget* parent = nullptr);
    ~FrmScannerSetting() override;

    // Reads the file and starts asking the device; the options are filled
    // in when it answers. False, after saying why, when the file is missing
    // or broken: the dialog is then not to be shown.
    bool Init();

    // The picture the last preview brought (empty before one).
    QImage PreviewPicture() const { return preview_; }

    QCheckBox* chkShowScanDlg = nullptr;
    QFrame* FrameScannerPer = nullptr;
    QComboBox* cboPixel = nullptr;
    QComboBox* cboResolution = nullptr;
    QCheckBox* chkDuplex = nullptr;
    QCheckBox* chkADF = nullptr;
    QComboBox* cboPageSize = nullptr;
    QLineEdit* txtLeft = nullptr;
    QLineEdit* txtTop = nullptr;
    QLineEdit* txtRight = nullptr;
    QLineEdit* txtBottom = nullptr;
    QLabel* Img = nullptr;
    QPushButton* btnTestScan = nullptr;
    QPushButton* btnAllSave = nullptr;
    QPushButton* btnExit = nullptr;

signals:
    // The device has answered (or could not) and the options are filled.
    void DeviceProbed();
    // A preview scan has ended, with a picture or without.
    void PreviewFinished();

private:
    void BuildForm();
    void InitScannerProFile(const scanning::DeviceOptionChoices& choices);
    void LoadScannerProFile();
    void SelectResolution(const QString& stored);
    void OnPageSizeChanged(int position);
    void OnTestScan();
    void OnSave();
    void OnExit();
    scanning::ScanAreaTexts AreaTexts() const;
    void ShowPreview(const QImage& picture);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A rectangle in the preview's coordinates becomes the scan area
    // (自定义, with its edges filled in).
    void ChooseArea(const QRect& dragged);
    void Log(const QString& message) const;

    scanning::Scanner& scanner_;
    QString deviceName_;
    QString path_;
    std::optional<scanning::ScannerConfig> config_; // as the dialog opened it
    scanning::ScanAreaTexts storedArea_;
    QImage preview_;
    std::optional<scanning::ScanArea> covered_; // what the preview shows, in inches
    QRubberBand* band_ = nullptr;
    QPoint dragFrom_;
    bool dragging_ = false;
};

} // namespace ll::gui
