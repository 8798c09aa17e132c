/*
 * Puts a question to the operator through a modal box, or to the hook when one is set; each hook
 * is a static function object, empty until its setter fills it.
 */
#include "gui/viewer/ViewerPrompts.h"

#include <QInputDialog>
#include <QMessageBox>

namespace ll::gui {
namespace {

YesNoQuestion& YesNoHook() {
    static YesNoQuestion hook;
    return hook;
}

TextQuestion& TextHook() {
    static TextQuestion hook;
    return hook;
}

} // namespace

void SetYesNoQuestion(YesNoQuestion question) {
    YesNoHook() = std::move(question);
}
void SetTextQuestion(TextQuestion question) {
    TextHook() = std::move(question);
}

// The hook gets neither the parent nor the button names. In the box No is the default button, so a
// hasty Enter does not confirm.
bool AskYesNo(const QString& text, const QString& caption, QWidget* parent, const QString& yes,
              const QString& no) {
    if (YesNoHook())
        return YesNoHook()(text, caption);
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setDefaultButton(QMessageBox::No);
    if (!yes.isEmpty())
        box.button(QMessageBox::Yes)->setText(yes);
    if (!no.isEmpty())
        box.button(QMessageBox::No)->setText(no);
    return box.exec() == QMessageBox::Yes;
}

// Hook and dialog answers are trimmed alike. An accepted blank entry comes back as an empty
// string, which differs from the nullopt of a cancel.
std::optional<QString> AskText(const QString& caption, const QString& prompt,
                               const QString& initial, QWidget* parent) {
    if (TextHook()) {
        auto answer = TextHook()(caption, prompt, initial);
        if (answer)
            return answer->trimmed();
        return std::nullopt;
    }
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return text.trimmed();
}

} // namespace ll::gui
