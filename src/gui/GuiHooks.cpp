/*
 * Puts messages in front of the operator. ShowFailure and ReportEdit choose text and caption from
 * a core::Result and pass them to ShowMessage, which calls the replacement notifier when one is
 * set and otherwise opens a modal box. The notifier is one process-wide object without a lock.
 */
#include "gui/GuiHooks.h"

#include "core/AppGlobals.h"
#include "core/Progress.h"

#include <QApplication>
#include <QMessageBox>

namespace ll::gui {
namespace {

// Starts out empty, and an empty function is what sends ShowMessage to the message box.
MessageNotifier& Notifier() {
    static MessageNotifier notifier;
    return notifier;
}

QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void SetMessageNotifier(MessageNotifier notifier) {
    Notifier() = std::move(notifier);
}

void ShowMessage(const QString& text, const QString& caption, MessageIcon icon) {
    if (auto& notifier = Notifier()) {
        notifier(text, caption, icon);
        return;
    }
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void ShowFailure(const core::Result& result, MessageIcon icon) {
    if (result.ok() || result.message().isEmpty())
        return;
    ShowMessage(result.message(), result.caption().isEmpty() ? core::AppTitle : result.caption(),
                icon);
}

void ReportEdit(const core::Result& result, const QString& fallback, const QString& caption) {
    // A cancel is recognised by the result's detail, and it stays silent even when the result also
    // carries a message.
    if (result || result.detail() == core::kCancelledDetail)
        return;
    if (!result.message().isEmpty())
        ShowMessage(result.message(),
                    result.caption().isEmpty() ? core::AppTitle : result.caption(),
                    MessageIcon::Critical);
    else
        ShowMessage(fallback, caption.isEmpty() ? core::AppTitle : caption, MessageIcon::Critical);
}

} // namespace ll::gui
