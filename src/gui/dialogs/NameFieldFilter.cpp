#include "gui/dialogs/NameFieldFilter.h"

#include "core/NameRules.h"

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
        if (text.size() == 1 && core::BlockNameCharacter(text.front().unicode(), prompt_) == 0)
            return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ll::gui
