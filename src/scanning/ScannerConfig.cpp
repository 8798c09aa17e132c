/*
 * Reads the scanner configuration into a flat list of nodes that remember their character offsets
 * in the text, and changes it by replacing slices of that text, so comments, spacing and unknown
 * elements outside the slices survive. Loading goes from bytes to decoded text, then Parse builds
 * the nodes and Derive turns them into option and profile records. A setter collects edits against
 * the current offsets and hands them to Apply together, which parses the new text again. Node
 * indices, offsets and record pointers taken before an edit are therefore stale after it. Saving
 * encodes the text again and replaces the file atomically.
 */
#include "scanning/ScannerConfig.h"

#include "core/AppGlobals.h"
#include "core/AtomicFile.h"
#include "core/TextCodec.h"
#include "core/XmlDepth.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>

namespace ll::scanning {

namespace {

// Far above any real configuration; refuses to read a stray huge file.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

// Indexed by int(ScannerOption), here and in Derive, so the order must stay that of the enum.
const char* const kOptionNames[kScannerOptionCount] = {
    "ShowScanner", "Pixel",   "Resolution", "Duplex",  "AutoFeed",
    "PageSize",    "LMargin", "TMargin",    "WMargin", "HMargin"};

// Also the order of a new profile's tree.
const char* const kProfilePaths[kProfileKeyCount] = {
    "AutoRotate",
    "AutoDeskew",
    "AutoClearBlack",
    "AutoClearBlack_BlackScale",
    "AutoDespeckle",
    "AutoCrop/Used",
    "AutoCrop/Left",
    "AutoCrop/Up",
    "AutoCrop/Right",
    "AutoCrop/Bottom",
    "AutoRemoveBlankPage",
    "AutoMergePage/Used",
    "AutoMergePage/MergePage",
    "AutoSplitPage/Used",
    "AutoSplitPage/SplitNum",
    "AutoSplitPage/Direction",
    "AutoSplitDoc/Used",
    "AutoSplitDoc/DocSplitType",
    "AutoSplitDoc/PageNums",
    "AutoSplitDoc/BarcodeRename",
    "AutoSplitDoc/RemoveBarcodePage",
};

const QString kRoot = QStringLiteral("Setting");
const QString kScanners = QStringLiteral("Scanners");
const QString kScanner = QStringLiteral("Scanner");
const QString kImageProcess = QStringLiteral("ImageProcess");

// Tags whose values lie one level deeper. A "Group/Member" path in kProfilePaths is found by
// WalkProcess only if its group is named here as well.
bool IsGroup(const QString& tag) {
    return tag == u"AutoCrop" || tag == u"AutoMergePage" || tag == u"AutoSplitPage" ||
           tag == u"AutoSplitDoc";
}

// The comparison is exact, case included. An element without a key yields nullopt, and WalkProcess
// passes over it.
std::optional<ProfileKey> KeyForPath(const QString& path) {
    for (int i = 0; i < kProfileKeyCount; ++i)
        if (path == QLatin1String(kProfilePaths[i]))
            return ProfileKey(i);
    return std::nullopt;
}

// The declaration's encoding name and where it lies.
const QRegularExpression& DeclarationPattern() {
    // Capture 1 is the bare name between the quotes, so Bytes can replace just that part. [^>]
    // keeps the search inside the declaration.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*<\?xml\b[^>]*?\bencoding\s*=\s*["']([^"']*)["'])"));
    return pattern;
}

QString Escaped(const QString& value) {
    QString text = value;
    // The ampersand has to go first: after "<" had become "&lt;", it would turn that into
    // "&amp;lt;". Quotes stay as they are because values are written as element content, not into
    // attributes.
    text.replace(u'&', QLatin1String("&amp;"));
    text.replace(u'<', QLatin1String("&lt;"));
    text.replace(u'>', QLatin1String("&gt;"));
    return text;
}

// Narrower than XML itself: a colon is refused, and so are characters outside the basic plane,
// since each half of a surrogate pair is tested alone and is no letter.
bool IsNameStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool IsNameChar(QChar c) {
    return IsNameStart(c) || c.isDigit() || c == u'-' || c == u'.' || c.isMark() ||
           c.category() == QChar::Number_Letter;
}

// Line breaks are left out on purpose: the backward scans for indentation must stop at the start
// of the line.
bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

} // namespace

QString ScannerOptionName(ScannerOption option) {
    return QString::fromLatin1(kOptionNames[int(option)]);
}

QString ProfileKeyPath(ProfileKey key) {
    return QString::fromLatin1(kProfilePaths[int(key)]);
}

QString ScannerConfig::Path() {
    return core::AppFolder + core::kSeparator + core::kScannerConfigName;
}

// A missing file is NotFound, while one that cannot be opened or is too large is Corrupt, so
// callers can tell the two apart. The size is tested before anything is read into memory.
core::Expected<ScannerConfig> ScannerConfig::Load(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return core::Fail(core::FailKind::NotFound, QStringLiteral("file not found: ") + path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return core::Fail(core::FailKind::Corrupt, QStringLiteral("cannot read ") + path);
    return FromBytes(file.readAll());
}

core::Expected<ScannerConfig> ScannerConfig::FromBytes(const QByteArray& bytes) {
    ScannerConfig config;
    // Remembered so that Bytes can put the mark back.
    config.byteOrderMark_ = bytes.startsWith("\xEF\xBB\xBF");
    // The declaration is ASCII in every encoding we read.
    const QRegularExpressionMatch match =
        DeclarationPattern().match(QString::fromLatin1(bytes.left(256)));
    // The pattern is anchored at the start, so behind a byte order mark it finds nothing and
    // declared_ keeps its initial value.
    if (match.hasMatch())
        config.declared_ = match.captured(1);
    config.chineseCodePage_ = core::IsChineseCodePage(config.declared_);
    if (config.chineseCodePage_) {
        // GB18030 extends GB2312 and GBK, so one decoder reads text in either. Bytes still encodes
        // under the declared name.
        QStringDecoder gb("GB18030");
        config.text_ = gb(bytes);
    } else {
        config.text_ = core::DecodeLocalText(bytes);
    }
    if (core::Result parsed = config.Parse(); !parsed)
        return parsed.failure();
    return config;
}

// Fills nodes_ in document order, so a parent precedes its children and the root is node 0. The
// reader must run over text_ itself, because its character offsets are used as positions in that
// string. A failure can leave nodes_ empty or half filled, which is why FromBytes drops the object
// and Apply parses the former text again.
core::Result ScannerConfig::Parse() {
    nodes_.clear();
    if (const QString nesting = core::XmlNestingFault(text_); !nesting.isEmpty())
        return core::Fail(core::FailKind::Corrupt, nesting);
    QXmlStreamReader reader(text_);
    // Names are taken as written, and a prefix without a declaration is no error.
    reader.setNamespaceProcessing(false);
    std::vector<int> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            Node node;
            node.name = reader.qualifiedName().toString();
            node.parent = open.empty() ? -1 : open.back();
            // The reader now stands just behind the tag's ">". For "<a/>" at the start of the text
            // that is offset 4, and the "/" at offset 2 marks the node as empty.
            node.contentStart = reader.characterOffset();
            // No '<' can stand inside a start tag after its own.
            node.start = text_.lastIndexOf(u'<', node.contentStart - 1);
            node.empty = node.contentStart >= 2 && text_[node.contentStart - 2] == u'/';
            // Links are indices rather than pointers because nodes_ may reallocate as it grows.
            const int index = int(nodes_.size());
            if (node.parent >= 0)
                nodes_[std::size_t(node.parent)].children.push_back(index);
            nodes_.push_back(std::move(node));
            open.push_back(index);
            break;
        }
        case QXmlStreamReader::EndElement: {
            Node& node = nodes_[std::size_t(open.back())];
            node.end = reader.characterOffset();
            // An empty element has no "</" of its own, and searching for one would hit an earlier
            // element's end tag.
            node.contentEnd = node.empty ? node.contentStart
                                         : text_.lastIndexOf(QLatin1String("</"), node.end - 1);
            open.pop_back();
            break;
        }
        // Text arrives in pieces, split by comments or child elements, and is joined here.
        // Entities are already resolved: "a&amp;b" in the file is "a&b" in the node, so this text
        // may differ from the slice between contentStart and contentEnd.
        case QXmlStreamReader::Characters:
            if (!open.empty())
                nodes_[std::size_t(open.back())].text += reader.text();
            break;
        default:
            break;
        }
    }
    // The loop also ends on an error, so this has to be asked before the nodes are used.
    if (reader.hasError())
        return core::Fail(core::FailKind::Corrupt, QStringLiteral("%1 (line %2, column %3)")
                                                       .arg(reader.errorString())
                                                       .arg(reader.lineNumber())
                                                       .arg(reader.columnNumber()));
    // Guarantees the root node that Derive, RootName and AddProfile take with front().
    if (nodes_.empty())
        return core::Fail(core::FailKind::Corrupt, QStringLiteral("no root element"));
    Derive();
    return core::Result::Ok();
}

