#include "core/TestSupport.h"
#include "imaging/FileFixtures.h"
#include "imaging/ImageFile.h"
#include "imaging/PdfTextLayer.h"
#include "imaging/PdfWriter.h"

#include <QRectF>
#include <QRegularExpression>
#include <QtEndian>
#include <map>

namespace ll::imaging {
namespace {

using test::files::MakePage;
using test::files::RawPageData;
using test::files::RunTool;
using test::files::WriteDocument;

// Words laid out as a page of w x h pixels would show them: each line's
// words side by side from the left margin, a line every 120 pixels.
std::shared_ptr<const OcrPageText> Text(int w, int h, const std::vector<QStringList>& lines,
                                        int rotation = 0) {
    auto text = std::make_shared<OcrPageText>();
    text->languages = "chi_sim+eng";
    text->width = w;
    text->height = h;
    text->rotation = rotation;
    for (size_t l = 0; l < lines.size(); ++l) {
        int x = 100;
        for (const QString& word : lines[l]) {
            const int width = 40 * int(word.size());
            text->words.push_back({word, QRect(x, 100 + 120 * int(l), width, 60), int(l), 90});
            x += width + 30;
        }
    }
    return text;
}

class PdfTextTest : public test::AppFolderTest {
protected:
    QString Tool(const QString& program, const QStringList& args, int* code = nullptr) {
        QString out;
        const int rc = RunTool(program, args, &out);
        if (code)
            *code = rc;
        else
            EXPECT_EQ(rc, 0) << program.toStdString() << ": " << out.toStdString();
        return out;
    }
    // Writes the document's pages into a PDF with `texts` over them.
    QString Write(const QString& doc, int pages,
                  std::vector<std::shared_ptr<const OcrPageText>> texts,
                  const QString& name = "out.pdf") {
        const QString pdf = Path(name);
        PdfPagesOptions options;
        options.threads = 2;
        options.pageText = [texts](int page, std::shared_ptr<const OcrPageText>& text) {
            text = texts[size_t(page - 1)];
            return core::Result::Ok();
        };
        EXPECT_TRUE(
            WritePdfPagesFromFile(pdf, doc, 1, pages, true, kDefaultJpegQuality, options).ok());
        return pdf;
    }
};

// The words come out of the file in reading order, Chinese included, over
// images that are still the bytes we store; drawn, the page shows only the
// image.
TEST_F(PdfTextTest, InvisibleWordsOverUnchangedImages) {
    const QString doc = Path("doc.tif");
    const int w = 1700, h = 1100; // at 200 dpi
    WriteDocument(
        doc, {MakePage(w, h, 1, 200, 1), MakePage(w, h, 8, 200, 2), MakePage(w, h, 1, 200, 3)});
    const std::vector<QStringList> english = {{"The", "quick", "brown", "fox"},
                                              {"Invoice", "2024", "total"}};
    const std::vector<QStringList> chinese = {{"档案", "管理", "系统"}, {"增值税", "发票"}};
    const QString pdf = Write(doc, 3, {Text(w, h, english), Text(w, h, chinese), nullptr});
    const QString plain = Write(doc, 3, {nullptr, nullptr, nullptr}, "plain.pdf");

    EXPECT_TRUE(Tool("qpdf", {"--check", pdf}).contains("No syntax or stream encoding errors"));
    QStringList encodings;
    for (const QString& line : Tool("pdfimages", {"-list", pdf}).split('\n').mid(2))
        if (line.simplified().split(' ').size() > 8)
            encodings << line.simplified().split(' ')[8];
    EXPECT_EQ(encodings, QStringList({"ccitt", "jpeg", "ccitt"}));
    const QByteArray bytes = ReadBytes(pdf);
    EXPECT_TRUE(bytes.contains(RawPageData(doc, 1)));
    EXPECT_TRUE(bytes.contains(RawPageData(doc, 2).mid(2))); // behind the tables' SOI
    EXPECT_TRUE(bytes.contains(RawPageData(doc, 3)));

    const auto pageText = [&](int page) {
        return Tool("pdftotext",
                    {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"})
            .trimmed();
    };
    EXPECT_EQ(pageText(1).split('\n', Qt::SkipEmptyParts).join('|'),
              "The quick brown fox|Invoice 2024 total");
    // Chinese words of a line run on without spaces: a phrase is found whole.
    EXPECT_EQ(pageText(2).split('\n', Qt::SkipEmptyParts).join('|'), "档案管理系统|增值税发票");
    EXPECT_TRUE(pageText(3).isEmpty());

    // Each word where its box is: 200 dpi pixels are 0.36 points.
    const QString boxes = Tool("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
    const QRegularExpression word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]+)</word>)re");
    int checked = 0;
    const auto placedWords = Text(w, h, english);
    for (const auto& m : word.globalMatch(boxes)) {
        for (const OcrWord& placed : placedWords->words) {
            if (placed.text != m.captured(5))
                continue;
            ++checked;
            EXPECT_NEAR(m.captured(1).toDouble(), placed.box.left() * 0.36, 1.0);
            EXPECT_NEAR((m.captured(2).toDouble() + m.captured(4).toDouble()) / 2,
                        placed.box.center().y() * 0.36, 3.0);
        }
    }
    EXPECT_EQ(checked, 7) << boxes.toStdString();

    // The font is embedded, and the words draw nothing.
    EXPECT_TRUE(Tool("pdffonts", {pdf}).contains("CID TrueType"));
    const QString shown = Path("shown"), bare = Path("bare");
    for (const auto& [file, base] : {std::pair{pdf, shown}, std::pair{plain, bare}}) {
        int code = 0;
        const QString out = Tool(
            "pdftoppm", {"-r", "50", "-gray", "-png", "-f", "1", "-l", "2", file, base}, &code);
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(out.trimmed().isEmpty()) << out.toStdString();
    }
    for (const char* page : {"-1.png", "-2.png"})
        EXPECT_EQ(ReadBytes(shown + page), ReadBytes(bare + page)) << page;
}

// A page read after a quarter or half turn gets its words turned back over
// the image as it lies: each line whole, running the way the print runs.
TEST_F(PdfTextTest, WordsOfTurnedPagesFollowTheTurn) {
    const QString doc = Path("doc.tif");
    WriteDocument(doc, {MakePage(1100, 1700, 1, 200, 1), MakePage(1700, 1100, 1, 200, 2),
                        MakePage(1100, 1700, 1, 200, 3)});
    const std::vector<QStringList> lines = {{"Ledgerline", "exports"}, {"searchable", "PDFs"}};
    const QString pdf = Write(
        doc, 3,
        {Text(1700, 1100, lines, 90), Text(1700, 1100, lines, 180), Text(1700, 1100, lines, 270)});
    EXPECT_TRUE(Tool("qpdf", {"--check", pdf}).contains("No syntax or stream encoding errors"));
    const QRegularExpression word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]+)</word>)re");
    for (const int rotation : {90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const QString page = QString::number(rotation / 90);
        const QString text = Tool("pdftotext", {"-f", page, "-l", page, pdf, "-"}).simplified();
        EXPECT_TRUE(text.contains("Ledgerline exports")) << text.toStdString();
        EXPECT_TRUE(text.contains("searchable PDFs")) << text.toStdString();
        std::map<QString, QRectF> at; // in points, origin top left
        for (const auto& m :
             word.globalMatch(Tool("pdftotext", {"-bbox", "-f", page, "-l", page, pdf, "-"})))
            at[m.captured(5)] = QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                       QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
        ASSERT_EQ(at.size(), 4u);
        const QRectF first = at["Ledgerline"], next = at["exports"], below = at["searchable"];
        for (const auto& [name, box] : at)
            EXPECT_TRUE(QRectF(0, 0, 612, 612).contains(box)) << name.toStdString();
        if (rotation == 90) { // runs upwards, first line on the left
            EXPECT_LT(next.bottom(), first.top());
            EXPECT_LT(first.right(), below.left());
        } else if (rotation == 180) { // upside down, first line at the bottom
            EXPECT_LT(next.right(), first.left());
            EXPECT_GT(first.top(), below.bottom());
        } else { // runs downwards, first line on the right
            EXPECT_GT(next.top(), first.bottom());
            EXPECT_GT(first.left(), below.right());
        }
    }
}

