/*
 * Draws pages of a document file on a printer, one after the other, within a single print job.
 * PrintImages first reads the page count and has ParsePrintPages turn the typed list into numbers,
 * so a bad file or list fails before the painter opens the job. For each page it then reads the
 * image, asks PrintArea for the place in twips, converts that to device pixels and draws what
 * PrintPicture returns. Once the painter has begun, the error and cancel exits in the page loop
 * end it before returning.
 */
#include "gui/viewer/PrintImages.h"

#include "core/AppGlobals.h"
#include "core/Log.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <algorithm>

namespace ll::gui {
namespace {

// Accepts ASCII digits alone, so "-1", "+2", "1-3" and full-width digits fail. Empty text would
// pass; ParsePrintPages rejects an empty piece before it calls this.
bool AllDigits(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// The page as the printer gets it: no larger than the area it fills on the
// sheet, and a bilevel page still black and white (no grey from scaling).
QImage PrintPicture(const imaging::Image& page, QSize box) {
    QImage picture = imaging::ToQImage(page, box);
    // An unchanged width is the test for a picture that was not scaled. Such a one-bit page goes
    // back to one bit per pixel by threshold; a picture of another width keeps the format ToQImage
    // gave it.
    if (page.BitsPerPixel() == 1 && picture.width() == page.Width())
        picture = picture.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    return picture;
}

// A cancel does not pass through here, so it leaves no line in the log.
core::Result Failed(const QString& message, const QString& detail) {
    core::WriteLog(QStringLiteral("mdlImageProcess-PrintImages:") + detail, core::AppTitle);
    return core::Result::Fail(message, detail);
}

} // namespace

// Numbers are gathered in a local list and moved to *pages at the end, which keeps *pages empty on
// any failure. With 5 pages, "3, 1，3" gives 3, 1, 3, while "1,,2" and "1," fail because split
// keeps empty pieces.
core::Result ParsePrintPages(const QString& sPages, int pageCount, std::vector<int>* pages) {
    pages->clear();
    const QString text = sPages.trimmed();
    std::vector<int> list;
    if (text.isEmpty()) {
        if (pageCount <= 0)
            return core::Result::Fail(QStringLiteral("文档中没有可打印的页!"),
                                      QStringLiteral("the document has no pages"));
        for (int page = 1; page <= pageCount; ++page)
            list.push_back(page);
        *pages = std::move(list);
        return core::Result::Ok();
    }
    static const QRegularExpression separator(QStringLiteral("[,\uFF0C]"));
    for (const QString& raw : text.split(separator)) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty())
            return core::Result::Fail(QStringLiteral("页码间用逗号分割，两个逗号之间不能为空!"),
                                      QStringLiteral("an empty entry in the page list ") + text);
        if (!AllDigits(piece))
            return core::Result::Fail(QStringLiteral("“") + piece +
                                          QStringLiteral("”不是有效的页码，页码应为整数!"),
                                      QStringLiteral("not a page number: ") + piece);
        bool ok = false;
        const int page = piece.toInt(&ok);
        // A number too large for int clears ok and gets the same answer as page 0 or a page past
        // the end. The piece holds digits alone by now, so it cannot bring a stray %2 into the
        // chained arg calls.
        if (!ok || page < 1 || page > pageCount)
            return core::Result::Fail(QStringLiteral("文档没有第") + piece +
                                          QStringLiteral("页(总页数:%1)!").arg(pageCount),
                                      QStringLiteral("page %1 is not in a document of %2 pages")
                                          .arg(piece)
                                          .arg(pageCount));
        list.push_back(page);
    }
    *pages = std::move(list);
    return core::Result::Ok();
}

// The image is fitted to the sheet first and the margin is then taken off both sides. A 2000 x
// 1000 image on a 12000 x 16000 sheet: width min(12000, 32000) - 200 = 11800, height min(16000,
// 6000) - 200 = 5800. A sheet too small for its margins gives an empty rectangle as well.
QRectF PrintArea(QSizeF sheet, QSize image) {
    const double W = sheet.width(), H = sheet.height();
    const double w = image.width(), h = image.height();
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0)
        return {};
    const double width = std::min(W, H * w / h) - 2 * kPrintMargin;
    const double height = std::min(H, W * h / w) - 2 * kPrintMargin;
    if (width <= 0 || height <= 0)
        return {};
    return {kPrintMargin, kPrintMargin, width, height};
}

