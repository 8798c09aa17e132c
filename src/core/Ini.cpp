/*
 * Reads and edits INI text as a list of lines, so that lines not concerned survive a rewrite.
 * Reading and writing share one path: load the lines, locate the section and key, then take the
 * value or change the list. A write joins the lines again and replaces the file in one step. A
 * read can also write, because a missing or empty value is stored as its default.
 */
#include "core/Ini.h"

#include "core/AppGlobals.h"
#include "core/AtomicFile.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "core/TextCodec.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <optional>

namespace ll::core {
namespace {

// The Windows call hands back at most 1023 characters.
constexpr qsizetype kMaxValueLength = 1023;

// Besides the lines, this keeps what a rewrite needs to restore the file's form. The defaults,
// CRLF and no byte order mark, apply to a new file.
struct IniText {
    QStringList lines;
    QString eol = QStringLiteral("\r\n");
    bool bom = false;
};

// Missing file: empty text. Unreadable file: nullopt.
std::optional<IniText> LoadIni(const QString& path) {
    IniText ini;
    QFile file(path);
    if (!file.exists())
        return ini;
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    ini.bom = bytes.startsWith("\xEF\xBB\xBF");
    QString text = DecodeLocalText(bytes);
    if (text.isEmpty())
        return ini;
    // LF is kept only when the file has no CRLF at all; a mixed file is written back with CRLF
    // throughout.
    if (!text.contains(QStringLiteral("\r\n")) && text.contains(u'\n'))
        ini.eol = QStringLiteral("\n");
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ini.lines = text.split(u'\n');
    // "a\n" splits into "a" and an empty piece. The writer adds the final line end itself, so
    // keeping that piece would add a blank line with every rewrite.
    if (ini.lines.last().isEmpty())
        ini.lines.removeLast(); // the final line end
    return ini;
}

std::optional<QString> SectionName(const QString& line) {
    QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    qsizetype close = t.indexOf(u']');
    // "[ Main ] x" gives "Main", and an unclosed "[Main" gives the same.
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// An index of -1 means not found. keyLine is set only within a found section, and sectionEnd is
// valid whenever sectionLine is.
struct Location {
    qsizetype sectionLine = -1; // index of the [section] line
    qsizetype sectionEnd = -1;  // one past the last line of the section
    qsizetype keyLine = -1;
};

Location Find(const QStringList& lines, const QString& section, const QString& key) {
    Location loc;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto name = SectionName(lines[i]);
        if (loc.sectionLine >= 0) {
            if (name) {
                loc.sectionEnd = i;
                break;
            }
            qsizetype eq = lines[i].indexOf(u'=');
            if (loc.keyLine < 0 && eq >= 0 && SameName(lines[i].left(eq).trimmed(), key))
                loc.keyLine = i;
        } else if (name && SameName(*name, section)) {
            loc.sectionLine = i; // the first section of that name is the one used
        }
    }
    if (loc.sectionLine >= 0 && loc.sectionEnd < 0)
        loc.sectionEnd = lines.size();
    return loc;
}

QString ValueOf(const QString& line) {
    QString value = line.mid(line.indexOf(u'=') + 1).trimmed();
    // Blanks are trimmed before the quotes come off, so blanks inside quotes survive. The size
    // test keeps a lone quote from matching itself.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    qsizetype nul = value.indexOf(QChar(0));
    if (nul >= 0)
        value.truncate(nul);
    if (value.size() > kMaxValueLength) {
        // If character 1023 is the first half of a surrogate pair, the cut moves to 1022.
        qsizetype cut = kMaxValueLength;
        if (value[cut - 1].isHighSurrogate())
            --cut; // never leave half a character
        value.truncate(cut);
    }
    return value;
}

} // namespace

QString IniFilePath() {
    return AddBackslash(AppFolder) + "data.ini";
}

QString ReadIni(const QString& file, const QString& section, const QString& key,
                const QString& defaultValue) {
    auto ini = LoadIni(file);
    // An unreadable file returns here, before the default could be written.
    if (!ini)
        return {};
    Location loc = Find(ini->lines, section, key);
    QString value = loc.keyLine >= 0 ? ValueOf(ini->lines[loc.keyLine]) : QString();
    if (!value.isEmpty())
        return value;
    // The outcome is not passed on: the caller gets the default even when it could not be stored.
    WriteIni(file, section, key, defaultValue);
    return defaultValue;
}

bool WriteIni(const QString& file, const QString& section, const QString& key,
              const QString& value) {
    return WriteIniValues(file, section, {{key, value}});
}

bool WriteIniValues(const QString& file, const QString& section,
                    const std::vector<std::pair<QString, QString>>& values) {
    auto ini = LoadIni(file);
    if (!ini) {
        WriteLog("WriteIni-Err:cannot read " + file, AppTitle);
        return false;
    }
    QStringList& lines = ini->lines;
    for (const auto& [key, value] : values) {
        // A line break would end the entry there (and could start another one).
        static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
        qsizetype breakAt = value.indexOf(lineBreak);
        QString stored = breakAt < 0 ? value : value.left(breakAt);
        // Searched anew for each pair, since an insertion shifts the indexes and a section added
        // for one key must be found by the next. If a key is given twice, the later value replaces
        // the earlier.
        Location loc = Find(lines, section, key);
        if (loc.keyLine >= 0) {
            // The key keeps the spelling it has in the file, not the caller's.
            QString existingKey =
                lines[loc.keyLine].left(lines[loc.keyLine].indexOf(u'=')).trimmed();
            lines[loc.keyLine] = existingKey + "=" + stored;
        } else if (loc.sectionLine >= 0) {
            qsizetype insertAt = loc.sectionEnd;
            while (insertAt - 1 > loc.sectionLine && lines[insertAt - 1].trimmed().isEmpty())
                --insertAt; // keep the blank lines that separate sections after the new key
            lines.insert(insertAt, key + "=" + stored);
        } else {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines.append(QString());
            lines.append("[" + section + "]");
            lines.append(key + "=" + stored);
        }
    }

    QByteArray bytes = ini->bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    bytes += (lines.join(ini->eol) + ini->eol).toUtf8();
    if (const Result written = WriteFileAtomically(file, bytes); !written) {
        WriteLog("WriteIni-Err:" + written.text() + " " + file, AppTitle);
        return false;
    }
    return true;
}

} // namespace ll::core
