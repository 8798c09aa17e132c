#include "scanning/ScanSettingHelper.h"

#include "core/Log.h"
#include "scanning/ScannerConfigFile.h"

#include <QFile>
#include <QRegularExpression>
#include <cmath>

namespace ll::scanning {

namespace {

const QString kTypeMismatch = QStringLiteral("类型不匹配");
const QString kOverflow = QStringLiteral("溢出");

// The option elements in the order they are read (and the bit they own in
// the record of what was read).
const char* const kOptionNames[] = {"ShowScanner", "Pixel",   "Resolution", "Duplex",  "AutoFeed",
                                    "PageSize",    "LMargin", "TMargin",    "WMargin", "HMargin"};
constexpr int kIntegerOptions = 6;

std::optional<std::int16_t> RoundToInt16(double value, QString* error) {
    // Halves go to the even neighbour, as the stored files expect.
    const double rounded = std::nearbyint(value);
    if (!std::isfinite(value) || rounded < -32768 || rounded > 32767) {
        *error = kOverflow;
        return std::nullopt;
    }
    return std::int16_t(rounded);
}

std::optional<double> ParseNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString FormatSingle(float value) {
    return QString::number(double(value), 'g', 7);
}

QString Caption() {
    return core::AppTitle;
}

} // namespace

namespace SettingText {

std::optional<std::int16_t> ToInt16(const QString& text, QString* error) {
    const std::optional<double> value = ParseNumber(text);
    if (!value) {
        *error = kTypeMismatch;
        return std::nullopt;
    }
    return RoundToInt16(*value, error);
}

std::optional<float> ToSingle(const QString& text, QString* error) {
    const std::optional<double> value = ParseNumber(text);
    if (!value) {
        *error = kTypeMismatch;
        return std::nullopt;
    }
    if (std::abs(*value) > 3.402823e38) {
        *error = kOverflow;
        return std::nullopt;
    }
    return float(*value);
}

std::optional<bool> ToBoolean(const QString& text, QString* error) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    const std::optional<double> value = ParseNumber(t);
    if (!value) {
        *error = kTypeMismatch;
        return std::nullopt;
    }
    return *value != 0;
}

std::optional<std::int16_t> LeadingInt16(const QString& text, QString* error) {
    static const QRegularExpression leading(
        QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)"));
    const QRegularExpressionMatch match = leading.match(text);
    if (!match.hasMatch())
        return std::int16_t(0);
    return RoundToInt16(match.captured(0).trimmed().toDouble(), error);
}

} // namespace SettingText

ScanSettingHelper::ScanSettingHelper() {
    static_cast<void>(ReLoadScanSettings()); // kept in LoadResult()
}

QString ScanSettingHelper::GetScannerOption(const QDomDocument& document, const QString& name) {
    if (document.isNull()) {
        core::WriteLog(QStringLiteral("ScanSettingHelper-GetScannerOption-") +
                           QStringLiteral("没有配置文档"),
                       core::AppTitle);
        return {};
    }
    const QDomElement element = ScannerConfigFile::SelectSingle(
        document, QStringLiteral("Setting/Scanners/Scanner/") + name);
    return element.isNull() ? QString() : element.text().trimmed();
}

