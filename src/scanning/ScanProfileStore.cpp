#include "scanning/ScanProfileStore.h"

#include "scanning/ScanSettingHelper.h"
#include "scanning/ScannerConfigFile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ll::scanning::ScanProfileStore {

namespace {

const QString kLoadFailed = QStringLiteral("加载扫描预设置项时，系统发生错误！请退出重新操作。");
const QString kSaveFailed = QStringLiteral("保存时发生错误，请退出窗体后，再重新操作!");
const QString kWriteFailed = QStringLiteral(
    "因为保存扫描预设置文件时发生错误，所以系统不能保存用户操作的结果。请联系系统开发商!");
const QString kDeleteFailed = QStringLiteral("删除扫描预设置项时，系统发生错误！请退出重新操作。");
const QString kBadName = QStringLiteral("扫描预设置项的名称没效，请修改。");
const QString kMissing = QStringLiteral("找不到扫描仪配置文件！");
const QString kCorrupt = QStringLiteral("扫描仪配置文件已损坏！");

// How one element of ImageProcess maps to a field. The key is the element's
// path below ImageProcess.
struct Binding {
    const char* key;
    bool* flag = nullptr;
    QString* text = nullptr;
    int* option = nullptr;
    int options = 0;          // option buttons behind `option`
    bool booleanText = false; // read as the scan settings read it ("True", "-1")
    bool rotate = false;
};

template <class Fields> std::vector<Binding> Bindings(Fields& f) {
    auto flag = [](const char* key, bool& field) { return Binding{key, &field}; };
    auto text = [](const char* key, QString& field) { return Binding{key, nullptr, &field}; };
    auto option = [](const char* key, int& field, int count) {
        return Binding{key, nullptr, nullptr, &field, count};
    };
    Binding rotate{"AutoRotate", nullptr, &f.AutoRotate};
    rotate.rotate = true;
    Binding rename = flag("AutoSplitDoc/BarcodeRename", f.BarcodeRename);
    rename.booleanText = true;
    Binding removeBarcode = flag("AutoSplitDoc/RemoveBarcodePage", f.RemoveBarcodePage);
    removeBarcode.booleanText = true;
    return {rotate,
            flag("AutoDeskew", f.AutoDeskew),
            flag("AutoClearBlack", f.AutoClearBlack),
            flag("AutoDespeckle", f.AutoDespeckle),
            flag("AutoCrop/Used", f.CropUsed),
            text("AutoCrop/Left", f.CropLeft),
            text("AutoCrop/Up", f.CropUp),
            text("AutoCrop/Right", f.CropRight),
            text("AutoCrop/Bottom", f.CropBottom),
            flag("AutoRemoveBlankPage", f.RemoveBlankPage),
            flag("AutoMergePage/Used", f.MergePageUsed),
            option("AutoMergePage/MergePage", f.MergePage, 2),
            flag("AutoSplitPage/Used", f.SplitPageUsed),
            text("AutoSplitPage/SplitNum", f.SplitNum),
            option("AutoSplitPage/Direction", f.SplitDirection, 2),
            flag("AutoSplitDoc/Used", f.SplitDocUsed),
            option("AutoSplitDoc/DocSplitType", f.DocSplitType, 3),
            text("AutoSplitDoc/PageNums", f.PageNums),
            rename,
            removeBarcode};
}

const Binding* Find(const std::vector<Binding>& bindings, const QString& key) {
    for (const Binding& b : bindings)
        if (key == QLatin1String(b.key))
            return &b;
    return nullptr;
}

bool IsGroup(const QString& tag) {
    return tag == QLatin1String("AutoCrop") || tag == QLatin1String("AutoMergePage") ||
           tag == QLatin1String("AutoSplitPage") || tag == QLatin1String("AutoSplitDoc");
}

// Calls `visit(element, key)` for every element of an ImageProcess element
// and of its groups, in document order, until it answers false.
template <class Visit> bool Walk(const QDomElement& process, Visit visit) {
    for (QDomElement e = process.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (!IsGroup(tag)) {
            if (!visit(e, tag))
                return false;
            continue;
        }
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            if (!visit(c, tag + u'/' + c.tagName()))
                return false;
    }
    return true;
}

QDomElement FindProfile(const QDomDocument& document, const QString& name) {
    if (name.isEmpty() || name.contains(u'/'))
        return {};
    return ScannerConfigFile::SelectSingle(document, QStringLiteral("Setting/") + name);
}

// What an option's element stores: the chosen index, the last option when
// none is chosen.
QString OptionText(int chosen, int options) {
    return QString::number(chosen >= 0 && chosen < options - 1 ? chosen : options - 1);
}

QString NumberText(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("0") : trimmed;
}

} // namespace

const QStringList& RotateChoices() {
    static const QStringList choices{
        QStringLiteral("不旋转"), QStringLiteral("向右旋转90度"), QStringLiteral("向左旋转90度"),
        QStringLiteral("向右旋转180度"), QStringLiteral("向左旋转180度")};
    return choices;
}