// The font is a well-formed TrueType file: its checksums hold.
TEST_F(PdfTextTest, GlyphlessFontChecksumsHold) {
    const QByteArray font = detail::GlyphlessTrueType();
    ASSERT_GE(font.size(), 12);
    const auto u32 = [&](qsizetype at) { return qFromBigEndian<quint32>(font.constData() + at); };
    const auto sum = [&](qsizetype at, qsizetype length) {
        quint32 s = 0;
        for (qsizetype i = 0; i < length; i += 4) {
            quint32 word = 0;
            for (int k = 0; k < 4; ++k)
                word = (word << 8) | quint8(i + k < length ? font[at + i + k] : 0);
            s += word;
        }
        return s;
    };
    const int tables = qFromBigEndian<quint16>(font.constData() + 4);
    EXPECT_EQ(tables, 9);
    for (int t = 0; t < tables; ++t) {
        const qsizetype entry = 12 + 16 * t;
        const QByteArray tag = font.mid(entry, 4);
        const quint32 offset = u32(entry + 8), length = u32(entry + 12);
        ASSERT_LE(qsizetype(offset + length), font.size()) << tag.toStdString();
        EXPECT_EQ(offset % 4, 0u);
        quint32 expected = sum(offset, length);
        if (tag == "head")
            expected -= u32(offset + 8); // the adjustment is not part of its own sum
        EXPECT_EQ(u32(entry + 4), expected) << tag.toStdString();
    }
    EXPECT_EQ(sum(0, font.size()), 0xb1b0afbaU);
}

} // namespace
} // namespace ll::imaging