bool ScanSettingHelper::ReadScannerOptions(const QDomDocument& document) {
    readOptions_ = 0;
    std::int16_t* integers[kIntegerOptions] = {
        &current_.Scanner_ShowScanner, &current_.Scanner_Pixel,    &current_.Scanner_Resolution,
        &current_.Scanner_Duplex,      &current_.Scanner_AutoFeed, &current_.Scanner_PageSize};
    float* singles[] = {&current_.Scanner_LMargin, &current_.Scanner_TMargin,
                        &current_.Scanner_WMargin, &current_.Scanner_HMargin};
    for (int i = 0; i < int(std::size(kOptionNames)); ++i) {
        const QString text = GetScannerOption(document, QString::fromLatin1(kOptionNames[i]));
        QString error;
        bool ok = false;
        if (i < kIntegerOptions) {
            if (const auto value = SettingText::ToInt16(text, &error)) {
                *integers[i] = *value;
                ok = true;
            }
        } else if (const auto value = SettingText::ToSingle(text, &error)) {
            *singles[i - kIntegerOptions] = *value;
            ok = true;
        }
        if (!ok) {
            readStopped_ = error + QStringLiteral(": Setting/Scanners/Scanner/") +
                           QString::fromLatin1(kOptionNames[i]) + QStringLiteral(" = \"") + text +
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

namespace {

// Fills a profile record from its ImageProcess element; false (after
// logging) when a value could not be converted, the record then holds what
// came before it.
bool FillScanImageProcessSetting(const QDomElement& process, ScanImageProcessSetting& s) {
    QString error;
    // The element being read and its text, named in the log when it fails.
    QString where, value;
    auto flag = [](const QDomElement& e) { return e.text().trimmed() == QLatin1String("1"); };
    auto set16 = [&](std::optional<std::int16_t> value, std::int16_t& field) {
        if (!value)
            return false;
        field = *value;
        return true;
    };
    auto setBool = [&](std::optional<bool> value, bool& field) {
        if (!value)
            return false;
        field = *value;
        return true;
    };
    bool ok = true;
    for (QDomElement e = process.firstChildElement(); ok && !e.isNull();
         e = e.nextSiblingElement()) {
        const QString name = e.tagName();
        const QString text = e.text().trimmed();
        where = name;
        value = e.text();
        if (name == "AutoRotate") {
            s.ImageProcess_AutoRotate = e.text();
        } else if (name == "AutoDeskew") {
            s.ImageProcess_AutoDeskew = flag(e);
        } else if (name == "AutoClearBlack") {
            s.ImageProcess_AutoClearBlack = flag(e);
        } else if (name == "AutoClearBlack_BlackScale") {
            if (const auto v = SettingText::ToSingle(text, &error))
                s.ImageProcess_AutoClearBlack_BlackScale = *v;
            else
                ok = false;
        } else if (name == "AutoDespeckle") {
            s.ImageProcess_AutoDespeckle = flag(e);
        } else if (name == "AutoRemoveBlankPage") {
            s.ImageProcess_AutoRemoveBlankPage = flag(e);
        } else if (name == "AutoCrop") {
            for (QDomElement c = e.firstChildElement(); ok && !c.isNull();
                 c = c.nextSiblingElement()) {
                const QString n = c.tagName(), t = c.text().trimmed();
                where = name + u'/' + n;
                value = c.text();
                if (n == "Used")
                    s.ImageProcess_AutoCrop_Used = flag(c);
                else if (n == "Left")
                    ok = set16(SettingText::ToInt16(t, &error), s.ImageProcess_AutoCrop_Left);
                else if (n == "Up")
                    ok = set16(SettingText::ToInt16(t, &error), s.ImageProcess_AutoCrop_Up);
                else if (n == "Right")
                    ok = set16(SettingText::ToInt16(t, &error), s.ImageProcess_AutoCrop_Right);
                else if (n == "Bottom")
                    ok = set16(SettingText::ToInt16(t, &error), s.ImageProcess_AutoCrop_Bottom);
            }
        } else if (name == "AutoMergePage") {
            for (QDomElement c = e.firstChildElement(); ok && !c.isNull();
                 c = c.nextSiblingElement()) {
                where = name + u'/' + c.tagName();
                value = c.text();
                if (c.tagName() == "Used")
                    s.ImageProcess_AutoMergePage_Used = flag(c);
                else if (c.tagName() == "MergePage")
                    ok = set16(SettingText::LeadingInt16(c.text(), &error),
                               s.ImageProcess_AutoMergePage_Type);
            }
        } else if (name == "AutoSplitPage") {
            for (QDomElement c = e.firstChildElement(); ok && !c.isNull();
                 c = c.nextSiblingElement()) {
                const QString n = c.tagName();
                where = name + u'/' + n;
                value = c.text();
                if (n == "Used")
                    s.ImageProcess_AutoSplitPage_Used = flag(c);
                else if (n == "SplitNum")
                    ok = set16(SettingText::LeadingInt16(c.text(), &error),
                               s.ImageProcess_AutoSplitPage_Num);
                else if (n == "Direction")
                    ok = set16(SettingText::LeadingInt16(c.text(), &error),
                               s.ImageProcess_AutoSplitPage_Direction);
            }
        } else if (name == "AutoSplitDoc") {
            for (QDomElement c = e.firstChildElement(); ok && !c.isNull();
                 c = c.nextSiblingElement()) {
                const QString n = c.tagName();
                where = name + u'/' + n;
                value = c.text();
                if (n == "Used")
                    s.ImageProcess_AutoSplitDoc_Used = flag(c);
                else if (n == "DocSplitType")
                    ok = set16(SettingText::LeadingInt16(c.text(), &error),
                               s.ImageProcess_AutoSplitDoc_SplitType);
                else if (n == "PageNums")
                    ok = set16(SettingText::LeadingInt16(c.text(), &error),
                               s.ImageProcess_AutoSplitDoc_PageNums);
                else if (n == "BarcodeRename")
                    ok = setBool(SettingText::ToBoolean(c.text(), &error),
                                 s.ImageProcess_AutoSplitDoc_BarcodeRename);
                else if (n == "RemoveBarcodePage")
                    ok = setBool(SettingText::ToBoolean(c.text(), &error),
                                 s.ImageProcess_AutoSplitDoc_RemoveBarcodePage);
            }
        }
    }
    if (!ok)
        core::WriteLog(QStringLiteral("ScanSettingHelper-FillScanImageProcessSetting-") + error +
                           QStringLiteral(": ") + process.parentNode().toElement().tagName() +
                           QStringLiteral("/ImageProcess/") + where + QStringLiteral(" = \"") +
                           value + u'"',
                       core::AppTitle);
    return ok;
}

} // namespace

core::Result ScanSettingHelper::ReLoadScanSettings() {
    const QString path = ScannerConfigFile::Path();
    QDomDocument document;
    QString error;
    readStopped_.clear();
    switch (ScannerConfigFile::Load(path, &document, &error)) {
    case ScannerConfigFile::LoadStatus::Missing:
        readStopped_ = QStringLiteral("file not found: ") + path;
        loadResult_ = core::Result::Fail(QStringLiteral("找不到扫描仪配置文件！"), path, Caption());
        return loadResult_;
    case ScannerConfigFile::LoadStatus::Corrupt:
        readStopped_ = error;
        loadResult_ =
            core::Result::Fail(QStringLiteral("扫描仪配置文件已损坏！"), error, Caption());
        return loadResult_;
    case ScannerConfigFile::LoadStatus::Loaded:
        break;
    }
    loadResult_ = core::Result::Ok();
    if (!ReadScannerOptions(document))
        return loadResult_; // logged; what was read stays

    std::vector<ScanImageProcessSetting> profiles;
    for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("Scanners"))
            continue;
        ScanImageProcessSetting record;
        const QDomElement process = e.firstChildElement(QStringLiteral("ImageProcess"));
        if (!process.isNull())
            FillScanImageProcessSetting(process, record);
        record.ScannerName = e.tagName();
        profiles.push_back(std::move(record));
    }
    profiles_ = std::move(profiles);
    return loadResult_;
}

core::Result ScanSettingHelper::SaveScannerSetting() {
    const QString path = ScannerConfigFile::Path();
    auto fail = [](const QString& description, const QString& message = {}) {
        core::WriteLog(QStringLiteral("ScanSettingHelper-SaveScannerSetting-Err:") + description,
                       QStringLiteral("ScanSettingHelper"));
        return core::Result::Fail(message, description, message.isEmpty() ? QString() : Caption());
    };
    if (!QFile::exists(path))
        return core::Result::Fail({}, path + QStringLiteral(" does not exist"));
    QDomDocument document;
    QString error;
    if (ScannerConfigFile::Load(path, &document, &error) != ScannerConfigFile::LoadStatus::Loaded)
        return fail(error, QStringLiteral("扫描仪配置文件已损坏！"));
    const QDomElement scanners =
        ScannerConfigFile::SelectSingle(document, QStringLiteral("Setting/Scanners"));
    if (scanners.isNull())
        return core::Result::Fail({}, QStringLiteral("no Setting/Scanners element"));

    const QString values[] = {
        QString::number(current_.Scanner_ShowScanner), QString::number(current_.Scanner_Pixel),
        QString::number(current_.Scanner_Resolution),  QString::number(current_.Scanner_Duplex),
        QString::number(current_.Scanner_AutoFeed),    QString::number(current_.Scanner_PageSize),
        FormatSingle(current_.Scanner_LMargin),        FormatSingle(current_.Scanner_TMargin),
        FormatSingle(current_.Scanner_WMargin),        FormatSingle(current_.Scanner_HMargin)};
    for (QDomElement scanner = scanners.firstChildElement(QStringLiteral("Scanner"));
         !scanner.isNull(); scanner = scanner.nextSiblingElement(QStringLiteral("Scanner"))) {
        for (int i = 0; i < int(std::size(kOptionNames)); ++i) {
            if (!(readOptions_ & (1u << i)))
                continue;
            QDomElement option = scanner.firstChildElement(QString::fromLatin1(kOptionNames[i]));
            if (!option.isNull())
                ScannerConfigFile::SetElementText(option, values[i]);
        }
    }
    if (!ScannerConfigFile::Save(path, document, &error))
        return fail(error);
    return core::Result::Ok();
}

} // namespace ll::scanning
