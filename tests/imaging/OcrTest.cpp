/*
 * Tests text recognition on drawn pages, from single images to whole TIFF files read with two
 * threads, progress reports and cancelling. A typical test prints a page with PrintText,
 * recognises it, flattens the result with Joined and counts what MissingWords returns. Recognition
 * may miss a few words, so the text checks leave a small allowance, while page sizes, rotation and
 * page keys must match exactly.
 */
#include "imaging/Ocr.h"

#include "core/TestSupport.h"
#include "imaging/FileFixtures.h"
#include "imaging/Geometry.h"
#include "imaging/OcrFixtures.h"
#include "imaging/TiffFile.h"

#include <leptonica/allheaders.h>

namespace ll::imaging {
namespace {

using test::ocr::MissingWords;
using test::ocr::PrintText;

// Starts a new line whenever the line number differs from the previous word's, and puts a blank
// between words of one line. The text therefore begins with a line break unless the first number
// is -1, which does not matter to MissingWords.
QString Joined(const OcrPageText& text) {
    QString all;
    int line = -1;
    for (const OcrWord& w : text.words) {
        all += (w.line != line ? u'\n' : u' ') + w.text;
        line = w.line;
    }
    return all;
}

// EXPECT_TRUE reports a failure but lets the function go on and return null, so callers assert the
// pointer before they use it.
std::unique_ptr<OcrEngine> Engine(const OcrSettings& settings = {}) {
    core::Result failure;
    auto engine = OcrEngine::Create(settings, &failure);
    EXPECT_TRUE(engine) << failure.text().toStdString();
    return engine;
}

class OcrTest : public test::AppFolderTest {};

// Gray and bilevel scans of printed Chinese and English: nearly every word
// is found, on the line it was printed on, with its box over the print.
TEST_F(OcrTest, PrintedChineseAndEnglishAreReadWithTheirLinesAndBoxes) {
    auto engine = Engine();
    ASSERT_TRUE(engine);
    for (const int depth : {8, 1}) {
        SCOPED_TRACE(depth);
        const auto printed = PrintText(depth);
        OcrPage page;
        ASSERT_TRUE(engine->Recognise(printed.image, page).ok());
        const OcrPageText& text = page.text;
        EXPECT_EQ(text.languages, kDefaultOcrLanguages);
        EXPECT_EQ(text.rotation, 0);
        EXPECT_EQ(text.width, printed.image.Width());
        EXPECT_EQ(text.height, printed.image.Height());
        const QStringList missing = MissingWords(printed.words, Joined(text));
        // PrintText draws 34 words, and 34 / 20 is 1 in whole numbers, so one word may be missing.
        EXPECT_LE(missing.size(), printed.words.size() / 20)
            << missing.join(' ').toStdString() << "\nread:" << Joined(text).toStdString();

        // Every word lies within one printed line's rows, and the words of a
        // printed line share its line number, numbered in reading order.
        std::vector<int> lineOfRow(printed.lineRows.size(), -1);
        int lastLine = -1;
        for (const OcrWord& w : text.words) {
            EXPECT_GE(w.confidence, 0);
            EXPECT_LE(w.confidence, 100);
            EXPECT_GE(w.line, lastLine);
            lastLine = w.line;
            // The middle of the box is compared, so a box somewhat taller than the printed band
            // still counts as lying on it.
            const int middle = w.box.center().y();
            size_t row = 0;
            while (row < printed.lineRows.size() && !(middle >= printed.lineRows[row].first &&
                                                      middle <= printed.lineRows[row].second))
                ++row;
            // Without a matching band the search ends with row equal to the size. The assert must
            // stop the test there, because row indexes lineOfRow next.
            ASSERT_LT(row, printed.lineRows.size()) << w.text.toStdString() << " off the lines";
            // The first word found in a band sets the line number that the band's other words must
            // share.
            if (lineOfRow[row] < 0)
                lineOfRow[row] = w.line;
            EXPECT_EQ(w.line, lineOfRow[row]) << w.text.toStdString();
            EXPECT_GT(w.box.left(), 0);
            EXPECT_LT(w.box.right(), text.width);
        }
        // This also catches a printed line that was lost: a band after the first that got no word
        // still holds -1 and cannot be greater than the one before it.
        for (size_t row = 1; row < lineOfRow.size(); ++row)
            EXPECT_GT(lineOfRow[row], lineOfRow[row - 1]);
    }
}

// Pages the engine cannot read are no failure: they give no words and say
// why. A page lying on its side is turned and read.
TEST_F(OcrTest, BlankPicturesAndTurnedPagesNeverFail) {
    auto engine = Engine();
    ASSERT_TRUE(engine);
    const auto printed = PrintText(1);
    const int w = printed.image.Width(), h = printed.image.Height();

    Image blank = BlankCanvas(w, h, 1);
    blank.SetResolution(300, 300);
    Pix* noise = pixCreate(w / 2, h / 2, 8);
    // The gray values depend on x and y alone, so the noise is the same on each run. For x = 1 and
    // y = 0 the value is 7919 % 256 = 239.
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
            pixSetPixel(noise, x, y, l_uint32((x * 7919 + y * 104729 + (x * y) % 97) % 256));
    pixSetResolution(noise, 300, 300);
    const Image picture{PixPtr(noise)};

    for (const Image* unreadable : std::initializer_list<const Image*>{&blank, &picture}) {
        OcrPage page;
        ASSERT_TRUE(engine->Recognise(*unreadable, page).ok());
        EXPECT_TRUE(page.text.words.empty()) << Joined(page.text).toStdString();
        EXPECT_FALSE(page.note.isEmpty());
    }

    // pixRotateOrth turns clockwise in quarters. After one quarter the page needs 270 more degrees
    // to stand upright, (4 - 1) * 90, and after three it needs 90.
    for (const int quarters : {1, 3}) {
        SCOPED_TRACE(quarters);
        const Image turned{PixPtr(pixRotateOrth(printed.image.pix(), quarters))};
        OcrPage page;
        ASSERT_TRUE(engine->Recognise(turned, page).ok());
        EXPECT_EQ(page.text.rotation, (4 - quarters) * 90) << page.note.toStdString();
        // The reported size is that of the upright page, although the turned image has width and
        // height swapped.
        EXPECT_EQ(page.text.width, w);
        EXPECT_EQ(page.text.height, h);
        EXPECT_LE(MissingWords(printed.words, Joined(page.text)).size(), printed.words.size() / 10)
            << Joined(page.text).toStdString();
    }
}

// Covers a list in which one of two names has no data, a name that is really a path, and an empty
// setting. In each case Create must return null and also fill in the failure.
TEST_F(OcrTest, LanguagesWithoutDataOrNamesThatAreNoLanguagesAreRefused) {
    for (const QString& languages :
         {QStringLiteral("chi_sim+xx_none"), QStringLiteral("../eng"), QStringLiteral("")}) {
        core::Result failure;
        OcrSettings settings;
        settings.languages = languages;
        EXPECT_FALSE(OcrEngine::Create(settings, &failure)) << languages.toStdString();
        EXPECT_FALSE(failure.ok());
    }
}

// The pages of a file come back in page order with their keys; the key
// tells a page's stored data, wherever the page lies.
TEST_F(OcrTest, PagesOfAFileAreReadInOrderAndKeyedByTheirData) {
    const auto printed = PrintText(1, 200);
    const Image blank = [&] {
        Image b = BlankCanvas(printed.image.Width(), printed.image.Height(), 1);
        b.SetResolution(200, 200);
        return b;
    }();
    const QString doc = Path("doc.tif"), other = Path("other.tif");
    test::files::WriteDocument(doc, {blank, printed.image});
    test::files::WriteDocument(other, {printed.image});

    std::vector<OcrPage> pages;
    OcrPagesOptions options;
    // With two threads the pages may finish in either order, yet the results must stand in page
    // order.
    options.threads = 2;
    std::vector<double> reported;
    options.progress.report = [&](double f, const QString&) { reported.push_back(f); };
    ASSERT_TRUE(RecognisePages(doc, 1, 2, pages, options).ok());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[0].text.words.empty());
    EXPECT_LE(MissingWords(printed.words, Joined(pages[1].text)).size(), printed.words.size() / 10);
    ASSERT_FALSE(reported.empty());
    EXPECT_DOUBLE_EQ(reported.back(), 1.0);

    EXPECT_EQ(pages[0].text.imageKey, StoredPageKey(doc, 1));
    EXPECT_EQ(StoredPageKey(doc, 2), StoredPageKey(other, 1));
    EXPECT_NE(StoredPageKey(doc, 1), StoredPageKey(doc, 2));
    EXPECT_EQ(StoredPageKey(doc, 2).size(), 40);
    // A page number past the end gives an empty key.
    EXPECT_TRUE(StoredPageKey(doc, 3).isEmpty());
    // The same pixels stored another way are another page's data.
    Image gray = printed.image;
    ASSERT_TRUE(Rotate(gray, 180));
    test::files::WriteDocument(other, {gray});
    EXPECT_NE(StoredPageKey(other, 1), StoredPageKey(doc, 2));

    // The flag is set before the call, and pages still holds the two results from above, so the
    // last check shows that a cancelled run also clears old output.
    std::atomic<bool> cancel{true};
    options.progress.cancel = &cancel;
    EXPECT_EQ(RecognisePages(doc, 1, 2, pages, options).detail(), core::kCancelledDetail);
    EXPECT_TRUE(pages.empty());
}

} // namespace
} // namespace ll::imaging
