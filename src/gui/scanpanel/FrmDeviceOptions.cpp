/*
 * Turns the options a scanner describes into a tabbed dialog of editors and sends each change to
 * the device as it is made. Init reads the descriptions and must succeed before there is anything
 * to show; Build then makes one editor per option and Refresh fills in the values. An edit runs
 * through Set, which writes to the scanner, notes the value in settings_ and reads all
 * descriptions again, since one option can alter others. options_ and rows_ are matched by option
 * name and have to be renewed together.
 */
#include "gui/scanpanel/FrmDeviceOptions.h"

#include "core/AppGlobals.h"
#include "gui/GuiHooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

namespace ll::gui {
namespace {

using Option = scanning::DeviceOption;

// Ten significant digits without trailing zeros, so 300.0 becomes "300" and 0.5 stays "0.5". Combo
// box data and the spin box values sent to the device share this spelling.
QString NumberText(double value) {
    return QString::number(value, 'g', 10);
}

bool IsNumber(const Option& o) {
    return o.type == Option::Type::Int || o.type == Option::Type::Fixed;
}

// The slider's steps for a range: the device's own step, else a thousand.
int SliderSteps(const Option& o) {
    // A range of 0 to 10 with step 0.5 gives 20 steps. The cap bounds the slider when a tiny step
    // meets a wide range; one position then covers several device steps.
    if (o.step > 0)
        return int(std::min(100000.0, std::round((o.max - o.min) / o.step)));
    return 1000;
}

// With min 50, max 600 and step 50 there are 11 steps, so position 3 gives 50 + 550 * 3 / 11 =
// 200. At least one step is assumed, because an empty range would otherwise divide by zero.
double SliderValue(const Option& o, int position) {
    const int steps = std::max(1, SliderSteps(o));
    return o.min + (o.max - o.min) * position / steps;
}

// The inverse of SliderValue, rounded to the nearest position: 200 in 50 to 600 with 11 steps
// gives 3. An empty range has only position 0 and must not reach the division.
int SliderPosition(const Option& o, double value) {
    const int steps = SliderSteps(o);
    if (o.max <= o.min)
        return 0;
    return int(std::lround((value - o.min) / (o.max - o.min) * steps));
}

} // namespace

FrmDeviceOptions::FrmDeviceOptions(scanning::Scanner& scanner, QWidget* parent)
    : QDialog(parent), scanner_(scanner) {
    setWindowTitle(QStringLiteral("扫描仪选项"));
    auto* layout = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    layout->addWidget(tabs, 1);
    auto* buttons = new QHBoxLayout;
    chkAdvanced = new QCheckBox(QStringLiteral("显示高级选项"), this);
    chkAdvanced->setObjectName(QStringLiteral("chkAdvanced"));
    buttons->addWidget(chkAdvanced);
    buttons->addStretch(1);
    btnScan = new QPushButton(QStringLiteral("扫描"), this);
    btnScan->setObjectName(QStringLiteral("btnScan"));
    btnScan->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnScan);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    // Values reach the device while they are edited, so the two buttons only report whether to go
    // on with the scan.
    connect(btnScan, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(chkAdvanced, &QCheckBox::toggled, this, [this] { Refresh(); });
    resize(560, 520);
}

// False when the scanner can't be read or has no options; the operator has then been told and no
// editors were built.
bool FrmDeviceOptions::Init() {
    const core::Expected<std::vector<Option>> options = scanner_.DescribeOptions();
    if (!options || options->empty()) {
        ShowMessage(options ? QStringLiteral("扫描仪没有可设置的选项") : options.message(),
                    core::AppTitle, MessageIcon::Warning);
        return false;
    }
    options_ = *options;
    Build();
    return true;
}

void FrmDeviceOptions::Build() {
    // A rebuild makes new pages, so the open tab is remembered by its title. If that group is
    // gone, the first tab shows.
    const QString shown =
        tabs->currentIndex() >= 0 ? tabs->tabText(tabs->currentIndex()) : QString();
    while (tabs->count() > 0) {
        QWidget* page = tabs->widget(0);
        tabs->removeTab(0);
        // Build can run inside a signal from an editor on this very page, by way of Set. Deleting
        // at once would destroy the sender and its handler's captured values while they are still
        // in use.
        page->deleteLater();
    }
    rows_.clear();
    std::map<QString, QFormLayout*> forms;
    for (const Option& o : options_) {
        const QString group = o.group.isEmpty() ? QStringLiteral("常规") : o.group;
        // Tabs appear in the order their groups first occur in options_; the map only finds a
        // group's form again, even when its options are not adjacent.
        QFormLayout*& form = forms[group];
        if (!form) {
            auto* scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            auto* page = new QWidget;
            form = new QFormLayout(page);
            scroll->setWidget(page);
            tabs->addTab(scroll, group);
        }
        QWidget* editor = MakeEditor(o);
        editor->setObjectName(o.name);
        editor->setToolTip(o.description);
        auto* label = new QLabel(o.type == Option::Type::Button ? QString() : o.title);
        label->setToolTip(o.description);
        form->addRow(label, editor);
        rows_[o.name] = {editor, label};
    }
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == shown)
            tabs->setCurrentIndex(i);
    Refresh();
}

