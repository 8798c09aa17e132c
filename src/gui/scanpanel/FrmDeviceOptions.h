#pragma once

#include "scanning/Scanner.h"

#include <QDialog>
#include <map>
#include <vector>

class QCheckBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QTabWidget;

namespace ll::gui {

// The device's own options before a scan ("显示扫描仪对话框"), made from
// what the device lists: a tab per group; switches, sliders with their
// boxes and units, lists of choices and buttons; inactive options greyed;
// advanced ones folded away. Every change is set on the open device at once
// and the whole list is read again, since one option may switch others on
// or off. 扫描 accepts: Settings() then holds the operator's changes in the
// order they were made, to be set again on the device opened for the scan.
class FrmDeviceOptions : public QDialog {
    Q_OBJECT
public:
    // `scanner` must have an open session for as long as the dialog lives.
    explicit FrmDeviceOptions(scanning::Scanner& scanner, QWidget* parent = nullptr);

    // Reads the options and builds the dialog; false (after saying why)
    // when the device lists none.
    bool Init();
    const std::vector<scanning::DeviceSetting>& Settings() const { return settings_; }

    QTabWidget* tabs = nullptr;
    QCheckBox* chkAdvanced = nullptr;
    QPushButton* btnScan = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void Build();
    void Refresh();
    void Set(const QString& name, const QString& value);
    QWidget* MakeEditor(const scanning::DeviceOption& option);
    void ShowValue(QWidget* editor, const scanning::DeviceOption& option);

    scanning::Scanner& scanner_;
    std::vector<scanning::DeviceOption> options_;
    std::vector<scanning::DeviceSetting> settings_;
    // By option name: its editor and its row's label.
    std::map<QString, std::pair<QWidget*, QLabel*>> rows_;
    bool refreshing_ = false;
};

} // namespace ll::gui
