#pragma once

#include <QString>

namespace ll::core {

// Keystroke filter of name fields: for a refused character shows an
// information box (the prompt, CR LF, the list of refused characters) and
// returns 0 so the keystroke is dropped; every other key code is returned
// unchanged.
int BlockNameCharacter(int keyCode, const QString& prompt);

// The list shown by BlockNameCharacter after the prompt.
QString RefusedNameCharacterList();

// True when the text is a valid XML name.
bool CheckValidName(const QString& text);

// True when the text can be a file name: none of \ / : * ? " < > |, no
// control characters, not "." or "..", and a file named text + ".txt" can be
// created in the application folder (an existing one proves it and is left
// alone).
bool CheckFileName(const QString& text);

} // namespace ll::core