QWidget* FrmDeviceOptions::MakeEditor(const Option& o) {
    // The handlers need their own copy of the name, because Set replaces options_ and with it the
    // option that o refers to.
    const QString name = o.name;
    if (o.count > 1 || !o.settable) {
        // Arrays (a gamma table) and the device's readings are shown only.
        return new QLabel;
    }
    switch (o.type) {
    case Option::Type::Bool: {
        auto* box = new QCheckBox;
        connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
            Set(name, on ? QStringLiteral("1") : QStringLiteral("0"));
        });
        return box;
    }
    case Option::Type::Button: {
        auto* button = new QPushButton(o.title);
        connect(button, &QPushButton::clicked, this, [this, name] { Set(name, QString()); });
        return button;
    }
    case Option::Type::String:
        if (o.textChoices.isEmpty()) {
            auto* line = new QLineEdit;
            connect(line, &QLineEdit::editingFinished, this,
                    [this, name, line] { Set(name, line->text()); });
            return line;
        }
        [[fallthrough]];
    default:
        break;
    }
    // Text options with a fixed set of choices arrive here too, having left the switch without a
    // line edit.
    if (!o.textChoices.isEmpty() || !o.numberChoices.empty()) {
        auto* list = new QComboBox;
        for (const QString& choice : o.textChoices)
            list->addItem(choice, choice);
        // The unit is for display only: 300 with the unit "dpi" reads "300 dpi" but carries "300"
        // as the data sent to the device.
        for (double choice : o.numberChoices)
            list->addItem(o.unit.isEmpty() ? NumberText(choice)
                                           : NumberText(choice) + QLatin1Char(' ') + o.unit,
                          NumberText(choice));
        // activated fires only on the operator's choice, not when ShowValue selects an entry.
        connect(list, &QComboBox::activated, this,
                [this, name, list](int index) { Set(name, list->itemData(index).toString()); });
        return list;
    }
    // A number: a slider over its range with a box for the exact value.
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* box = new QDoubleSpinBox;
    box->setObjectName(name + QStringLiteral("-value"));
    // A typed number is reported once it is complete; otherwise typing 300 would also send 3 and
    // 30.
    box->setKeyboardTracking(false);
    box->setDecimals(o.type == Option::Type::Fixed ? 2 : 0);
    box->setRange(o.hasRange ? o.min : -1e9, o.hasRange ? o.max : 1e9);
    box->setSingleStep(o.step > 0 ? o.step : 1);
    box->setSuffix(o.unit.isEmpty() ? QString() : QLatin1Char(' ') + o.unit);
    if (o.hasRange) {
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(name + QStringLiteral("-slider"));
        slider->setRange(0, SliderSteps(o));
        h->addWidget(slider, 1);
        // The box follows the slider; the device is set once the slider
        // is let go (or moved by keys), not at every step of a drag.
        connect(slider, &QSlider::valueChanged, this, [this, box, slider, o](int position) {
            // Without this the box's own valueChanged would call Set at every step of a drag.
            const QSignalBlocker quiet(box);
            box->setValue(SliderValue(o, position));
            if (!slider->isSliderDown())
                Set(o.name, NumberText(box->value()));
        });
        connect(slider, &QSlider::sliderReleased, this,
                [this, box, o] { Set(o.name, NumberText(box->value())); });
    }
    h->addWidget(box);
    connect(box, &QDoubleSpinBox::valueChanged, this,
            [this, name](double value) { Set(name, NumberText(value)); });
    return row;
}

