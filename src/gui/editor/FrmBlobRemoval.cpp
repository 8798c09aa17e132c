/*
 * Asks where the punch holes are, starting from the choice stored in the ini file, and stores the
 * new one when the operator confirms. The caller runs the dialog, checks IsSuccess and then reads
 * iSelectIndex, whose numbers are those HoleSearchRect expects.
 */
#include "gui/editor/FrmBlobRemoval.h"

#include "core/Ini.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ll::gui {

FrmBlobRemoval::FrmBlobRemoval(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("装书孔设置"));
    setModal(true);
    auto* frame = new QGroupBox(QStringLiteral("选择装书孔所在页面的位置"), this);
    auto* options = new QVBoxLayout(frame);
    // The order matters: a button's place in this array is the index that is stored and handed to
    // HoleSearchRect.
    const QString names[5] = {QStringLiteral("全部"), QStringLiteral("左边"),
                              QStringLiteral("右边"), QStringLiteral("顶部"),
                              QStringLiteral("底部")};
    for (int i = 0; i < 5; ++i) {
        optLocation[i] = new QRadioButton(names[i], frame);
        options->addWidget(optLocation[i]);
    }
    bool ok = false;
    const int stored = core::ReadIni(core::IniFilePath(), QStringLiteral("BlobRemoval"),
                                     QStringLiteral("Local"), QStringLiteral("0"))
                           .trimmed()
                           .toInt(&ok);
    // Text that is no number, or a number outside 0 to 4 such as 7, falls back to the first
    // button.
    optLocation[ok && stored >= 0 && stored < 5 ? stored : 0]->setChecked(true);

    auto* okButton = new QPushButton(QStringLiteral("确定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(okButton, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < 5; ++i)
            if (optLocation[i]->isChecked())
                index_ = i;
        success_ = true;
        // The write's result is dropped, so a choice that cannot be stored still counts for this
        // run.
        static_cast<void>(core::WriteIni(core::IniFilePath(), QStringLiteral("BlobRemoval"),
                                         QStringLiteral("Local"), QString::number(index_)));
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        success_ = false;
        reject();
    });
}

} // namespace ll::gui
