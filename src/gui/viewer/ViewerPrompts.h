#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The two questions the viewer puts to the operator: a Yes/No confirmation
// and a one-line text. Both go through replaceable hooks so that a test (or a
// batch run) can answer them without a modal window.
namespace ll::gui {

using YesNoQuestion = std::function<bool(const QString& text, const QString& caption)>;
using TextQuestion = std::function<std::optional<QString>(
    const QString& caption, const QString& prompt, const QString& initial)>;

// An empty function restores the message box / input dialog.
void SetYesNoQuestion(YesNoQuestion question);
void SetTextQuestion(TextQuestion question);

// True only when the operator answered Yes. `yes` and `no` name the two
// buttons in place of 是 and 否.
bool AskYesNo(const QString& text, const QString& caption, QWidget* parent = nullptr,
              const QString& yes = {}, const QString& no = {});
// The entered text, trimmed; nothing when the operator cancelled.
std::optional<QString> AskText(const QString& caption, const QString& prompt,
                               const QString& initial, QWidget* parent = nullptr);

} // namespace ll::gui
