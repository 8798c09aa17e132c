#pragma once

#include "core/Result.h"

#include <QString>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace ll::scanning {

// The option elements of Setting/Scanners/Scanner, in the order the scan
// settings read them.
enum class ScannerOption {
    ShowScanner,
    Pixel,
    Resolution,
    Duplex,
    AutoFeed,
    PageSize,
    LMargin,
    TMargin,
    WMargin,
    HMargin,
};
inline constexpr int kScannerOptionCount = 10;
QString ScannerOptionName(ScannerOption option);

// One Scanner element: the text of the first element of each option's name,
// nothing where there is none.
struct ScannerElement {
    std::array<std::optional<QString>, kScannerOptionCount> options;
    const std::optional<QString>& operator[](ScannerOption option) const {
        return options[std::size_t(option)];
    }
};

// The value elements of a profile's ImageProcess element. A group's values
// (AutoCrop, AutoMergePage, AutoSplitPage, AutoSplitDoc) are its children.
enum class ProfileKey {
    AutoRotate,
    AutoDeskew,
    AutoClearBlack,
    AutoClearBlack_BlackScale, // read, never written by the editor, not in a new profile
    AutoDespeckle,
    CropUsed,
    CropLeft,
    CropUp,
    CropRight,
    CropBottom,
    RemoveBlankPage,
    MergePageUsed,
    MergePage,
    SplitPageUsed,
    SplitNum,
    SplitDirection,
    SplitDocUsed,
    DocSplitType,
    PageNums,
    BarcodeRename,
    RemoveBarcodePage,
};
inline constexpr int kProfileKeyCount = 21;
// The element's path below ImageProcess ("AutoCrop/Left").
QString ProfileKeyPath(ProfileKey key);

struct ProfileValue {
    ProfileKey key;
    QString text; // as stored, not trimmed
};

// One scan profile: a child of the root other than Scanners, named by its
// element.
struct ScanProfileEntry {
    QString name;
    bool hasImageProcess = false;
    // The known values of its first ImageProcess element in document order;
    // an element that comes twice is listed twice.
    std::vector<ProfileValue> values;
};

// ScannerConfig.xml as one document for every reader and writer: the scan
// settings, the settings dialog, the profile editor and the command line.
// It keeps the file's text as read; an edit replaces only the text of the
// values it changes (a new profile goes in as text before the root's end
// tag, a removed one leaves with its line), so comments, attributes, unknown
// elements and the layout stay byte for byte. A file that declares the
// Chinese code page (GB2312, GBK, GB18030) is written back in it; every other
// file is written as UTF-8.
class ScannerConfig {
public:
    // Application folder + "/ScannerConfig.xml".
    static QString Path();

    // Reads the file. NotFound when there is none; Corrupt when it cannot be
    // read, is not well-formed, nests too deep or has no root element. The
    // detail says which.
    static core::Expected<ScannerConfig> Load(const QString& path);
    static core::Expected<ScannerConfig> FromBytes(const QByteArray& bytes);

    // The whole file through a temporary file and a rename. WriteFailed when
    // it cannot be written; Unsupported when a text has no form in the
    // file's encoding (nothing is written then).
    core::Result Save(const QString& path) const;
    // The bytes Save writes.
    core::Expected<QByteArray> Bytes() const;

    // The encoding the declaration names; empty without one.
    const QString& DeclaredEncoding() const { return declared_; }
    QString RootName() const;

    // The Scanner elements of the root's first Scanners element (a root
    // other than Setting has none).
    const std::vector<ScannerElement>& Scanners() const { return scanners_; }
    bool HasScanners() const { return hasScanners_; }
    // The option's text in the first Scanner element that has it.
    std::optional<QString> Option(ScannerOption option) const;
    // Every profile in file order.
    const std::vector<ScanProfileEntry>& Profiles() const { return profiles_; }
    // The profile the path Setting/`name` reaches; null when none.
    const ScanProfileEntry* FindProfile(const QString& name) const;

    // Sets the option in every Scanner element that has it.
    void SetOption(ScannerOption option, const QString& text);
    // Sets the listed values in every ImageProcess element of the profile,
    // in every element of each key; a key without an element stays absent.
    void SetProfileValues(const QString& name, const std::vector<ProfileValue>& values);
    // Adds an empty profile tree named `name` as the root's last child.
    // Fails when the name cannot address an element.
    core::Result AddProfile(const QString& name);
    // Removes the profile; false when there is none.
    bool RemoveProfile(const QString& name);

    // A name the profile path can address: an XML name without ':' (Chinese
    // letters are fine).
    static bool IsValidProfileName(const QString& name);
    // Whether `name` is free for a new profile (neither a profile nor
    // "Scanners"). A name that cannot address an element is a failure.
    core::Expected<bool> IsAvailableName(const QString& name) const;
    // The first "新预处理" + i (i = 1, 2, ...) that is available.
    QString NewProfileName() const;

private:
    struct Node {
        QString name;
        QString text; // its own character data, entities resolved
        int parent = -1;
        std::vector<int> children;
        qsizetype start = 0;        // '<' of the start tag
        qsizetype contentStart = 0; // after the start tag
        qsizetype contentEnd = 0;   // '<' of the end tag
        qsizetype end = 0;          // after the end tag
        bool empty = false;         // <name/>
    };
    struct Edit {
        qsizetype start, end;
        QString text;
    };

    ScannerConfig() = default;
    core::Result Parse();
    void Derive();
    int Child(int node, const QString& name) const;
    int ProfileNode(const QString& name) const;
    template <class Visit> void WalkProcess(int process, Visit visit) const;
    Edit ValueEdit(int node, const QString& value) const;
    void Apply(std::vector<Edit> edits);

    QString text_;
    QString declared_;
    bool chineseCodePage_ = false;
    bool byteOrderMark_ = false;
    std::vector<Node> nodes_; // in document order; the root first
    bool hasScanners_ = false;
    std::vector<ScannerElement> scanners_;
    std::vector<ScanProfileEntry> profiles_;
};

} // namespace ll::scanning
