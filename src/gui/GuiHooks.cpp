#include "gui/GuiHooks.h"

#include "core/Hooks.h"

#include <QApplication>
#include <QMessageBox>

namespace ll::gui {

void InstallGuiHooks() {
    core::SetMessageNotifier([](const QString& text, const QString& caption,
                                core::MessageIcon icon) {
        QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
        switch (icon) {
        case core::MessageIcon::Information: boxIcon = QMessageBox::Information; break;
        case core::MessageIcon::Warning: boxIcon = QMessageBox::Warning; break;
        case core::MessageIcon::Critical: boxIcon = QMessageBox::Critical; break;
        case core::MessageIcon::Question: boxIcon = QMessageBox::Question; break;
        case core::MessageIcon::None: break;
        }
        QMessageBox box(boxIcon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    });
    core::SetYieldHook([] { QCoreApplication::processEvents(); });
}

} // namespace ll::gui