// The first child of that name wins; -1 when there is none.
int ScannerConfig::Child(int node, const QString& name) const {
    for (int child : nodes_[std::size_t(node)].children)
        if (nodes_[std::size_t(child)].name == name)
            return child;
    return -1;
}

// Visits the known values in file order, not key order, and a repeated element is visited again.
// Inside a group the key is built from both tags: Left under AutoCrop is looked up as
// "AutoCrop/Left". The group element itself is never visited.
template <class Visit> void ScannerConfig::WalkProcess(int process, Visit visit) const {
    for (int child : nodes_[std::size_t(process)].children) {
        const QString& tag = nodes_[std::size_t(child)].name;
        if (!IsGroup(tag)) {
            if (const auto key = KeyForPath(tag))
                visit(*key, child);
            continue;
        }
        for (int member : nodes_[std::size_t(child)].children)
            if (const auto key = KeyForPath(tag + u'/' + nodes_[std::size_t(member)].name))
                visit(*key, member);
    }
}

// Rebuilds the records from nodes_, clearing them first because Apply comes through here again
// after an edit.
void ScannerConfig::Derive() {
    hasScanners_ = false;
    scanners_.clear();
    profiles_.clear();
    const Node& root = nodes_.front();
    // Scanner options are read only under a root named Setting, whereas the profile loop below
    // runs for any root.
    if (root.name == kRoot) {
        if (const int scanners = Child(0, kScanners); scanners >= 0) {
            hasScanners_ = true;
            for (int scanner : nodes_[std::size_t(scanners)].children) {
                if (nodes_[std::size_t(scanner)].name != kScanner)
                    continue;
                // An option whose element is missing stays unset, while an empty element gives an
                // empty text.
                ScannerElement element;
                for (int i = 0; i < kScannerOptionCount; ++i)
                    if (const int option = Child(scanner, QString::fromLatin1(kOptionNames[i]));
                        option >= 0)
                        element.options[std::size_t(i)] = nodes_[std::size_t(option)].text;
                scanners_.push_back(std::move(element));
            }
        }
    }
    for (int child : root.children) {
        // Any other child of the root counts as a profile, even without ImageProcess;
        // hasImageProcess tells the two kinds apart.
        if (nodes_[std::size_t(child)].name == kScanners)
            continue;
        ScanProfileEntry profile;
        profile.name = nodes_[std::size_t(child)].name;
        if (const int process = Child(child, kImageProcess); process >= 0) {
            profile.hasImageProcess = true;
            WalkProcess(process, [&](ProfileKey key, int node) {
                profile.values.push_back({key, nodes_[std::size_t(node)].text});
            });
        }
        profiles_.push_back(std::move(profile));
    }
}