core::Result PrintImages(QPrinter& printer, const QString& sFileName, const QString& sPages,
                         const core::Progress& progress) {
    const auto info = imaging::GetImageInfo(sFileName, 1);
    if (!info)
        return Failed(QStringLiteral("无法读取要打印的文档!"), sFileName + ": " + info.text());
    std::vector<int> pages;
    if (core::Result list = ParsePrintPages(sPages, info->pageCount, &pages); !list)
        return Failed(list.message(), list.detail());

    // When the printer has no name, the message gives the output file instead.
    const auto printerError = [&printer](const QString& what) {
        return what + QStringLiteral(" (printer %1)")
                          .arg(printer.printerName().isEmpty() ? printer.outputFileName()
                                                               : printer.printerName());
    };
    QPainter painter;
    if (!painter.begin(&printer))
        return Failed(QStringLiteral("打印机无法开始打印，打印已取消。"),
                      printerError(QStringLiteral("the print job could not be started")));
    // Lossless: JPEG leaves smudges around scanned text, and a PDF or spooled
    // job of bilevel pages is smaller without it.
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::LosslessImageRendering);

    // The painter works in device pixels from the printable area's corner;
    // the placement rule is in twips.
    const double toDevice = printer.resolution() / kTwipsPerInch;
    // At 720 dpi toDevice is 0.5, so a printable width of 5760 pixels is 11520 twips and the 100
    // twip margin becomes 50 pixels.
    const QSizeF sheet(printer.width() / toDevice, printer.height() / toDevice);
    const int total = int(pages.size());
    for (int i = 0; i < total; ++i) {
        const int page = pages[size_t(i)];
        if (progress.Cancelled()) {
            // What was drawn so far goes out as a shorter job.
            painter.end();
            return core::Result::Fail({}, core::kCancelledDetail);
        }
        // The share counts finished pages: 0, 0.25, 0.5, 0.75 for four. The value 1.0 is reported
        // after the job has closed without error.
        progress.Report(double(i) / total,
                        QStringLiteral("正在打印第%1页(%2/%3)...").arg(page).arg(i + 1).arg(total));
        // painter.begin() already opened the first sheet; a newPage() for it would send a blank
        // one ahead.
        if (i > 0 && !printer.newPage()) {
            painter.end();
            return Failed(QStringLiteral("打印机出错，打印已停止。"),
                          printerError(QStringLiteral("no new sheet for page %1").arg(page)));
        }
        core::Expected<imaging::Image> read = imaging::ReadPage(sFileName, page);
        if (!read) {
            painter.end();
            return Failed(QStringLiteral("读取第%1页时出错，打印已停止。").arg(page),
                          sFileName + QStringLiteral(" page %1: ").arg(page) + read.text());
        }
        imaging::Image image = std::move(read).value();
        const QRectF area = PrintArea(sheet, QSize(image.Width(), image.Height()));
        if (area.isEmpty()) {
            painter.end();
            return Failed(QStringLiteral("纸张太小，无法打印第%1页，打印已停止。").arg(page),
                          printerError(QStringLiteral("no room for page %1").arg(page)));
        }
        const QRectF target(area.x() * toDevice, area.y() * toDevice, area.width() * toDevice,
                            area.height() * toDevice);
        // The size rounded to whole pixels bounds the picture; drawImage stretches the result over
        // the exact target.
        painter.drawImage(target, PrintPicture(image, target.size().toSize()));
        if (printer.printerState() == QPrinter::Error) {
            painter.end();
            return Failed(QStringLiteral("打印机出错，打印已停止。"),
                          printerError(QStringLiteral("error while printing page %1").arg(page)));
        }
    }
    // end() must run before the state is read, since closing the job can itself fail.
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return Failed(QStringLiteral("打印机出错，打印已停止。"),
                      printerError(QStringLiteral("the print job could not be finished")));
    progress.Report(1.0);
    return core::Result::Ok();
}

} // namespace ll::gui