void FrmDeviceOptions::ShowValue(QWidget* editor, const Option& o) {
    if (auto* label = qobject_cast<QLabel*>(editor)) {
        label->setText(o.count > 1 ? QStringLiteral("（%1 个值）").arg(o.count)
                                   : o.value + (o.unit.isEmpty() ? QString() : " " + o.unit));
    } else if (auto* box = qobject_cast<QCheckBox*>(editor)) {
        box->setChecked(o.value == u"1");
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setText(o.value);
    } else if (auto* list = qobject_cast<QComboBox*>(editor)) {
        // An exact text match is tried first, then a numeric one, so a device value of "300.0"
        // still finds the entry "300". With no match the index is -1 and the list shows no choice.
        int at = list->findData(o.value);
        if (at < 0 && IsNumber(o)) // the device's own spelling of the number
            for (int i = 0; i < list->count(); ++i)
                if (std::abs(list->itemData(i).toDouble() - o.value.toDouble()) < 1e-6)
                    at = i;
        list->setCurrentIndex(at);
    } else if (auto* box = editor->findChild<QDoubleSpinBox*>()) {
        box->setValue(o.value.toDouble());
        if (auto* slider = editor->findChild<QSlider*>())
            slider->setValue(SliderPosition(o, o.value.toDouble()));
    }
}

// Copies options_ into the existing editors without touching the device. refreshing_ makes Set
// return at once for whatever an editor signals meanwhile.
void FrmDeviceOptions::Refresh() {
    refreshing_ = true;
    for (const Option& o : options_) {
        const auto row = rows_.find(o.name);
        if (row == rows_.end())
            continue;
        auto [editor, label] = row->second;
        {
            // The flag alone would not do: the slider's handler would still run and overwrite the
            // box's exact value with the nearest slider position. The children are blocked as
            // well, since slider and box sit inside a plain row widget.
            std::vector<std::unique_ptr<QSignalBlocker>> quiet;
            quiet.push_back(std::make_unique<QSignalBlocker>(editor));
            for (QWidget* child : editor->findChildren<QWidget*>())
                quiet.push_back(std::make_unique<QSignalBlocker>(child));
            ShowValue(editor, o);
        }
        // An active array that can't be set keeps a normal label beside its greyed editor; a
        // single reading is greyed on both sides.
        const bool enabled = o.active && (o.settable || o.count > 1);
        editor->setEnabled(enabled && o.settable);
        label->setEnabled(enabled);
        const bool visible = !o.advanced || chkAdvanced->isChecked();
        editor->setVisible(visible);
        label->setVisible(visible);
    }
    refreshing_ = false;
}

// A refused value is not recorded, but the options are read again all the same, which puts the
// editor back to what the device holds.
void FrmDeviceOptions::Set(const QString& name, const QString& value) {
    if (refreshing_)
        return;
    const core::Result set = scanner_.SetOptionText(name, value);
    if (!set) {
        ShowMessage(set.message().isEmpty() ? set.text() : set.message(), core::AppTitle,
                    MessageIcon::Warning);
    } else {
        // The latest value counts, in the order of the last changes.
        std::erase_if(settings_, [&](const scanning::DeviceSetting& s) { return s.name == name; });
        settings_.push_back({name, value});
    }
    // One option may switch others on or off, or change their values.
    const core::Expected<std::vector<Option>> options = scanner_.DescribeOptions();
    if (!options)
        return;
    // The same names in the same order mean the present editors still fit and only need new
    // values, which also keeps the focus and scroll position. Otherwise rows_ no longer matches
    // and everything is built anew.
    bool sameList = options->size() == options_.size();
    for (std::size_t i = 0; sameList && i < options_.size(); ++i)
        sameList = (*options)[i].name == options_[i].name;
    options_ = *options;
    if (sameList)
        Refresh();
    else
        Build();
}

} // namespace ll::gui