QString ScannerConfig::RootName() const {
    return nodes_.front().name;
}

// Takes the first Scanner element that has this option, so two options may come from different
// elements.
std::optional<QString> ScannerConfig::Option(ScannerOption option) const {
    for (const ScannerElement& scanner : scanners_)
        if (scanner[option])
            return scanner[option];
    return std::nullopt;
}

// Finds a root child by name, Scanners included; callers that want profiles alone exclude that one
// themselves.
int ScannerConfig::ProfileNode(const QString& name) const {
    if (RootName() != kRoot || name.isEmpty() || name.contains(u'/'))
        return -1;
    return Child(0, name);
}

// The pointer leads into profiles_ and is invalid after the next edit. Of several profiles with
// one name, the first is returned.
const ScanProfileEntry* ScannerConfig::FindProfile(const QString& name) const {
    if (ProfileNode(name) < 0 || name == kScanners)
        return nullptr;
    for (const ScanProfileEntry& profile : profiles_)
        if (profile.name == name)
            return &profile;
    return nullptr;
}

// Only describes the change; Apply carries it out. For an element with separate tags, everything
// between them is replaced, child elements and comments included.
ScannerConfig::Edit ScannerConfig::ValueEdit(int index, const QString& value) const {
    const Node& node = nodes_[std::size_t(index)];
    if (!node.empty)
        return {node.contentStart, node.contentEnd, Escaped(value)};
    // <name a="1"/> opens into <name a="1">value</name>.
    QString tag = text_.mid(node.start, node.contentStart - node.start);
    // Drops "/>" and then the white space before it: "<Pixel />" becomes "<Pixel", and with the
    // value 2 "<Pixel>2</Pixel>".
    tag.chop(2);
    while (tag.endsWith(u' ') || tag.endsWith(u'\t') || tag.endsWith(u'\n') || tag.endsWith(u'\r'))
        tag.chop(1);
    return {node.start, node.end,
            tag + u'>' + Escaped(value) + QLatin1String("</") + node.name + u'>'};
}

