#include "imaging/TiffDocument.h"

#include "core/TestSupport.h"
#include "imaging/FileFixtures.h"
#include "imaging/ImageFile.h"
#include "imaging/Ocr.h"
#include "imaging/PdfWriter.h"

#include <map>
#include <mutex>

namespace ll::imaging {
namespace {

using test::files::MakePage;
using test::files::SamePixels;
using test::files::WriteDocument;
using test::files::WriteMinIsBlackG4;

struct Kind {
    const char* name;
    int depth;
    bool foreign; // written as another program does: not passed through
};

class TiffDocumentTest : public test::AppFolderTest, public testing::WithParamInterface<Kind> {};

// A document opened once gives the same pages, and the same page keys, as
// reading each page from the file; the keys the PDF writer works out from
// the data it passes through are those read from the file, and the PDF is
// the same byte for byte whichever way the writer got the document.
TEST_P(TiffDocumentTest, OpenedOnceReadsAsTheFileDoes) {
    const Kind kind = GetParam();
    const QString file = Path("doc.tif");
    std::vector<Image> pages;
    for (int seed = 0; seed < 3; ++seed)
        pages.push_back(MakePage(640, 480, kind.depth, 300, seed));
    if (kind.foreign)
        WriteMinIsBlackG4(file, pages, 16);
    else
        WriteDocument(file, pages);

    const std::shared_ptr<const TiffDocument> document = TiffDocument::Open(file);
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->isTiff());
    ASSERT_EQ(document->pageCount(), 3);

    std::mutex lock;
    std::map<int, QString> keysSeen;
    PdfPagesOptions options;
    options.threads = 2;
    options.pageText = [&](int page, std::shared_ptr<const OcrPageText>&) {
        const QString key = document->PageKey(page);
        std::lock_guard held(lock);
        keysSeen[page] = key;
        return core::Result::Ok();
    };
    ASSERT_TRUE(WritePdfPagesFromFile(Path("opened.pdf"), *document, 1, 3, true,
                                      kDefaultJpegQuality, options));
    ASSERT_TRUE(
        WritePdfPagesFromFile(Path("named.pdf"), file, 1, 3, true, kDefaultJpegQuality, {}));
    EXPECT_EQ(ReadBytes(Path("opened.pdf")), ReadBytes(Path("named.pdf")));

    for (int page = 1; page <= 3; ++page) {
        const QString fromFile = StoredPageKey(file, page);
        ASSERT_FALSE(fromFile.isEmpty());
        EXPECT_EQ(keysSeen[page], fromFile) << "page " << page;
        const core::Expected<Image> read = document->ReadPage(page);
        ASSERT_TRUE(read) << read.text().toStdString();
        const core::Expected<Image> named = ReadPage(file, page);
        ASSERT_TRUE(named);
        EXPECT_TRUE(SamePixels(*read, *named)) << "page " << page;
        EXPECT_EQ(read->SourceFile(), file);
    }
    // Pages differ, and so do their keys.
    EXPECT_NE(keysSeen[1], keysSeen[2]);
}

INSTANTIATE_TEST_SUITE_P(Imaging, TiffDocumentTest,
                         testing::Values(Kind{"Bilevel", 1, false}, Kind{"Gray", 8, false},
                                         Kind{"Colour", 32, false}, Kind{"ForeignG4", 1, true}),
                         [](const testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TiffDocumentTest, OtherFilesAreNoTiffAndMissingOnesDoNotOpen) {
    const QString png = Path("page.png");
    WriteBytes(png, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\0'));
    const std::shared_ptr<const TiffDocument> other = TiffDocument::Open(png);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->isTiff());
    EXPECT_EQ(other->pageCount(), 0);
    EXPECT_TRUE(other->PageKey(1).isEmpty());
    const core::Expected<Image> read = other->ReadPage(1);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.kind(), core::FailKind::UnknownFormat);
    EXPECT_FALSE(TiffDocument::Open(Path("missing.tif")));
}

} // namespace
} // namespace ll::imaging
