/*
 * Turns the scanner configuration file into a QDomDocument and back, and finds, adds and removes
 * elements in that tree. Load decodes the bytes, makes the declaration say UTF-8, checks the
 * nesting and only then parses; Save serialises the tree as UTF-8. The profile functions share one
 * lookup, SelectSingle, and one name check, IsValidProfileName, which keeps a '/' in a name from
 * acting as a path step. They change the tree in memory only, so a caller must call Save to keep
 * an edit.
 */
#include "scanning/ScannerConfigFile.h"

#include "core/AppGlobals.h"
#include "core/AtomicFile.h"
#include "core/TextCodec.h"
#include "core/XmlDepth.h"

#include <QDomProcessingInstruction>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <functional>

namespace ll::scanning::ScannerConfigFile {

namespace {

// Far above any real configuration; refuses to read a stray huge file.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

const QRegularExpression& DeclarationPattern() {
    // Group 1 is the encoding's value without its quotes; DeclareUtf8 replaces exactly that span.
    // [^>]*? keeps the search inside the declaration.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*<\?xml\b[^>]*?\bencoding\s*=\s*["']([^"']*)["'])"));
    return pattern;
}

bool IsChineseCodePage(const QString& encoding) {
    const QString e = encoding.trimmed().toLower();
    return e == "gb2312" || e == "gbk" || e == "gb18030" || e == "cp936" || e == "x-gbk";
}

QString Decode(const QByteArray& bytes) {
    // The declaration is ASCII in every encoding we read.
    const QString head = QString::fromLatin1(bytes.left(256));
    // A UTF-8 byte-order mark shows up here as three Latin-1 characters, so the anchored pattern
    // fails and such a file goes to DecodeLocalText whatever it declares.
    const QRegularExpressionMatch match = DeclarationPattern().match(head);
    if (match.hasMatch() && IsChineseCodePage(match.captured(1))) {
        // GB18030 extends GBK and GB2312, so one decoder serves every name in the list. Whether Qt
        // has it depends on the build; without it the bytes take the general path below.
        QStringDecoder gb("GB18030");
        if (gb.isValid())
            return gb(bytes);
    }
    return core::DecodeLocalText(bytes);
}

// The text is decoded already: its declaration must not send the parser
// looking for another encoding, and a later save writes UTF-8.
QString DeclareUtf8(QString text) {
    const QRegularExpressionMatch match = DeclarationPattern().match(text);
    if (match.hasMatch())
        text.replace(match.capturedStart(1), match.capturedLength(1), QStringLiteral("UTF-8"));
    return text;
}

// Tests single UTF-16 units, so a letter outside the basic plane, stored as a surrogate pair, is
// refused.
bool IsNameStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool IsNameChar(QChar c) {
    return IsNameStart(c) || c.isDigit() || c == u'-' || c == u'.' || c.isMark() ||
           c.category() == QChar::Number_Letter;
}

} // namespace

QString Path() {
    return core::AppFolder + core::kSeparator + core::kScannerConfigName;
}

// *document is assigned only on success; after Missing or Corrupt it still holds what the caller
// passed in.
LoadStatus Load(const QString& path, QDomDocument* document, QString* error) {
    QFile file(path);
    if (!file.exists()) {
        if (error)
            *error = QStringLiteral("file not found: ") + path;
        return LoadStatus::Missing;
    }
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) {
        if (error)
            *error = QStringLiteral("cannot read ") + path;
        return LoadStatus::Corrupt;
    }
    const QString text = DeclareUtf8(Decode(file.readAll()));
    // Has to come before setContent, so that text nested too deep is turned away before a tree is
    // built from it. An empty string means no fault.
    if (const QString nesting = core::XmlNestingFault(text); !nesting.isEmpty()) {
        if (error)
            *error = nesting;
        return LoadStatus::Corrupt;
    }
    QDomDocument parsed;
    QString message;
    int line = 0, column = 0;
    if (!parsed.setContent(text, &message, &line, &column) || parsed.documentElement().isNull()) {
        if (error)
            *error = QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column);
        return LoadStatus::Corrupt;
    }
    *document = parsed;
    return LoadStatus::Loaded;
}

bool Save(const QString& path, const QDomDocument& document, QString* error) {
    // A document that came from elsewhere may still declare another encoding.
    for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling()) {
        QDomProcessingInstruction pi = node.toProcessingInstruction();
        // QDom nodes are handles to shared data, so setData below changes the caller's document
        // even though it is passed as const. A declaration without an encoding stays as it is,
        // since UTF-8 is XML's default.
        if (!pi.isNull() && pi.target() == QLatin1String("xml")) {
            QString data = pi.data();
            static const QRegularExpression encoding(
                QStringLiteral(R"(\bencoding\s*=\s*["']([^"']*)["'])"));
            const QRegularExpressionMatch m = encoding.match(data);
            if (m.hasMatch() && m.captured(1).compare("UTF-8", Qt::CaseInsensitive) != 0) {
                data.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("UTF-8"));
                pi.setData(data);
            }
            break;
        }
    }
    // toString(2) indents the tree anew by two spaces, so the file's original spacing is not
    // carried over.
    const core::Result written = core::WriteFileAtomically(path, document.toString(2).toUtf8());
    if (!written && error)
        *error = written.text();
    return written.ok();
}