// The ranges must refer to the current text and must not overlap.
void ScannerConfig::Apply(std::vector<Edit> edits) {
    if (edits.empty())
        return;
    // Working from the back keeps the remaining offsets valid: lengthening the text at 40 does not
    // move an edit at 20, but the reverse order would shift the one at 40.
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.start > b.start; });
    const QString before = text_;
    for (const Edit& edit : edits)
        text_.replace(edit.start, edit.end - edit.start, edit.text);
    // Only well-formed text is produced here; should that ever fail, the
    // document stays as it was rather than be written broken.
    if (!Parse()) {
        text_ = before;
        // Restores the nodes and records that the failed attempt cleared. The result can be
        // ignored because this text has been parsed before.
        static_cast<void>(Parse());
    }
}

// Writes the value into each Scanner element that already has the option; no element is created.
void ScannerConfig::SetOption(ScannerOption option, const QString& text) {
    const int scanners = RootName() == kRoot ? Child(0, kScanners) : -1;
    if (scanners < 0)
        return;
    std::vector<Edit> edits;
    for (int scanner : nodes_[std::size_t(scanners)].children) {
        if (nodes_[std::size_t(scanner)].name != kScanner)
            continue;
        const int element = Child(scanner, ScannerOptionName(option));
        // Compares the resolved text, so a value that is already right keeps its spelling in the
        // file, entities included.
        if (element >= 0 && nodes_[std::size_t(element)].text != text)
            edits.push_back(ValueEdit(element, text));
    }
    Apply(std::move(edits));
}

// Changes existing elements only. The edits of all ImageProcess elements are collected before
// Apply, since applying one would renumber the nodes being walked.
void ScannerConfig::SetProfileValues(const QString& name, const std::vector<ProfileValue>& values) {
    const int profile = ProfileNode(name);
    if (profile < 0)
        return;
    std::vector<Edit> edits;
    for (int process : nodes_[std::size_t(profile)].children) {
        if (nodes_[std::size_t(process)].name != kImageProcess)
            continue;
        WalkProcess(process, [&](ProfileKey key, int node) {
            for (const ProfileValue& value : values)
                if (value.key == key && nodes_[std::size_t(node)].text != value.text)
                    edits.push_back(ValueEdit(node, value.text));
        });
    }
    Apply(std::move(edits));
}

