/*
 * Carries the scanner options between the settings dialog and the Scanner elements of the
 * configuration. ReadScannerDialogOptions turns the stored texts into typed options and collects
 * what it could not read, PageSizeArea supplies texts for the area boxes, and ParseScanArea checks
 * what the operator typed. ApplyScannerDialogChoices edits a ScannerConfig in memory, and
 * SaveScannerDialogChoices puts a fresh load and a save around it. Neither of these two parses the
 * area, so a caller that needs it checked must run ParseScanArea first.
 */
#include "scanning/ScannerOptions.h"

#include "scanning/ScanSettingHelper.h"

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
    // Guards the index below and also covers -1, the value for no selection.
    if (position < 0 || position >= int(PageSizes().size()))
        return std::nullopt;
    if (position == kCustomPageSize)
        return stored;
    // Position 1 gives left "0", top "0", right "8.27" and bottom "11.69".
    const QStringList parts = PageSizes()[std::size_t(position)].frame.split(u',');
    return ScanAreaTexts{parts.value(0), parts.value(1), parts.value(2), parts.value(3)};
}

core::Expected<ScanArea> ParseScanArea(const ScanAreaTexts& texts) {
    const QString given =
        QStringList{texts.left, texts.top, texts.right, texts.bottom}.join(QLatin1Char(','));
    ScanArea area;
    // Negative left or top edges get the same failure as text that is no number. Right and bottom
    // need no sign test, because the next check puts them beyond edges that are at least 0.
    if (!ToNumber(texts.left, &area.left) || !ToNumber(texts.top, &area.top) ||
        !ToNumber(texts.right, &area.right) || !ToNumber(texts.bottom, &area.bottom) ||
        area.left < 0 || area.top < 0)
        return core::Failure{
            core::FailKind::BadArgument, kScanAreaNotNumbersText, "scan area " + given, {}};
    // An area without width or height scans nothing a device can deliver.
    if (area.right <= area.left || area.bottom <= area.top)
        return core::Failure{
            core::FailKind::OutOfRange, kScanAreaEmptyText, "empty scan area " + given, {}};
    return area;
}

ScannerDialogOptionsRead ReadScannerDialogOptions(const ScannerConfig& config) {
    ScannerDialogOptionsRead read;
    ScannerDialogOptions& o = read.options;
    // A later element overrides only the options it can supply. If the first has Pixel 2 and the
    // second has no Pixel, 2 stays and the gap is listed in the problems.
    for (const ScannerElement& scanner : config.Scanners()) {
        // The element's text, or nothing (named in the problems) when absent.
        auto text = [&](ScannerOption option) -> std::optional<QString> {
            if (!scanner[option]) {
                read.problems << ScannerOptionName(option) + QStringLiteral(": element missing");
                return std::nullopt;
            }
            return scanner[option]->trimmed();
        };
        auto flag = [&](ScannerOption option, bool& field) {
            if (const auto t = text(option)) {
                // v stays in scope in the else branch, which is how the failure's detail reaches
                // the problem line. The field is assigned only on success.
                if (const auto v = SettingText::LeadingInt16(*t))
                    field = *v != 0;
                else
                    read.problems << ScannerOptionName(option) + QStringLiteral(": ") + v.detail();
            }
        };
        // The number is not checked against any list here: a stored PageSize of 99 is passed on as
        // 99, and PageSizeArea then returns nothing for it.
        auto whole = [&](ScannerOption option, std::optional<int>& field) {
            if (const auto t = text(option)) {
                if (const auto v = SettingText::ToInt16(*t))
                    field = *v;
                else
                    read.problems << QStringLiteral("%1: \"%2\" %3")
                                         .arg(ScannerOptionName(option), *t, v.detail());
            }
        };
        flag(ScannerOption::ShowScanner, o.showScanner);
        whole(ScannerOption::Pixel, o.pixel);
        if (const auto t = text(ScannerOption::Resolution))
            o.resolution = *t;
        flag(ScannerOption::Duplex, o.duplex);
        flag(ScannerOption::AutoFeed, o.autoFeed);
        if (const auto t = text(ScannerOption::LMargin))
            o.storedArea.left = *t;
        if (const auto t = text(ScannerOption::TMargin))
            o.storedArea.top = *t;
        // WMargin and HMargin hold the right and bottom edges, not a width and a height;
        // ApplyScannerDialogChoices writes them the same way.
        if (const auto t = text(ScannerOption::WMargin))
            o.storedArea.right = *t;
        if (const auto t = text(ScannerOption::HMargin))
            o.storedArea.bottom = *t;
        whole(ScannerOption::PageSize, o.pageSize);
    }
    return read;
}

void ApplyScannerDialogChoices(ScannerConfig& config, const ScannerDialogChoices& c) {
    auto bit = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    config.SetOption(ScannerOption::ShowScanner, bit(c.showScanner));
    // ShowScanner does not depend on the device, so it is set before this return.
    if (!c.deviceOptions)
        return;
    config.SetOption(ScannerOption::Pixel, QString::number(c.pixel));
    // An empty text would wipe the stored resolution. Pixel and PageSize have no such test and are
    // written as "-1" when nothing is selected.
    if (!c.resolution.isEmpty())
        config.SetOption(ScannerOption::Resolution, c.resolution);
    config.SetOption(ScannerOption::Duplex, bit(c.duplex));
    config.SetOption(ScannerOption::AutoFeed, bit(c.autoFeed));
    config.SetOption(ScannerOption::PageSize, QString::number(c.pageSize));
    config.SetOption(ScannerOption::LMargin, c.area.left);
    config.SetOption(ScannerOption::TMargin, c.area.top);
    config.SetOption(ScannerOption::WMargin, c.area.right);
    config.SetOption(ScannerOption::HMargin, c.area.bottom);
}

core::Result SaveScannerDialogChoices(const QString& path, const ScannerDialogChoices& choices) {
    // Read again rather than reusing what the dialog opened with: whatever
    // else the file holds now is written back unchanged.
    core::Expected<ScannerConfig> config = ScannerConfig::Load(path);
    // Must come before *config is used, as a failed load holds no configuration. A missing file
    // ends here too, so this function does not create one.
    if (!config)
        return config.failure();
    ApplyScannerDialogChoices(*config, choices);
    // Besides WriteFailed this can return Unsupported, when a text has no form in the file's own
    // encoding.
    return config->Save(path);
}

} // namespace ll::scanning
