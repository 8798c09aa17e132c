/*
 * Stops a refused character before it reaches a name field and tells the operator why. Install
 * makes the field both the watched object and the parent, so the filter is deleted with the field.
 */
#include "gui/dialogs/NameFieldFilter.h"

#include "core/AppGlobals.h"
#include "core/NameRules.h"
#include "gui/GuiHooks.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace ll::gui {

NameFieldFilter::NameFieldFilter(QObject* parent, const QString& prompt)
    : QObject(parent), prompt_(prompt) {}

void NameFieldFilter::Install(QLineEdit* field, const QString& prompt) {
    field->installEventFilter(new NameFieldFilter(field, prompt));
}

bool NameFieldFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys without text, such as the arrows, have size 0 and pass. A 0 from BlockNameCharacter
        // means the character is refused.
        if (text.size() == 1 && core::BlockNameCharacter(text.front().unicode()) == 0) {
            ShowMessage(core::RefusedNameCharacterMessage(prompt_), core::AppTitle,
                        MessageIcon::Information);
            // True ends the event here, so the field does not insert the character.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ll::gui