// Appends a profile with empty values as the root's last child. Only the form of the name is
// tested here; whether it is taken is for IsAvailableName to answer.
core::Result ScannerConfig::AddProfile(const QString& name) {
    if (!IsValidProfileName(name))
        return core::Fail(core::FailKind::BadArgument,
                          QStringLiteral("not a valid element name: \"%1\"").arg(name));
    const Node& root = nodes_.front();
    const QString newline =
        text_.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    // The new lines take the indentation of the root's first child and its
    // step inward; a file written on one line gets its profile on that line.
    auto indentation = [&](qsizetype start) {
        qsizetype from = start;
        while (from > 0 && IsBlank(text_[from - 1]))
            --from;
        // Blanks count as indentation only if a line break comes before them; an element that
        // follows other content on its line yields an empty string.
        return from > 0 && text_[from - 1] == u'\n' ? text_.mid(from, start - from) : QString();
    };
    QString indent, step;
    bool lines = false;
    if (!root.children.empty()) {
        const Node& first = nodes_[std::size_t(root.children.front())];
        const qsizetype lineStart = first.start - indentation(first.start).size();
        // An empty indentation can mean column 0 or the middle of a line; the character before the
        // element decides which.
        lines = lineStart > 0 && text_[lineStart - 1] == u'\n';
        indent = indentation(first.start);
        // With the root at column 0 and its first child at 4 spaces, the step is 4 spaces, so a
        // line at depth 2 gets 4 + 8 = 12.
        step = indent.mid(indentation(root.start).size());
    }
    // The first child is indented no deeper than the root, so there is no step to copy.
    if (lines && step.isEmpty())
        step = QStringLiteral("  ");
    const QString breakAt = lines ? newline : QString();

    QString tree;
    auto line = [&](int depth, const QString& text) {
        // The break goes before the line, so the tree can be put directly behind the root's last
        // content and leaves no empty line at its end.
        tree += breakAt + (lines ? indent + step.repeated(depth) : QString()) + text;
    };
    line(0, u'<' + name + u'>');
    line(1, QStringLiteral("<ImageProcess>"));
    QString group;
    for (int i = 0; i < kProfileKeyCount; ++i) {
        // The new profile lacks this element, and SetProfileValues cannot add it later because it
        // fills existing elements only.
        if (ProfileKey(i) == ProfileKey::AutoClearBlack_BlackScale)
            continue;
        const QString path = QString::fromLatin1(kProfilePaths[i]);
        const qsizetype slash = path.indexOf(u'/');
        const QString owner = slash < 0 ? QString() : path.left(slash);
        // Closes the old group and opens the new one when the owner changes. This needs the
        // members of a group to stand together in kProfilePaths, or the group would be written
        // twice. From "AutoCrop/Bottom" to "AutoRemoveBlankPage" it closes AutoCrop and opens
        // nothing.
        if (owner != group) {
            if (!group.isEmpty())
                line(2, QLatin1String("</") + group + u'>');
            if (!owner.isEmpty())
                line(2, u'<' + owner + u'>');
            group = owner;
        }
        const QString tag = slash < 0 ? path : path.mid(slash + 1);
        // Written as a pair of tags, so ValueEdit later just fills the space between them.
        line(group.isEmpty() ? 2 : 3, u'<' + tag + QLatin1String("></") + tag + u'>');
    }
    // The last path belongs to AutoSplitDoc, which is still open when the loop ends.
    if (!group.isEmpty())
        line(2, QLatin1String("</") + group + u'>');
    line(1, QStringLiteral("</ImageProcess>"));
    line(0, QLatin1String("</") + name + u'>');

    Edit edit;
    // A root such as "<Setting/>" has no inside to insert into, so its tag is opened up around the
    // tree.
    if (root.empty) {
        QString tag = text_.mid(root.start, root.contentStart - root.start);
        tag.chop(2);
        edit = {root.start, root.end,
                tag + u'>' + tree + breakAt + QLatin1String("</") + root.name + u'>'};
    } else {
        // After whatever the root holds, before the blanks that lead to its
        // end tag.
        qsizetype at = root.contentEnd;
        // Leaves the white space in front of the end tag behind the new tree, so the end tag keeps
        // its own line.
        while (at > root.contentStart && text_[at - 1].isSpace())
            --at;
        edit = {at, at, tree};
    }
    Apply({edit});
    return core::Result::Ok();
}

