#include "scanning/ScannerOptions.h"

#include "scanning/ScanSettingHelper.h"
#include "scanning/ScannerConfigFile.h"

#include <cmath>

namespace ll::scanning {

namespace {

bool ToNumber(const QString& text, double* value) {
    bool ok = false;
    *value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(*value);
}

} // namespace

const std::vector<PageSizeEntry>& PageSizes() {
    static const std::vector<PageSizeEntry> sizes{
        {QStringLiteral("A3 - 297 x 420"), QStringLiteral("0,0,11.69,16.54")},
        {QStringLiteral("A4 - 210 x 297"), QStringLiteral("0,0,8.27,11.69")},
        {QStringLiteral("A5 - 148 x 210"), QStringLiteral("0,0,5.83,8.27")},
        {QStringLiteral("A5 (Rotated) - 210 x 148"), QStringLiteral("0,0,8.27,5.83")},
        {QStringLiteral("A6 - 105 x 148"), QStringLiteral("0,0,4.14,5.83")},
        {QStringLiteral("A6 (Rotated) - 148 x 105"), QStringLiteral("0,0,5.83,4.14")},
        {QStringLiteral("B5 (ISO) - 176 x 250"), QStringLiteral("0,0,6.93,9.84")},
        {QStringLiteral("B5 (JIS) - 182 x 257"), QStringLiteral("0,0,7.17,10.12")},
        {QStringLiteral("B6 (ISO) - 125 x 176"), QStringLiteral("0,0,4.92,6.93")},
        {QStringLiteral("B6 (ISO) (Rotated) - 176 x 125"), QStringLiteral("0,0,6.93,4.92")},
        {QStringLiteral("B6 (JIS) - 128 x 182"), QStringLiteral("0,0,5.06,7.17")},
        {QStringLiteral("B6 (JIS) (Rotated) - 182 x 128"), QStringLiteral("0,0,7.17,5.06")},
        {QStringLiteral("Legal - 8.5 x 14 inch"), QStringLiteral("0,0,8.5,14")},
        {QStringLiteral("Letter - 8.5 x 11 inch"), QStringLiteral("0,0,8.5,11")},
        {QStringLiteral("自定义"), QString()},
    };
    return sizes;
}

std::optional<ScanAreaTexts> PageSizeArea(int position, const ScanAreaTexts& stored) {
    if (position < 0 || position >= int(PageSizes().size()))
        return std::nullopt;
    if (position == kCustomPageSize)
        return stored;
    const QStringList parts = PageSizes()[std::size_t(position)].frame.split(u',');
    return ScanAreaTexts{parts.value(0), parts.value(1), parts.value(2), parts.value(3)};
}

std::optional<ScanArea> ParseScanArea(const ScanAreaTexts& texts, QString* problem) {
    ScanArea area;
    if (!ToNumber(texts.left, &area.left) || !ToNumber(texts.top, &area.top) ||
        !ToNumber(texts.right, &area.right) || !ToNumber(texts.bottom, &area.bottom) ||
        area.left < 0 || area.top < 0) {
        if (problem)
            *problem = kScanAreaNotNumbersText;
        return std::nullopt;
    }
    // An area without width or height scans nothing a device can deliver.
    if (area.right <= area.left || area.bottom <= area.top) {
        if (problem)
            *problem = kScanAreaEmptyText;
        return std::nullopt;
    }
    return area;
}

ScannerDialogOptionsRead ReadScannerDialogOptions(const QDomDocument& document) {
    ScannerDialogOptionsRead read;
    ScannerDialogOptions& o = read.options;
    const QDomElement scanners =
        ScannerConfigFile::SelectSingle(document, QStringLiteral("Setting/Scanners"));
    for (QDomElement scanner = scanners.firstChildElement(QStringLiteral("Scanner"));
         !scanner.isNull(); scanner = scanner.nextSiblingElement(QStringLiteral("Scanner"))) {
        // The element's text, or nothing (named in the problems) when absent.
        auto text = [&](const char* name) -> std::optional<QString> {
            const QDomElement e = scanner.firstChildElement(QString::fromLatin1(name));
            if (e.isNull()) {
                read.problems << QStringLiteral("%1: element missing").arg(QLatin1String(name));
                return std::nullopt;
            }
            return e.text().trimmed();
        };
        auto flag = [&](const char* name, bool& field) {
            if (const auto t = text(name)) {
                QString error;
                if (const auto v = SettingText::LeadingInt16(*t, &error))
                    field = *v != 0;
                else
                    read.problems << QStringLiteral("%1: %2").arg(QLatin1String(name), error);
            }
        };
        auto whole =
            [&](const char* name, std::optional<int>& field) {
                if (const auto t = text(name)) {
                    QString error;
                    if (const auto v = SettingText::ToInt16(*t, &error))
                        field = *v;
                    else
                        read.problems
                            << QStringLiteral("%1: \"%2\" %3").arg(QLatin1String(name), *t, error);
                }
            };
        flag("ShowScanner", o.showScanner);
        whole("Pixel", o.pixel);
        if (const auto t = text("Resolution"))
            o.resolution = *t;
        flag("Duplex", o.duplex);
        flag("AutoFeed", o.autoFeed);
        if (const auto t = text("LMargin"))
            o.storedArea.left = *t;
        if (const auto t = text("TMargin"))
            o.storedArea.top = *t;
        if (const auto t = text("WMargin"))
            o.storedArea.right = *t;
        if (const auto t = text("HMargin"))
            o.storedArea.bottom = *t;
        whole("PageSize", o.pageSize);
    }
    return read;
}

void ApplyScannerDialogChoices(QDomDocument& document, const ScannerDialogChoices& c) {
    const QDomElement scanners =
        ScannerConfigFile::SelectSingle(document, QStringLiteral("Setting/Scanners"));
    for (QDomElement scanner = scanners.firstChildElement(QStringLiteral("Scanner"));
         !scanner.isNull(); scanner = scanner.nextSiblingElement(QStringLiteral("Scanner"))) {
        auto set = [&](const char* name, const QString& value) {
            QDomElement e = scanner.firstChildElement(QString::fromLatin1(name));
            if (!e.isNull())
                ScannerConfigFile::SetElementText(e, value);
        };
        auto bit = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
        set("ShowScanner", bit(c.showScanner));
        if (!c.deviceOptions)
            continue;
        set("Pixel", QString::number(c.pixel));
        if (!c.resolution.isEmpty())
            set("Resolution", c.resolution);
        set("Duplex", bit(c.duplex));
        set("AutoFeed", bit(c.autoFeed));
        set("PageSize", QString::number(c.pageSize));
        set("LMargin", c.area.left);
        set("TMargin", c.area.top);
        set("WMargin", c.area.right);
        set("HMargin", c.area.bottom);
    }
}

core::Result SaveScannerDialogChoices(const QString& path, const ScannerDialogChoices& choices,
                                      bool* writeFailed) {
    if (writeFailed)
        *writeFailed = false;
    // Read again rather than reusing what the dialog opened with: whatever
    // else the file holds now is written back unchanged.
    QDomDocument document;
    QString error;
    switch (ScannerConfigFile::Load(path, &document, &error)) {
    case ScannerConfigFile::LoadStatus::Missing:
    case ScannerConfigFile::LoadStatus::Corrupt:
        return core::Result::Fail({}, error);
    case ScannerConfigFile::LoadStatus::Loaded:
        break;
    }
    ApplyScannerDialogChoices(document, choices);
    if (!ScannerConfigFile::Save(path, document, &error)) {
        if (writeFailed)
            *writeFailed = true;
        return core::Result::Fail({}, error);
    }
    return core::Result::Ok();
}

} // namespace ll::scanning