QDomElement SelectSingle(const QDomNode& from, const QString& path) {
    const QStringList parts = path.split(u'/');
    // Depth-first in document order: the first match of the whole path.
    std::function<QDomElement(const QDomNode&, int)> walk = [&](const QDomNode& node,
                                                                int depth) -> QDomElement {
        for (QDomElement child = node.firstChildElement(parts[depth]); !child.isNull();
             child = child.nextSiblingElement(parts[depth])) {
            if (depth + 1 == parts.size())
                return child;
            // A child that matches its own step but leads nowhere is not the end: the loop goes on
            // to its next sibling. With "Setting/Scanners/Scanner" and an empty first Scanners,
            // the Scanner of a second one is still found.
            if (QDomElement found = walk(child, depth + 1); !found.isNull())
                return found;
        }
        return {};
    };
    // Splitting an empty path gives one empty part, so this also catches "", a leading '/' and
    // "a//b". An empty tag name would otherwise match any child element.
    if (parts.isEmpty() || parts.contains(QString()))
        return {};
    return walk(from, 0);
}

// The element is a handle, so passing it by value still edits the document. Nested elements and
// comments go too, so call it on value elements, not on groups such as AutoCrop.
void SetElementText(QDomElement element, const QString& text) {
    while (element.hasChildNodes())
        element.removeChild(element.firstChild());
    element.appendChild(element.ownerDocument().createTextNode(text));
}

bool IsValidProfileName(const QString& name) {
    // The empty test must come first, because front() needs at least one character. "A-1" passes;
    // "1A" and "A/B" do not.
    if (name.isEmpty() || !IsNameStart(name.front()))
        return false;
    for (QChar c : name)
        if (!IsNameChar(c))
            return false;
    return true;
}

bool IsAvailableName(const QDomDocument& document, const QString& name, QString* error) {
    if (!IsValidProfileName(name)) {
        if (error)
            *error = QStringLiteral("not a valid element name: \"%1\"").arg(name);
        return false;
    }
    return SelectSingle(document, QStringLiteral("Setting/") + name).isNull();
}

QString GetNewName(const QDomDocument& document) {
    // Takes the lowest free number: with 1 and 3 in use it returns the name ending in 2. After
    // 99999 taken names it returns a null string, which NewScanProfile refuses.
    for (int i = 1; i < 100000; ++i) {
        const QString name = QStringLiteral("新预处理") + QString::number(i);
        if (IsAvailableName(document, name))
            return name;
    }
    return {};
}

// Does not check whether the name is taken, so ask IsAvailableName first: SelectSingle would keep
// finding the older element of the same name.
QDomElement NewScanProfile(QDomDocument& document, const QString& name) {
    QDomElement root = document.documentElement();
    if (root.isNull() || !IsValidProfileName(name))
        return {};
    // Returns the attached child, so that a group can be passed back in as the parent of its own
    // values.
    auto add = [&](QDomElement parent, const char* tag) {
        return parent.appendChild(document.createElement(QString::fromLatin1(tag))).toElement();
    };
    QDomElement profile = document.createElement(name);
    QDomElement process = add(profile, "ImageProcess");
    for (const char* tag : {"AutoRotate", "AutoDeskew", "AutoClearBlack", "AutoDespeckle"})
        add(process, tag);
    QDomElement crop = add(process, "AutoCrop");
    for (const char* tag : {"Used", "Left", "Up", "Right", "Bottom"})
        add(crop, tag);
    add(process, "AutoRemoveBlankPage");
    QDomElement merge = add(process, "AutoMergePage");
    for (const char* tag : {"Used", "MergePage"})
        add(merge, tag);
    QDomElement splitPage = add(process, "AutoSplitPage");
    for (const char* tag : {"Used", "SplitNum", "Direction"})
        add(splitPage, tag);
    QDomElement splitDoc = add(process, "AutoSplitDoc");
    for (const char* tag :
         {"Used", "DocSplitType", "PageNums", "BarcodeRename", "RemoveBarcodePage"})
        add(splitDoc, tag);
    // The tree is attached only once it is complete; the early return above leaves the document
    // untouched.
    root.appendChild(profile);
    return profile;
}

bool RemoveScanProfile(QDomDocument& document, const QString& name) {
    // Without this check a name such as "A/B" would select, and remove, an element inside a
    // profile.
    if (!IsValidProfileName(name))
        return false;
    QDomElement profile = SelectSingle(document, QStringLiteral("Setting/") + name);
    if (profile.isNull())
        return false;
    profile.parentNode().removeChild(profile);
    return true;
}

} // namespace ll::scanning::ScannerConfigFile
