#pragma once

#include "core/Result.h"

#include <QString>
#include <functional>

namespace ll::gui {

enum class MessageIcon { None, Information, Warning, Critical, Question };

using MessageNotifier =
    std::function<void(const QString& text, const QString& caption, MessageIcon icon)>;

// Replaces how ShowMessage shows a message (tests record instead); an empty
// function restores the message box.
void SetMessageNotifier(MessageNotifier notifier);

// Shows a modal message box with an OK button over the active window.
void ShowMessage(const QString& text, const QString& caption, MessageIcon icon);

// Shows a failed operation's message under its caption (the application
// title when it names none). Nothing for success or for a failure that
// carries no message for the operator.
void ShowFailure(const core::Result& result, MessageIcon icon);

// The outcome of a command's edit: nothing for success or a cancel; the
// failure's own message when it has one (the store's words: another program
// holds or changed the document), else `fallback` under `caption` (the
// application title when empty).
void ReportEdit(const core::Result& result, const QString& fallback, const QString& caption = {});

} // namespace ll::gui
