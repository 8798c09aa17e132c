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

// True when the text holds none of \ / : * ? " < > |, no control characters,
// and is not "." or "..": a name that common removable and network file
// systems take as well.
bool IsPlainFileName(const QString& text);

// True when the text can be a file name: IsPlainFileName, and a file named
// text + ".txt" can be created in the application folder (an existing one
// proves it and is left alone).
bool CheckFileName(const QString& text);

} // namespace ll::core
