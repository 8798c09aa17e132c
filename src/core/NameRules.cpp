/*
 * Decides which names may be typed, stored or used as file names. The checks build on each other
 * from loose to strict: not blank, acceptable, plain file name, and finally a trial on the disk.
 * The XML name check and the key filter stand apart from that chain.
 */
#include "core/NameRules.h"

#include "core/AppGlobals.h"

#include <QFile>

namespace ll::core {

QString RefusedNameCharacterList() {
    // Colon and asterisk appear twice and the at sign is followed by two
    // blanks: operators know the list in this form.
    return QStringLiteral("~ ` ! @  $ % ^ & * : { } \\ / : * ? \" < > | ");
}

QString RefusedNameCharacterMessage(const QString& prompt) {
    return prompt + "\r\n" + RefusedNameCharacterList();
}

int BlockNameCharacter(int keyCode) {
    static const QString refused = QStringLiteral("~`!@$%^&*:{}\\/?\"<>|");
    // A QChar holds 16 bits, so the range test comes before the conversion; codes outside it pass
    // unchanged. "*" gives 0, "a" comes back as it is.
    if (keyCode > 0 && keyCode < 0x10000 && refused.contains(QChar(keyCode)))
        return 0;
    return keyCode;
}

namespace {

// XML 1.0 (fifth edition) NameStartChar and NameChar.
bool IsNameStartChar(char32_t c) {
    return c == U':' || c == U'_' || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
    return IsNameStartChar(c) || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

} // namespace

bool CheckValidName(const QString& text) {
    // Code points rather than UTF-16 units, so a character stored as a surrogate pair is judged
    // whole. "a-1" passes, "-a" fails on its first character.
    auto chars = text.toUcs4();
    if (chars.isEmpty() || !IsNameStartChar(chars.front()))
        return false;
    for (char32_t c : chars)
        if (!IsNameChar(c))
            return false;
    return true;
}

QString TrimName(const QString& text) {
    return text.trimmed();
}

bool IsDirectionControl(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Empty text is blank too, as the loop then finds nothing visible.
bool IsBlankName(const QString& text) {
    for (char32_t c : text.toUcs4()) {
        // Hangul fillers and the braille blank draw nothing either.
        const bool invisible = QChar::isSpace(c) || QChar::category(c) == QChar::Other_Format ||
                               c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 ||
                               c == 0x2800;
        if (!invisible)
            return false;
    }
    return true;
}

bool IsAcceptableName(const QString& text) {
    // Refusing a leading dot also rules out "." and "..", which name folders.
    if (IsBlankName(text) || text.startsWith(u'.'))
        return false;
    for (char32_t c : text.toUcs4()) {
        if (c == U'/' || c == U'\\' || c < 0x20 || c == 0x7F || IsDirectionControl(c))
            return false;
    }
    return true;
}

bool IsPlainFileName(const QString& text) {
    static const QString refused = QStringLiteral("\\/:*?\"<>|");
    if (!IsAcceptableName(text))
        return false;
    for (QChar c : text)
        if (refused.contains(c))
            return false;
    return true;
}

bool CheckFileName(const QString& text) {
    if (!IsPlainFileName(text))
        return false;

    // The file system itself is asked, which catches names it will not take, such as one that is
    // too long.
    QString probe = AppFolder + kSeparator + text + ".txt";
    // An existing file proves the name usable and must not reach the removal below.
    if (QFile::exists(probe))
        return true;
    QFile file(probe);
    // NewOnly fails if the file has appeared since the test, so only a file created here is
    // removed.
    if (!file.open(QIODevice::NewOnly | QIODevice::WriteOnly))
        return false;
    file.close();
    file.remove();
    return true;
}

} // namespace ll::core
