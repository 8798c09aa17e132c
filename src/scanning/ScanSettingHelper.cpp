/*
 * Turns the text values of the scanner configuration file into typed records and writes the
 * scanner options back. The constructor runs ReLoadScanSettings, which loads the file, reads the
 * options one by one into current_, then fills a record for each profile through a table that
 * pairs every listed key with a field and a conversion. The SettingText functions do the
 * conversions for both and report a mismatch or overflow as a failure value. SaveScannerSetting
 * depends on the load before it: the bits in readOptions_ tell it which options were really read,
 * and it writes back no others.
 */
#include "scanning/ScanSettingHelper.h"

#include "core/Log.h"

#include <QRegularExpression>
#include <cmath>

namespace ll::scanning {

namespace {

const QString kTypeMismatch = QStringLiteral("类型不匹配");
const QString kOverflow = QStringLiteral("溢出");
// Also the offset between the two target arrays in ReadScannerOptions: option 6 is the first
// single, at index 0 of its array.
constexpr int kIntegerOptions = 6; // the options before LMargin are whole numbers

core::Failure Mismatch() {
    return core::Fail(core::FailKind::Corrupt, kTypeMismatch);
}

core::Expected<std::int16_t> RoundToInt16(double value) {
    // Halves go to the even neighbour, as the stored files expect.
    const double rounded = std::nearbyint(value);
    // The range is tested after rounding, so 32767.4 passes as 32767 while 32767.5 rounds to 32768
    // and is refused. It must come before the cast, because converting a double that doesn't fit
    // the integer type is undefined.
    if (!std::isfinite(value) || rounded < -32768 || rounded > 32767)
        return core::Fail(core::FailKind::OutOfRange, kOverflow);
    return std::int16_t(rounded);
}

std::optional<double> ParseNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Seven significant digits hide the noise of widening a float to double: 0.1f is written as "0.1",
// not as 0.10000000149.
QString FormatSingle(float value) {
    return QString::number(double(value), 'g', 7);
}

QString Caption() {
    return core::AppTitle;
}

// How a profile value is read into its record field.
struct ProfileField {
    enum Kind {
        Text,    // as stored
        Flag,    // "1" is on, anything else off
        Whole,   // the whole text as a number, rounded
        Leading, // the leading number, empty 0
        Single,  // the whole text as a number
        Boolean, // "True"/"False" or a number
    };
    ProfileKey key;
    Kind kind;
    // Just one of these four pointers is set per entry, and it has to suit the kind: Text uses
    // text, Flag and Boolean use flag, Whole and Leading use number, Single uses single. Store
    // dereferences the one its kind calls for without a null test, so a mismatched entry would be
    // undefined behaviour.
    QString ScanImageProcessSetting::*text = nullptr;
    bool ScanImageProcessSetting::*flag = nullptr;
    std::int16_t ScanImageProcessSetting::*number = nullptr;
    float ScanImageProcessSetting::*single = nullptr;
};

// The table is built on the first call and shared afterwards. The entries are filled by position,
// so the order of the members in ProfileField matters to the lambdas and to the one entry written
// out in full.
const std::vector<ProfileField>& ProfileFields() {
    using S = ScanImageProcessSetting;
    using K = ProfileKey;
    using F = ProfileField;
    auto text = [](K key, QString S::*field) { return F{key, F::Text, field}; };
    auto flag = [](K key, F::Kind kind, bool S::*field) { return F{key, kind, nullptr, field}; };
    auto number = [](K key, F::Kind kind, std::int16_t S::*field) {
        return F{key, kind, nullptr, nullptr, field};
    };
    static const std::vector<ProfileField> fields{
        text(K::AutoRotate, &S::ImageProcess_AutoRotate),
        flag(K::AutoDeskew, F::Flag, &S::ImageProcess_AutoDeskew),
        flag(K::AutoClearBlack, F::Flag, &S::ImageProcess_AutoClearBlack),
        F{K::AutoClearBlack_BlackScale, F::Single, nullptr, nullptr, nullptr,
          &S::ImageProcess_AutoClearBlack_BlackScale},
        flag(K::AutoDespeckle, F::Flag, &S::ImageProcess_AutoDespeckle),
        flag(K::RemoveBlankPage, F::Flag, &S::ImageProcess_AutoRemoveBlankPage),
        flag(K::CropUsed, F::Flag, &S::ImageProcess_AutoCrop_Used),
        number(K::CropLeft, F::Whole, &S::ImageProcess_AutoCrop_Left),
        number(K::CropUp, F::Whole, &S::ImageProcess_AutoCrop_Up),
        number(K::CropRight, F::Whole, &S::ImageProcess_AutoCrop_Right),
        number(K::CropBottom, F::Whole, &S::ImageProcess_AutoCrop_Bottom),
        flag(K::MergePageUsed, F::Flag, &S::ImageProcess_AutoMergePage_Used),
        number(K::MergePage, F::Leading, &S::ImageProcess_AutoMergePage_Type),
        flag(K::SplitPageUsed, F::Flag, &S::ImageProcess_AutoSplitPage_Used),
        number(K::SplitNum, F::Leading, &S::ImageProcess_AutoSplitPage_Num),
        number(K::SplitDirection, F::Leading, &S::ImageProcess_AutoSplitPage_Direction),
        flag(K::SplitDocUsed, F::Flag, &S::ImageProcess_AutoSplitDoc_Used),
        number(K::DocSplitType, F::Leading, &S::ImageProcess_AutoSplitDoc_SplitType),
        number(K::PageNums, F::Leading, &S::ImageProcess_AutoSplitDoc_PageNums),
        flag(K::BarcodeRename, F::Boolean, &S::ImageProcess_AutoSplitDoc_BarcodeRename),
        flag(K::RemoveBarcodePage, F::Boolean, &S::ImageProcess_AutoSplitDoc_RemoveBarcodePage),
    };
    return fields;
}

// Puts one value into its field; the conversion's failure otherwise.
core::Result Store(const ProfileField& f, const QString& text, ScanImageProcessSetting& s) {
    // Assigns only when the conversion succeeded; after a failure the field keeps the value it
    // had.
    auto set = [](const auto& value, auto& field) -> core::Result {
        if (!value)
            return value.failure();
        field = *value;
        return core::Result::Ok();
    };
    switch (f.kind) {
    case ProfileField::Text:
        s.*f.text = text;
        return core::Result::Ok();
    case ProfileField::Flag:
        // Cannot fail: anything but "1", including "True" or an empty text, means off. The Boolean
        // kind is the one that understands words and refuses other text.
        s.*f.flag = text.trimmed() == QLatin1String("1");
        return core::Result::Ok();
    case ProfileField::Whole:
        // An empty value is a mismatch here, whereas the Leading kind below reads it as 0.
        return set(SettingText::ToInt16(text.trimmed()), s.*f.number);
    case ProfileField::Leading:
        return set(SettingText::LeadingInt16(text), s.*f.number);
    case ProfileField::Single:
        return set(SettingText::ToSingle(text.trimmed()), s.*f.single);
    case ProfileField::Boolean:
        return set(SettingText::ToBoolean(text), s.*f.flag);
    }
    return core::Result::Ok();
}

} // namespace

namespace SettingText {

core::Expected<std::int16_t> ToInt16(const QString& text) {
    const std::optional<double> value = ParseNumber(text);
    if (!value)
        return Mismatch();
    return RoundToInt16(*value);
}

core::Expected<float> ToSingle(const QString& text) {
    const std::optional<double> value = ParseNumber(text);
    if (!value)
        return Mismatch();
    // Checked before narrowing, since converting a double beyond the range of float is undefined.
    if (std::abs(*value) > 3.402823e38)
        return core::Fail(core::FailKind::OutOfRange, kOverflow);
    return float(*value);
}

// Tries the two words first, in any letter case, then a number, where everything but zero is true:
// "-1" and "0.5" give true, "0" gives false. Empty text is a mismatch.
core::Expected<bool> ToBoolean(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    const std::optional<double> value = ParseNumber(t);
    if (!value)
        return Mismatch();
    return *value != 0;
}

// Takes the number at the start and ignores what follows: "12 pages" gives 12, "3.5x" gives 4
// after rounding to even, and "abc" or an empty text gives 0. It can still fail, as "40000"
// exceeds the 16-bit range.
core::Expected<std::int16_t> LeadingInt16(const QString& text) {
    static const QRegularExpression leading(
        QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)"));
    const QRegularExpressionMatch match = leading.match(text);
    if (!match.hasMatch())
        return std::int16_t(0);
    return RoundToInt16(match.captured(0).trimmed().toDouble());
}

} // namespace SettingText

// Stops at the first value that cannot be converted, leaving the values before it in the record
// and the rest at what they were. A key without a table entry is skipped, and if a key occurs
// twice the later value wins. The failure keeps its kind and gains the profile, key path and text.
core::Result FillScanImageProcessSetting(const ScanProfileEntry& profile,
                                         ScanImageProcessSetting& record) {
    for (const ProfileValue& value : profile.values) {
        for (const ProfileField& field : ProfileFields()) {
            if (field.key != value.key)
                continue;
            if (core::Result stored = Store(field, value.text, record); !stored)
                return core::Fail(stored.kind(),
                                  stored.detail() + QStringLiteral(": ") + profile.name +
                                      QStringLiteral("/ImageProcess/") + ProfileKeyPath(value.key) +
                                      QStringLiteral(" = \"") + value.text + u'"');
        }
    }
    return core::Result::Ok();
}

ScanSettingHelper::ScanSettingHelper() {
    static_cast<void>(ReLoadScanSettings()); // kept in LoadResult()
}

// Reads in the order of ScannerOption, which both pointer arrays must follow, and gives up at the
// first bad option. If the option at index 3 is bad, readOptions_ ends as 7 (bits 0 to 2), and
// current_ keeps its earlier values from index 3 on.
bool ScanSettingHelper::ReadScannerOptions(const ScannerConfig& config) {
    readOptions_ = 0;
    std::int16_t* integers[kIntegerOptions] = {
        &current_.Scanner_ShowScanner, &current_.Scanner_Pixel,    &current_.Scanner_Resolution,
        &current_.Scanner_Duplex,      &current_.Scanner_AutoFeed, &current_.Scanner_PageSize};
    float* singles[] = {&current_.Scanner_LMargin, &current_.Scanner_TMargin,
                        &current_.Scanner_WMargin, &current_.Scanner_HMargin};
    for (int i = 0; i < kScannerOptionCount; ++i) {
        // An option without a value becomes empty text, which both conversions refuse, so a
        // missing option ends the reading just as a malformed one does.
        const QString text = config.Option(ScannerOption(i)).value_or(QString()).trimmed();
        core::Result read;
        if (i < kIntegerOptions) {
            const core::Expected<std::int16_t> value = SettingText::ToInt16(text);
            if (value)
                *integers[i] = *value;
            else
                read = value.failure();
        } else {
            const core::Expected<float> value = SettingText::ToSingle(text);
            if (value)
                *singles[i - kIntegerOptions] = *value;
            else
                read = value.failure();
        }
        if (!read) {
            readStopped_ = read.detail() + QStringLiteral(": Setting/Scanners/Scanner/") +
                           ScannerOptionName(ScannerOption(i)) + QStringLiteral(" = \"") + text +
                           u'"';
            core::WriteLog(QStringLiteral("ScanSettingHelper-GetScanImageProcessSettingNames-") +
                               readStopped_,
                           core::AppTitle);
            return false;
        }
        readOptions_ |= 1u << i;
    }
    return true;
}

// When the file cannot be loaded, the options, their bits and the profiles of the previous load
// stay in place; only the result and readStopped_ change.
core::Result ScanSettingHelper::ReLoadScanSettings() {
    const QString path = ScannerConfig::Path();
    readStopped_.clear();
    const core::Expected<ScannerConfig> config = ScannerConfig::Load(path);
    if (!config) {
        readStopped_ = config.detail();
        loadResult_ =
            config.kind() == core::FailKind::NotFound
                ? core::Result::Fail(QStringLiteral("找不到扫描仪配置文件！"), path, Caption())
                : core::Result::Fail(QStringLiteral("扫描仪配置文件已损坏！"), config.detail(),
                                     Caption());
        return loadResult_;
    }
    loadResult_ = core::Result::Ok();
    // The result is still Ok in this case; readStopped_ holds the reason, and profiles_ is not
    // replaced.
    if (!ReadScannerOptions(*config))
        return loadResult_; // logged; what was read stays

    std::vector<ScanImageProcessSetting> profiles;
    for (const ScanProfileEntry& profile : config->Profiles()) {
        ScanImageProcessSetting record;
        // A profile with a bad value is logged but still listed, holding what was read before that
        // value. Its name is set after filling, so it is there either way.
        if (core::Result filled = FillScanImageProcessSetting(profile, record); !filled)
            core::WriteLog(QStringLiteral("ScanSettingHelper-FillScanImageProcessSetting-") +
                               filled.detail(),
                           core::AppTitle);
        record.ScannerName = profile.name;
        profiles.push_back(std::move(record));
    }
    profiles_ = std::move(profiles);
    return loadResult_;
}

// Loads the file anew and changes the options in that copy, so the rest of what is saved comes
// from the file as it is now, not from the last reload.
core::Result ScanSettingHelper::SaveScannerSetting() {
    const QString path = ScannerConfig::Path();
    // Logs the description and returns it as the detail; without a message for the operator the
    // caption stays empty too. The missing file and the missing Scanners element below return
    // directly and are not logged.
    auto fail = [](const QString& description, const QString& message = {}) {
        core::WriteLog(QStringLiteral("ScanSettingHelper-SaveScannerSetting-Err:") + description,
                       QStringLiteral("ScanSettingHelper"));
        return core::Result::Fail(message, description, message.isEmpty() ? QString() : Caption());
    };
    core::Expected<ScannerConfig> config = ScannerConfig::Load(path);
    if (!config && config.kind() == core::FailKind::NotFound)
        return core::Result::Fail({}, path + QStringLiteral(" does not exist"));
    if (!config)
        return fail(config.detail(), QStringLiteral("扫描仪配置文件已损坏！"));
    if (!config->HasScanners())
        return core::Result::Fail({}, QStringLiteral("no Setting/Scanners element"));

    // Indexed by ScannerOption, so the order must match the arrays in ReadScannerOptions.
    const QString values[] = {
        QString::number(current_.Scanner_ShowScanner), QString::number(current_.Scanner_Pixel),
        QString::number(current_.Scanner_Resolution),  QString::number(current_.Scanner_Duplex),
        QString::number(current_.Scanner_AutoFeed),    QString::number(current_.Scanner_PageSize),
        FormatSingle(current_.Scanner_LMargin),        FormatSingle(current_.Scanner_TMargin),
        FormatSingle(current_.Scanner_WMargin),        FormatSingle(current_.Scanner_HMargin)};
    // An option that was not read keeps its text in the file instead of being overwritten by a
    // value that never came from there. With readOptions_ at 7 only the first three are written,
    // even if others were changed in current_.
    for (int i = 0; i < kScannerOptionCount; ++i)
        if (readOptions_ & (1u << i))
            config->SetOption(ScannerOption(i), values[i]);
    if (core::Result saved = config->Save(path); !saved)
        return fail(saved.detail());
    return core::Result::Ok();
}

} // namespace ll::scanning
