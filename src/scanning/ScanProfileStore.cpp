/*
 * Moves scan profiles between the scanner configuration and the fields of the profile editor. One
 * table, built by Bindings, ties profile keys to fields and serves both directions: loading looks
 * up the stored values in it and parses them with Read, saving walks it and turns the fields into
 * text. LoadScanProfile and SaveScanProfile work on a configuration already in memory, while
 * StoreScanProfile and DeleteScanProfile load the file, change it and write it back. Failures are
 * returned with the operator's message and are not logged here.
 */
#include "scanning/ScanProfileStore.h"

#include "scanning/ScanSettingHelper.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ll::scanning::ScanProfileStore {

namespace {

const QString kLoadFailed = QStringLiteral("加载扫描预设置项时，系统发生错误！请退出重新操作。");
// Used when a profile cannot be added in memory; kWriteFailed is for the file write after it.
const QString kSaveFailed = QStringLiteral("保存时发生错误，请退出窗体后，再重新操作!");
const QString kWriteFailed = QStringLiteral(
    "因为保存扫描预设置文件时发生错误，所以系统不能保存用户操作的结果。请联系系统开发商!");
const QString kDeleteFailed = QStringLiteral("删除扫描预设置项时，系统发生错误！请退出重新操作。");
const QString kBadName = QStringLiteral("扫描预设置项的名称没效，请修改。");
const QString kMissing = QStringLiteral("找不到扫描仪配置文件！");
const QString kCorrupt = QStringLiteral("扫描仪配置文件已损坏！");

// How one value of a profile maps to a field of the editor.
struct Binding {
    ProfileKey key;
    // Exactly one of the three pointers is set, and Read and SaveScanProfile tell the kind of
    // value by it. They point into the object given to Bindings, so a binding must not outlive
    // that object.
    bool* flag = nullptr;
    QString* text = nullptr;
    int* option = nullptr;
    int options = 0;          // option buttons behind `option`
    bool booleanText = false; // read as the scan settings read it ("True", "-1")
    // Set together with `text`, so it has to be tested before `text`.
    bool rotate = false;
};

// The pointers are not const, so the fields passed in must be modifiable. An editor field missing
// from this list is neither loaded nor saved.
template <class Fields> std::vector<Binding> Bindings(Fields& f) {
    using K = ProfileKey;
    auto flag = [](K key, bool& field) { return Binding{key, &field}; };
    auto text = [](K key, QString& field) { return Binding{key, nullptr, &field}; };
    auto option = [](K key, int& field, int count) {
        return Binding{key, nullptr, nullptr, &field, count};
    };
    Binding rotate{K::AutoRotate, nullptr, &f.AutoRotate};
    rotate.rotate = true;
    Binding rename = flag(K::BarcodeRename, f.BarcodeRename);
    rename.booleanText = true;
    Binding removeBarcode = flag(K::RemoveBarcodePage, f.RemoveBarcodePage);
    removeBarcode.booleanText = true;
    return {rotate,
            flag(K::AutoDeskew, f.AutoDeskew),
            flag(K::AutoClearBlack, f.AutoClearBlack),
            flag(K::AutoDespeckle, f.AutoDespeckle),
            flag(K::CropUsed, f.CropUsed),
            text(K::CropLeft, f.CropLeft),
            text(K::CropUp, f.CropUp),
            text(K::CropRight, f.CropRight),
            text(K::CropBottom, f.CropBottom),
            flag(K::RemoveBlankPage, f.RemoveBlankPage),
            flag(K::MergePageUsed, f.MergePageUsed),
            option(K::MergePage, f.MergePage, 2),
            flag(K::SplitPageUsed, f.SplitPageUsed),
            text(K::SplitNum, f.SplitNum),
            option(K::SplitDirection, f.SplitDirection, 2),
            flag(K::SplitDocUsed, f.SplitDocUsed),
            option(K::DocSplitType, f.DocSplitType, 3),
            text(K::PageNums, f.PageNums),
            rename,
            removeBarcode};
}

// Null means a key the editor does not edit; loading skips such a value.
const Binding* Find(const std::vector<Binding>& bindings, ProfileKey key) {
    for (const Binding& b : bindings)
        if (b.key == key)
            return &b;
    return nullptr;
}

// Reads one value into its field; the description of what is wrong with
// it otherwise.
std::optional<QString> Read(const Binding& b, const QString& text) {
    // A rotation that is not among the choices becomes empty and is no error, unlike a bad flag or
    // option below.
    if (b.rotate) {
        *b.text = RotateChoices().contains(text) ? text : QString();
    } else if (b.text) {
        *b.text = text;
    } else if (b.booleanText) {
        const core::Expected<bool> value = SettingText::ToBoolean(text);
        if (!value)
            return value.detail();
        *b.flag = *value;
    } else {
        const core::Expected<std::int16_t> value = SettingText::LeadingInt16(text);
        if (!value)
            return value.detail();
        if (b.flag) {
            if (*value != 0 && *value != 1)
                return QStringLiteral("无效的属性值");
            *b.flag = *value == 1;
        } else {
            // With 2 options, 0 and 1 pass while -1 and 2 fail, so "none chosen" cannot be loaded
            // from a file.
            if (*value < 0 || *value >= b.options)
                return QStringLiteral("控件数组元素不存在");
            *b.option = *value;
        }
    }
    return std::nullopt;
}

// What an option's element stores: the chosen index, the last option when
// none is chosen.
QString OptionText(int chosen, int options) {
    // With 3 options, 0 and 1 are stored as they are, and 2, -1 and 7 all give "2". The result is
    // therefore an index Read accepts, but a choice left at -1 comes back as the last option.
    return QString::number(chosen >= 0 && chosen < options - 1 ? chosen : options - 1);
}

// Only blanks are dealt with: " 12 " becomes "12" and "" becomes "0", while text that is no number
// passes through unchecked.
QString NumberText(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("0") : trimmed;
}

} // namespace

