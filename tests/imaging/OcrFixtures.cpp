/*
 * Draws fixed lines of Chinese and English with Qt, copies the pixels into a Leptonica image, and
 * checks recognised text against what was drawn. PrintText records the words, the lines and their
 * row bands while it draws, so a test knows what stands where on the page. MissingWords later
 * takes those words and returns the ones the text lacks. Both rest on IsChinese, which decides how
 * a line is joined for printing and how a word is looked up.
 */
#include "imaging/OcrFixtures.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <memory>

namespace ll::test::ocr {
namespace {

void NeedGuiApplication() {
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication refers to argc and argv for as long as it lives, so they are static like the
    // application.
    static int argc = 1;
    static char name[] = "ocr-fixture";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

bool IsChinese(const QString& word) {
    for (QChar c : word)
        if (c.unicode() >= 0x2e80)
            return true;
    return false;
}

// Chinese lines are printed without spaces, English lines with them.
const std::vector<QStringList>& Lines() {
    static const std::vector<QStringList> lines = {
        {"档案", "管理", "系统", "扫描", "文件"},
        {"The", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog"},
        {"增值税", "专用", "发票", "报销", "单据"},
        {"Invoice", "number", "2024", "total", "amount", "due"},
        {"会议", "纪要", "年度", "预算", "报告"},
        {"Ledgerline", "exports", "searchable", "documents"},
    };
    return lines;
}

} // namespace

PrintedPage PrintText(int depth, int dpi) {
    NeedGuiApplication();
    PrintedPage printed;
    // 300 dpi gives 2481 by 1755 pixels.
    const int width = dpi * 827 / 100, height = dpi * 585 / 100; // A4 wide, about half as high
    QImage canvas(width, height, QImage::Format_Grayscale8);
    canvas.fill(255);
    {
        // The painter's scope closes before the pixels are read below, so drawing has ended by
        // then.
        QPainter painter(&canvas);
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPixelSize(dpi * 16 / 72); // 16 point
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QFontMetrics metrics(font);
        int baseline = dpi * 3 / 4 + metrics.ascent();
        for (const QStringList& words : Lines()) {
            const QString line =
                IsChinese(words.front()) ? words.join(QString()) : words.join(u' ');
            painter.drawText(dpi * 3 / 4, baseline, line);
            printed.lineWords.push_back(words);
            printed.lineRows.emplace_back(baseline - metrics.ascent(),
                                          baseline + metrics.descent());
            printed.words += words;
            // Two text heights per line leave one blank height between neighbouring bands, so a
            // row belongs to at most one of them.
            baseline += metrics.height() * 2;
        }
    }
    Pix* gray = pixCreate(width, height, 8);
    for (int y = 0; y < height; ++y) {
        const uchar* row = canvas.constScanLine(y);
        l_uint32* line = pixGetData(gray) + y * pixGetWpl(gray);
        // Leptonica keeps pixels in 32-bit words whose byte order depends on the machine; the
        // macro places each byte correctly where a plain row copy would not.
        for (int x = 0; x < width; ++x)
            SET_DATA_BYTE(line, x, row[x]);
    }
    Pix* page = gray;
    if (depth == 1) {
        // Gray below 160 becomes 1, which is black in a bilevel Pix.
        page = pixThresholdToBinary(gray, 160);
        pixDestroy(&gray);
    }
    pixSetResolution(page, dpi, dpi);
    printed.image = imaging::Image(imaging::PixPtr(page));
    return printed;
}

QStringList MissingWords(const QStringList& words, const QString& text) {
    QString joined = text;
    joined.remove(QRegularExpression(QStringLiteral("\\s")));
    QSet<QString> latin;
    // Tokens are runs of letters and digits, so "fox," counts as fox but "foxes" does not.
    for (const QString& token :
         text.toLower().split(QRegularExpression(QStringLiteral("[^a-z0-9]+")), Qt::SkipEmptyParts))
        latin.insert(token);
    QStringList missing;
    for (const QString& word : words) {
        const bool found = IsChinese(word) ? joined.contains(word) : latin.contains(word.toLower());
        if (!found)
            missing << word;
    }
    return missing;
}

} // namespace ll::test::ocr
