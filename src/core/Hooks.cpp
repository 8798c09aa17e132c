/*
 * Holds the process's one notifier and one yield hook, which the setters replace and ShowMessage
 * and LetEventsRun call if set.
 */
#include "core/Hooks.h"

#include <cstdio>

namespace ll::core {
namespace {

// A function-local static is built on first use, so a setter may run even during static
// initialisation.
MessageNotifier& Notifier() {
    static MessageNotifier notifier;
    return notifier;
}

YieldHook& Yield() {
    static YieldHook hook;
    return hook;
}

} // namespace

void SetMessageNotifier(MessageNotifier notifier) { Notifier() = std::move(notifier); }

void ShowMessage(const QString& text, const QString& caption, MessageIcon icon) {
    if (auto& notifier = Notifier()) {
        notifier(text, caption, icon);
        return;
    }
    std::fprintf(stderr, "[%s] %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
}

void SetYieldHook(YieldHook hook) { Yield() = std::move(hook); }

void LetEventsRun() {
    if (auto& hook = Yield())
        hook();
}

} // namespace ll::core