// These texts are themselves the stored values, so changing one makes profiles saved with the old
// text load without a rotation.
const QStringList& RotateChoices() {
    static const QStringList choices{
        QStringLiteral("不旋转"), QStringLiteral("向右旋转90度"), QStringLiteral("向左旋转90度"),
        QStringLiteral("向右旋转180度"), QStringLiteral("向左旋转180度")};
    return choices;
}

core::Result LoadScanProfile(const ScannerConfig& config, const QString& name,
                             ScanProfileFields* fields) {
    const ScanProfileEntry* profile = config.FindProfile(name);
    if (!profile)
        return core::Result::Ok();
    // The bindings point into the caller's object, so Read fills it directly and a key the profile
    // lacks leaves its field unchanged.
    const std::vector<Binding> bindings = Bindings(*fields);
    // If a key occurs twice, the later value wins.
    for (const ProfileValue& value : profile->values)
        if (const Binding* b = Find(bindings, value.key))
            if (const std::optional<QString> error = Read(*b, value.text))
                return core::Result::Fail(
                    kLoadFailed, QStringLiteral("LoadScanProfile-Err:") + *error, kCaption);
    return core::Result::Ok();
}

// Changes only the configuration in memory; the caller has to save it to the file.
core::Result SaveScanProfile(ScannerConfig& config, const QString& name,
                             const ScanProfileFields& fields) {
    if (!config.FindProfile(name)) {
        // Only under a Setting root would the profile be found again.
        if (config.RootName() != QLatin1String("Setting"))
            return core::Result::Fail(
                kSaveFailed, QStringLiteral("NewScanProfile-Err:the root element is not Setting"),
                kCaption);
        if (core::Result added = config.AddProfile(name); !added)
            return core::Result::Fail(
                kSaveFailed, QStringLiteral("NewScanProfile-Err:") + added.detail(), kCaption);
    }
    // Bindings needs modifiable fields, so it gets a copy and the caller's object stays const.
    ScanProfileFields values = fields;
    std::vector<ProfileValue> texts;
    for (const Binding& b : Bindings(values)) {
        QString text;
        // Kept apart from the number texts, so that an empty rotation stays empty and does not
        // become "0".
        if (b.rotate)
            text = *b.text;
        else if (b.text)
            text = NumberText(*b.text);
        else if (b.flag)
            text = *b.flag ? QStringLiteral("1") : QStringLiteral("0");
        else
            text = OptionText(*b.option, b.options);
        texts.push_back({b.key, text});
    }
    config.SetProfileValues(name, texts);
    return core::Result::Ok();
}

// The file is written only as the last step, so a failure before that leaves it untouched. Without
// add mode a missing profile is not refused: SaveScanProfile creates it.
core::Result StoreScanProfile(const QString& path, const QString& name,
                              const ScanProfileFields& fields, bool addMode) {
    core::Expected<ScannerConfig> config = ScannerConfig::Load(path);
    if (!config)
        return core::Result::Fail(config.kind() == core::FailKind::NotFound ? kMissing : kCorrupt,
                                  QStringLiteral("btnSave-Err:") + config.detail(), kCaption);
    if (addMode) {
        const core::Expected<bool> available = config->IsAvailableName(name);
        // A check that itself failed counts as a name not available; only then is there a detail
        // to log.
        if (!available.value_or(false))
            return core::Result::Fail(kBadName,
                                      available
                                          ? QString()
                                          : QStringLiteral("frmScanProfile-IsAvailableName-Err:") +
                                                available.detail(),
                                      kCaption);
    }
    // Passed on unchanged, since it already carries its message and caption.
    if (core::Result saved = SaveScanProfile(*config, name, fields); !saved)
        return saved;
    if (core::Result written = config->Save(path); !written)
        return core::Result::Fail(kWriteFailed, QStringLiteral("btnSave-Err:") + written.detail(),
                                  kCaption);
    return core::Result::Ok();
}

core::Expected<bool> DeleteScanProfile(const QString& path, const QString& name) {
    core::Expected<ScannerConfig> config = ScannerConfig::Load(path);
    // Load and write failures share one operator message; the kind and the detail tell them apart.
    if (!config)
        return core::Failure{config.kind(), kDeleteFailed,
                             QStringLiteral("mnuDelete_Click-Err:") + config.detail(), kCaption};
    // Nothing removed, nothing to write: the file stays exactly as it is.
    if (!config->RemoveProfile(name))
        return false;
    if (core::Result written = config->Save(path); !written)
        return core::Failure{written.kind(), kDeleteFailed,
                             QStringLiteral("mnuDelete_Click-Err:") + written.detail(), kCaption};
    return true;
}

} // namespace ll::scanning::ScanProfileStore