// Removes the first element of that name and returns false if there is none. Scanners is refused
// because it holds the options and is no profile.
bool ScannerConfig::RemoveProfile(const QString& name) {
    if (!IsValidProfileName(name) || name == kScanners)
        return false;
    const int profile = ProfileNode(name);
    if (profile < 0)
        return false;
    const Node& node = nodes_[std::size_t(profile)];
    // The element goes with the line it stood on.
    qsizetype from = node.start;
    while (from > 0 && IsBlank(text_[from - 1]))
        --from;
    // Takes the line break before the element, "\r\n" as a whole, and leaves the one after it, so
    // no empty line remains. If other content precedes the element on its line, the blanks between
    // them stay.
    if (from > 0 && text_[from - 1] == u'\n') {
        --from;
        if (from > 0 && text_[from - 1] == u'\r')
            --from;
    } else {
        from = node.start;
    }
    Apply({{from, node.end, QString()}});
    return true;
}

// AddProfile writes the name into the tags unescaped, so this test keeps markup characters out.
// "A-1" passes, "1A" does not.
bool ScannerConfig::IsValidProfileName(const QString& name) {
    if (name.isEmpty() || !IsNameStart(name.front()))
        return false;
    for (QChar c : name)
        if (!IsNameChar(c))
            return false;
    return true;
}

// A malformed name is a failure, a taken one is false. Scanners counts as taken where the file has
// it.
core::Expected<bool> ScannerConfig::IsAvailableName(const QString& name) const {
    if (!IsValidProfileName(name))
        return core::Fail(core::FailKind::BadArgument,
                          QStringLiteral("not a valid element name: \"%1\"").arg(name));
    return ProfileNode(name) < 0;
}

QString ScannerConfig::NewProfileName() const {
    // Returns the lowest free number: with 1 and 3 in use it gives 2. The name is empty if all
    // 99999 are taken.
    for (int i = 1; i < 100000; ++i) {
        const QString name = QStringLiteral("新预处理") + QString::number(i);
        if (IsAvailableName(name).value_or(false))
            return name;
    }
    return {};
}

// Text from a Chinese code page goes back out under its declared encoding, so the declaration
// stays true; other text leaves as UTF-8.
core::Expected<QByteArray> ScannerConfig::Bytes() const {
    if (chineseCodePage_)
        return core::EncodeText(text_, declared_);
    // Works on a copy, because a changed declaration would shift the offsets that nodes_ holds
    // into text_.
    QString text = text_;
    // The text goes out as UTF-8: a declaration naming another encoding
    // would send the next reader astray.
    const QRegularExpressionMatch match = DeclarationPattern().match(text);
    // compare() gives 0 for equal names, so this runs when the declaration names something other
    // than UTF-8, in any letter case. Without a declaration nothing is added, as XML then defaults
    // to UTF-8.
    if (match.hasMatch() && match.captured(1).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive))
        text.replace(match.capturedStart(1), match.capturedLength(1), QStringLiteral("UTF-8"));
    QByteArray bytes = text.toUtf8();
    if (byteOrderMark_)
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

core::Result ScannerConfig::Save(const QString& path) const {
    const core::Expected<QByteArray> bytes = Bytes();
    // An encoding failure returns before the file is touched.
    if (!bytes)
        return bytes.failure();
    return core::WriteFileAtomically(path, *bytes);
}

} // namespace ll::scanning
