#pragma once

#include <QString>
#include <functional>

// Library code never shows a window or spins an event loop itself. The GUI
// installs these two hooks at start-up; tests install recording ones.
namespace ll::core {

enum class MessageIcon { None, Information, Warning, Critical, Question };

using MessageNotifier =
    std::function<void(const QString& text, const QString& caption, MessageIcon icon)>;

// Replaces the notifier; an empty function restores the default (stderr).
void SetMessageNotifier(MessageNotifier notifier);

// Shows a message box with an OK button through the installed notifier.
void ShowMessage(const QString& text, const QString& caption, MessageIcon icon);

using YieldHook = std::function<void()>;
void SetYieldHook(YieldHook hook);

// Lets pending user-interface events run once, so a long series of file
// operations keeps the window painted. Does nothing without a GUI.
void LetEventsRun();

} // namespace ll::core
