#pragma once

#include <QString>

namespace ll::core {

// Keystroke filter of name fields: 0 for a refused character, so the
// keystroke is dropped (the front end then shows RefusedNameCharacterMessage
// in an information box); every other key code is returned unchanged.
int BlockNameCharacter(int keyCode);

// The text that explains a refused keystroke: the field's prompt, CR LF, the
// list of refused characters.
QString RefusedNameCharacterMessage(const QString& prompt);

// The list shown after the prompt.
QString RefusedNameCharacterList();

// True when the text is a valid XML name.
bool CheckValidName(const QString& text);

// The one way typed names are trimmed, in every dialog and command: blanks
// (any Unicode white space) off both ends.
QString TrimName(const QString& text);

// True for the Unicode direction controls U+202A-U+202E and U+2066-U+2069:
// in a name they make it show other than it is ("gpj.exe" shown as
// "exe.jpg"), so no name may hold one.
bool IsDirectionControl(char32_t c);

// True when nothing of the name would show: empty, or only white space and
// invisible format characters.
bool IsBlankName(const QString& text);

// The rule every batch and document name follows, typed or found on disk:
// not blank, no direction control, no control character, no "/" or "\",
// and no leading dot (so neither "." nor "..", nor a hidden file); dots
// inside ("2024.01") are fine.
bool IsAcceptableName(const QString& text);

// IsAcceptableName, and none of \ / : * ? " < > |: a name that common
// removable and network file systems take as well.
bool IsPlainFileName(const QString& text);

// True when the text can be a file name: IsPlainFileName, and a file named
// text + ".txt" can be created in the application folder (an existing one
// proves it and is left alone).
bool CheckFileName(const QString& text);

} // namespace ll::core
