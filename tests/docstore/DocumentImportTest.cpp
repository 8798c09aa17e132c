/*
 * Tests bringing image files from outside into a batch as TIFF documents, and the limit on how
 * many pages one document may have. The files to import lie outside the batch folder.
 * ImportDocumentFile gives back the name of the new document, through which a test finds the
 * stored image and reads its format, page count and widths. Refused imports are judged by listing
 * the batch folder, where a partly written file would show.
 */
#include "docstore/DocumentImport.h"

#include "core/AppGlobals.h"
#include "docstore/DocstoreTestSupport.h"
#include "docstore/DocumentFixtures.h"
#include "docstore/DocumentSplitMerge.h"

#include <QDir>
#include <QImage>

namespace ll::test {
namespace {

using namespace ll::docstore;

class ImportTest : public BatchFixture {
protected:
    // Hidden files are listed as well, so a temporary file left under a dotted name would be
    // noticed. Sorting by name lets a test compare the list with a fixed one.
    QStringList BatchFiles() const {
        return QDir(batch_.Path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

TEST_F(ImportTest, EachFormatBecomesATiffDocument) {
    const QString src = Path("src");
    QDir().mkpath(src);
    imaging::Image gray = imaging::BlankCanvas(64, 48, 8);
    ASSERT_TRUE(
        imaging::WriteOtherImageFile(src + "/p.jpg", gray, imaging::OtherFileType::Jpeg).ok());
    ASSERT_TRUE(
        imaging::WriteOtherImageFile(src + "/p.bmp", gray, imaging::OtherFileType::Bmp).ok());
    ASSERT_TRUE(
        imaging::WriteOtherImageFile(src + "/p.gif", gray, imaging::OtherFileType::Gif).ok());
    QImage png(64, 48, QImage::Format_RGB32);
    png.fill(Qt::white);
    ASSERT_TRUE(png.save(src + "/p.png", "PNG"));
    for (int w : {70, 80, 90})
        ASSERT_TRUE(
            imaging::AppendTiffPage(src + "/multi.tif", imaging::BlankCanvas(w, 40, 1)).ok());
    // Taken before the import, so that the comparison at the end shows whether the source file was
    // altered.
    const QByteArray jpegBytes = ReadBytes(src + "/p.jpg");

    const struct {
        const char* file;
        int pages;
        int width;
    } cases[] = {{"p.jpg", 1, 64},
                 {"p.bmp", 1, 64},
                 {"p.gif", 1, 64},
                 {"p.png", 1, 64},
                 {"multi.tif", 3, 70}};
    QStringList names;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto name = ImportDocumentFile(batch_, src + "/" + c.file);
        ASSERT_TRUE(name);
        EXPECT_FALSE(names.contains(*name));
        names << *name;
        const QString doc = batch_.DocumentImagePath(*name);
        EXPECT_EQ(imaging::DetectImageFormat(doc), imaging::ImageFormat::Tiff);
        EXPECT_EQ(imaging::TiffPageCount(doc), c.pages);
        auto info = imaging::GetImageInfo(doc, 1);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, c.width);
        // Only multi.tif has three pages, and its pages are 40 high; the single pictures are 48
        // high.
        EXPECT_EQ(info->height, c.pages == 3 ? 40 : 48);
    }
    // TIFF pages come over as their compressed data.
    EXPECT_EQ(Widths(names.back()), (std::vector<int>{70, 80, 90}));
    // The last name belongs to multi.tif, the last row of the table, so the order of the rows
    // matters here.
    EXPECT_EQ(imaging::GetImageInfo(batch_.DocumentImagePath(names.back()), 2)->compression, 4);
    EXPECT_EQ(ReadBytes(src + "/p.jpg"), jpegBytes) << "the imported file is not changed";
    // Five imports give exactly five files: an import writes the image alone, with no sidecar
    // beside it.
    EXPECT_EQ(BatchFiles().size(), 5);
}

TEST_F(ImportTest, NeverReplacesAnExistingDocument) {
    MakeDocument("src", {50, 60});
    const QString file = Path("two.tif");
    ASSERT_TRUE(QFile::copy(batch_.DocumentImagePath("src"), file));
    auto first = ImportDocumentFile(batch_, file);
    ASSERT_TRUE(first);
    // Identifiers restart their counter each run; the next import must not
    // take the name of the document made a moment ago.
    batch_.Ids().Reset();
    // The same path now holds one page 33 wide, so the widths tell which import each document came
    // from.
    ASSERT_TRUE(imaging::WriteTiffFile(file, imaging::BlankCanvas(33, 20, 1)));
    auto second = ImportDocumentFile(batch_, file);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(Widths(*first), (std::vector<int>{50, 60}));
    EXPECT_EQ(Widths(*second), std::vector<int>{33});
}

TEST_F(ImportTest, BadInputLeavesNothingBehind) {
    WriteBytes(Path("empty.tif"), "");
    WriteBytes(Path("text.png"), "just words, not a picture");
    // The length is given because the data contains zero bytes; without it the array would end at
    // the first of them, after three characters.
    WriteBytes(Path("cut.tif"), QByteArray("II*\0\x08\0\0\0", 8));
    QByteArray png = QByteArray::fromHex("89504E470D0A1A0A0000000D49484452");
    WriteBytes(Path("short.png"), png);
    for (QString bad : {"empty.tif", "text.png", "cut.tif", "short.png", "missing.jpg"})
        EXPECT_FALSE(ImportDocumentFile(batch_, Path(bad))) << bad.toStdString();
    EXPECT_TRUE(BatchFiles().isEmpty());
    EXPECT_TRUE(ReadLog().contains("ImportDocumentEx-Err:"));

    // A readable image this time, so the refusal can only come from the batch context that names
    // no batch.
    ASSERT_TRUE(imaging::WriteTiffFile(Path("ok.tif"), imaging::BlankCanvas(20, 20, 1)));
    EXPECT_FALSE(ImportDocumentFile(core::BatchContext(), Path("ok.tif")));
}

TEST_F(ImportTest, AFileOfMorePagesThanADocumentHoldsIsRefusedAndSoIsSuchAMerge) {
    // 16384 + 16384 pages: each half fits, together they do not.
    ASSERT_TRUE(imaging::WriteTiffFile(Path("one.tif"), imaging::BlankCanvas(8, 8, 1)));
    // Every entry refers to the same small page, which gives a document of 16384 pages from a
    // one-page file.
    std::vector<imaging::TiffPageRef> half(16384, {Path("one.tif"), 1});
    ASSERT_TRUE(imaging::ComposeTiffFile(batch_.DocumentImagePath("A"), half).ok());
    ASSERT_TRUE(imaging::ComposeTiffFile(batch_.DocumentImagePath("B"), half).ok());
    EXPECT_FALSE(MergeDocument(batch_, "AB", {"A", "B"}));
    EXPECT_FALSE(QFile::exists(batch_.DocumentImagePath("AB")));

    // 32768 is one more than a signed 16-bit page number can reach (32767), the type page
    // positions have in the records.
    std::vector<imaging::TiffPageRef> whole(32768, {Path("one.tif"), 1});
    ASSERT_TRUE(imaging::ComposeTiffFile(Path("long.tif"), whole).ok());
    EXPECT_FALSE(ImportDocumentFile(batch_, Path("long.tif")));
    // Exactly the two halves remain: neither the merge nor the import left a result or a temporary
    // file.
    EXPECT_EQ(BatchFiles(), (QStringList{"A.tif", "B.tif"}));
    EXPECT_TRUE(ReadLog().contains("more than a document can hold"));
}

} // namespace
} // namespace ll::test