core::Result LoadScanProfile(const QDomDocument& document, const QString& name,
                             ScanProfileFields* fields) {
    const QDomElement profile = FindProfile(document, name);
    if (profile.isNull())
        return core::Result::Ok();
    const std::vector<Binding> bindings = Bindings(*fields);
    QString error;
    Walk(profile.firstChildElement(QStringLiteral("ImageProcess")),
         [&](const QDomElement& e, const QString& key) {
             const Binding* b = Find(bindings, key);
             if (!b)
                 return true;
             const QString text = e.text();
             if (b->rotate) {
                 *b->text = RotateChoices().contains(text) ? text : QString();
             } else if (b->text) {
                 *b->text = text;
             } else if (b->booleanText) {
                 const std::optional<bool> value = SettingText::ToBoolean(text, &error);
                 if (!value)
                     return false;
                 *b->flag = *value;
             } else {
                 const std::optional<std::int16_t> value = SettingText::LeadingInt16(text, &error);
                 if (!value)
                     return false;
                 if (b->flag) {
                     if (*value != 0 && *value != 1) {
                         error = QStringLiteral("无效的属性值");
                         return false;
                     }
                     *b->flag = *value == 1;
                 } else {
                     if (*value < 0 || *value >= b->options) {
                         error = QStringLiteral("控件数组元素不存在");
                         return false;
                     }
                     *b->option = *value;
                 }
             }
             return true;
         });
    if (!error.isEmpty())
        return core::Result::Fail(kLoadFailed, QStringLiteral("LoadScanProfile-Err:") + error,
                                  kCaption);
    return core::Result::Ok();
}

core::Result SaveScanProfile(QDomDocument& document, const QString& name,
                             const ScanProfileFields& fields) {
    QDomElement profile = FindProfile(document, name);
    if (profile.isNull()) {
        // Only under a Setting root would the profile be found again.
        if (document.documentElement().tagName() != QLatin1String("Setting"))
            return core::Result::Fail(
                kSaveFailed, QStringLiteral("NewScanProfile-Err:the root element is not Setting"),
                kCaption);
        profile = ScannerConfigFile::NewScanProfile(document, name);
        if (profile.isNull())
            return core::Result::Fail(
                kSaveFailed,
                QStringLiteral("NewScanProfile-Err:not a valid element name: \"%1\"").arg(name),
                kCaption);
    }
    ScanProfileFields values = fields;
    const std::vector<Binding> bindings = Bindings(values);
    for (QDomElement process = profile.firstChildElement(QStringLiteral("ImageProcess"));
         !process.isNull(); process = process.nextSiblingElement(QStringLiteral("ImageProcess"))) {
        Walk(process, [&](const QDomElement& e, const QString& key) {
            const Binding* b = Find(bindings, key);
            if (!b)
                return true;
            QString text;
            if (b->rotate)
                text = *b->text;
            else if (b->text)
                text = NumberText(*b->text);
            else if (b->flag)
                text = *b->flag ? QStringLiteral("1") : QStringLiteral("0");
            else
                text = OptionText(*b->option, b->options);
            ScannerConfigFile::SetElementText(e, text);
            return true;
        });
    }
    return core::Result::Ok();
}

core::Result StoreScanProfile(const QString& path, const QString& name,
                              const ScanProfileFields& fields, bool addMode) {
    QDomDocument document;
    QString error;
    switch (ScannerConfigFile::Load(path, &document, &error)) {
    case ScannerConfigFile::LoadStatus::Missing:
        return core::Result::Fail(kMissing, QStringLiteral("btnSave-Err:") + error, kCaption);
    case ScannerConfigFile::LoadStatus::Corrupt:
        return core::Result::Fail(kCorrupt, QStringLiteral("btnSave-Err:") + error, kCaption);
    case ScannerConfigFile::LoadStatus::Loaded:
        break;
    }
    if (addMode && !ScannerConfigFile::IsAvailableName(document, name, &error))
        return core::Result::Fail(
            kBadName,
            error.isEmpty() ? QString()
                            : QStringLiteral("frmScanProfile-IsAvailableName-Err:") + error,
            kCaption);
    if (core::Result saved = SaveScanProfile(document, name, fields); !saved)
        return saved;
    if (!ScannerConfigFile::Save(path, document, &error))
        return core::Result::Fail(kWriteFailed, QStringLiteral("btnSave-Err:") + error, kCaption);
    return core::Result::Ok();
}

core::Result DeleteScanProfile(const QString& path, const QString& name, bool* removed) {
    *removed = false;
    QDomDocument document;
    QString error;
    if (ScannerConfigFile::Load(path, &document, &error) != ScannerConfigFile::LoadStatus::Loaded)
        return core::Result::Fail(kDeleteFailed, QStringLiteral("mnuDelete_Click-Err:") + error,
                                  kCaption);
    // Nothing removed, nothing to write: the file stays exactly as it is.
    if (!ScannerConfigFile::RemoveScanProfile(document, name))
        return core::Result::Ok();
    if (!ScannerConfigFile::Save(path, document, &error))
        return core::Result::Fail(kDeleteFailed, QStringLiteral("mnuDelete_Click-Err:") + error,
                                  kCaption);
    *removed = true;
    return core::Result::Ok();
}

} // namespace ll::scanning::ScanProfileStore
