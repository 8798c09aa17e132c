/*
 * Checks loading, saving, replacing and turning pages in real files inside a test folder. Most
 * tests generate pages, write them through the calls under test, then read them back and compare
 * pixels, sizes, resolutions or the stored bytes. Failures are checked by their kind and text, by
 * the line they leave in the daily log, and by what is on disk afterwards, because a refused
 * operation must leave existing files alone. Pages are numbered from 1, and exact pixel equality
 * is asked only where the encoding loses nothing; JPEG pages are compared with a tolerance.
 */
#include "imaging/ImageFile.h"

#include "core/Log.h"
#include "core/TestSupport.h"
#include "imaging/FileFixtures.h"
#include "imaging/Geometry.h"
#include "imaging/ImageProcess.h"
#include "imaging/TiffFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <tiffio.h>
#include <tuple>

namespace ll::imaging {
namespace {

using test::files::MakePage;
using test::files::MeanDiff;
using test::files::RawPageData;
using test::files::ReadTiffFacts;
using test::files::SamePixels;
using test::files::WriteDocument;

class ImageFileTest : public test::AppFolderTest {
protected:
    // Reads the log afresh on each call, so it holds what was logged up to then, including lines
    // from earlier steps of the same test.
    QString LogText() { return QString::fromUtf8(ReadBytes(core::DailyLogPath())); }
    // The files of the test's folder, hidden (temporary) ones too.
    QStringList FilesHere() const {
        // Hidden files are listed too, so that a leftover work file with a dotted name cannot go
        // unnoticed.
        return QDir(Path("")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

// One row of the encoding table: what is saved, and what must be found in the file afterwards.
struct TableCase {
    int depth;
    const char* name;
    bool compress;
    ImageFormat format;
    int compression; // TIFF compression tag, 0 for a JPEG file
};

class EncodingTableTest : public test::AppFolderTest,
                          public ::testing::WithParamInterface<TableCase> {};

TEST_P(EncodingTableTest, DepthExtensionAndCompressChooseTheEncoding) {
    // The file is judged by its content, not its name, because several rows expect a TIFF under a
    // .jpg name. Loading it back must cope with that mismatch as well.
    const TableCase c = GetParam();
    Image page = MakePage(160, 120, c.depth, 240, 1);
    const QString target = Path(c.name);
    ASSERT_TRUE(SaveCurrentImage(page, target, c.compress, false));
    EXPECT_EQ(DetectImageFormat(target), c.format);
    // A JPEG file has no TIFF tags to read, so its compression field of 0 is not compared.
    if (c.format == ImageFormat::Tiff) {
        EXPECT_EQ(ReadTiffFacts(target, 1).compression, c.compression);
    }
    Image back = LoadPage(target, 1);
    ASSERT_FALSE(back.IsEmpty());
    EXPECT_EQ(back.Width(), 160);
    EXPECT_EQ(back.Height(), 120);
    EXPECT_EQ(back.BitsPerPixel(), page.BitsPerPixel());
    EXPECT_EQ(back.XResolution(), 240);
    // Leaves room for JPEG loss; the same limit is used for the lossless rows.
    EXPECT_LE(MeanDiff(back, page), 4.0);
}

// A JPEG file results only from a gray or colour page, compression switched on and the extension
// jpg in any letter case. The spelling jpeg, a bilevel page or compression switched off each lead
// to a TIFF instead: b.jpg becomes G4 and off.jpg is stored uncompressed.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodingTableTest,
    ::testing::Values(TableCase{32, "x.JPG", true, ImageFormat::Jpeg, 0},
                      TableCase{32, "x.jpg", true, ImageFormat::Jpeg, 0},
                      TableCase{8, "g.Jpg", true, ImageFormat::Jpeg, 0},
                      TableCase{32, "x.jpeg", true, ImageFormat::Tiff, COMPRESSION_JPEG},
                      TableCase{32, "x.tif", true, ImageFormat::Tiff, COMPRESSION_JPEG},
                      TableCase{8, "g.tif", true, ImageFormat::Tiff, COMPRESSION_JPEG},
                      TableCase{1, "b.jpg", true, ImageFormat::Tiff, COMPRESSION_CCITTFAX4},
                      TableCase{1, "b.tif", true, ImageFormat::Tiff, COMPRESSION_CCITTFAX4},
                      TableCase{32, "off.jpg", false, ImageFormat::Tiff, COMPRESSION_NONE},
                      TableCase{1, "off.tif", false, ImageFormat::Tiff, COMPRESSION_NONE}),
    [](const ::testing::TestParamInfo<TableCase>& info) {
        std::string name = "Depth" + std::to_string(info.param.depth) + "_" + info.param.name +
                           (info.param.compress ? "_on" : "_off");
        // GoogleTest does not accept a dot in a parameter name, and names must be unique. The
        // first row becomes Depth32_x_JPG_on, which differs from the second by letter case alone.
        for (char& c : name)
            if (c == '.')
                c = '_';
        return name;
    });

TEST_F(ImageFileTest, RatioGivesSuccessivelySmallerJpegData) {
    // Ratio 0 means the default quality; higher ratios lower the quality, which is what shrinks
    // the files below.
    EXPECT_EQ(JpegQualityForRatio(0), kDefaultJpegQuality);
    EXPECT_EQ(JpegQualityForRatio(1), 80);
    EXPECT_EQ(JpegQualityForRatio(2), 60);
    const QString doc = Path("doc.tif");
    ASSERT_TRUE(WriteTiffFile(doc, MakePage(400, 300, 32, 300, 4), {false, 0}));
    for (const char* ext : {"jpg", "tif"}) {
        // -1 marks that there is no earlier size yet. It restarts for each extension, as JPEG and
        // TIFF files are not compared with each other.
        qint64 previous = -1;
        for (int ratio : {0, 1, 2}) {
            const QString target = Path(QString("out/r%1.%2").arg(ratio).arg(ext));
            ASSERT_TRUE(SaveImage(doc, 1, target, true, ratio, false));
            const qint64 size = QFileInfo(target).size();
            if (previous >= 0) {
                EXPECT_LT(size, previous) << ext << " ratio " << ratio;
            }
            previous = size;
        }
    }
}

TEST_F(ImageFileTest, SaveImageExtractsAPageAppendsAndCreatesFolders) {
    const QString doc = Path("doc.tif");
    std::vector<Image> pages = {MakePage(100, 80, 1, 300, 1), MakePage(90, 70, 8, 200, 2),
                                MakePage(60, 50, 1, 300, 3)};
    WriteDocument(doc, pages);
    const QString target = Path("deep/er/out.tif");
    // The first save creates the missing folders and the file; the second has its last argument
    // true and so adds a page. Source page 3 therefore becomes page 1 of the target, and source
    // page 2 follows it.
    ASSERT_TRUE(SaveImage(doc, 3, target, true, 0, false));
    ASSERT_TRUE(SaveImage(doc, 2, target, true, 2, true));
    ASSERT_EQ(TiffPageCount(target), 2);
    // Page 1 is bilevel and survives G4 exactly. Page 2 is gray and went through JPEG, so it is
    // recognised by its 200 dpi rather than by its pixels.
    EXPECT_TRUE(SamePixels(LoadPage(target, 1), pages[2]));
    EXPECT_EQ(LoadPage(target, 2).XResolution(), 200);

    // An empty target is the page's own file.
    Image page = LoadPage(target, 1);
    // This works because a loaded page remembers the file it came from. Adding it to that file
    // raises the count from 2 to 3.
    ASSERT_TRUE(SaveCurrentImage(page, QString(), true, true));
    EXPECT_EQ(TiffPageCount(target), 3);
}

TEST_F(ImageFileTest, SaveFailuresAreLoggedWithTheirTexts) {
    const core::Result missing = SaveImage(Path("missing.tif"), 1, Path("out.tif"), true, 0, false);
    EXPECT_EQ(missing.kind(), core::FailKind::NotFound);
    // The log line joins a fixed prefix naming the operation to the same text the caller gets, so
    // the two can be matched word for word.
    EXPECT_TRUE(LogText().contains("mdlImageProcess-SaveImage-" + missing.text()));
    EXPECT_TRUE(missing.text().contains(Path("missing.tif")));
    EXPECT_FALSE(SavePDF(Path("missing.tif"), 1, Path("out.pdf"), true, 0, false));
    EXPECT_TRUE(LogText().contains("mdlImageProcess-SavePDF-"));
    Image empty;
    // A page without pixels is refused before a file appears. This call logs under Imaging, not
    // under its own name.
    EXPECT_FALSE(SaveCurrentImage(empty, Path("x.tif"), true, false));
    EXPECT_TRUE(LogText().contains("mdlImageProcess-Imaging-"));
    EXPECT_EQ(SaveNotTiffImageEx(empty, OtherFileType::Bmp, Path("x.bmp"), true).kind(),
              core::FailKind::BadArgument);
    EXPECT_TRUE(LogText().contains("mdlImageProcess-SaveNotTiffImageEx-Err:"));
    EXPECT_FALSE(QFile::exists(Path("x.bmp")));
    EXPECT_FALSE(QFile::exists(Path("out.tif")));
}

// What kept a save from being done comes back with its kind and the
// system's own words, and the log line says the same.
TEST_F(ImageFileTest, ASaveThatFailsSaysWhy) {
    const Image page = MakePage(40, 30, 1, 200, 1);
    ASSERT_TRUE(SaveCurrentImage(page, Path("doc.tif"), true, false));
    // A folder with something in it where the file belongs: refused whoever
    // runs the test.
    ASSERT_TRUE(QDir().mkpath(Path("taken.tif/inside")));
    ASSERT_TRUE(QDir().mkpath(Path("taken.pdf/inside")));
    WriteBytes(Path("notes.tif"), "plain text, not a TIFF");
    using core::FailKind;
    // Each save is wrapped in a function so that it runs inside the loop, where its result and log
    // line can be checked together. The cause is a piece of the text that has to appear in the
    // message.
    const struct {
        const char* what;
        std::function<core::Result()> save;
        FailKind kind;
        const char* cause;
    } cases[] = {
        {"page over a folder",
         [&] { return SaveCurrentImage(page, Path("taken.tif"), true, false); },
         FailKind::WriteFailed, "directory"},
        {"page of a file over a folder",
         [&] { return SaveImage(Path("doc.tif"), 1, Path("taken.tif"), true, 0, false); },
         FailKind::WriteFailed, "directory"},
        {"PDF over a folder",
         [&] { return SavePDF(Path("doc.tif"), 1, Path("taken.pdf"), true, 0, false); },
         FailKind::WriteFailed, "directory"},
        {"page added to a text file",
         [&] { return SaveCurrentImage(page, Path("notes.tif"), true, true); },
         FailKind::Unsupported, "not a TIFF"},
        {"page into a page beyond the end",
         [&] { return ReplaceImage(page, Path("doc.tif"), 4, true); }, FailKind::OutOfRange,
         "out of range"},
    };
    for (const auto& c : cases) {
        const core::Result saved = c.save();
        ASSERT_FALSE(saved) << c.what;
        EXPECT_EQ(saved.kind(), c.kind) << c.what;
        // Letter case is ignored because part of the wording comes from the operating system.
        EXPECT_TRUE(saved.text().contains(c.cause, Qt::CaseInsensitive))
            << c.what << ": " << saved.text().toStdString();
        EXPECT_TRUE(LogText().contains(saved.text())) << c.what;
    }
    // The targets must come through unharmed: the folder is still a folder, the text file keeps
    // its bytes and the document its single page.
    EXPECT_TRUE(QFileInfo(Path("taken.tif")).isDir());
    EXPECT_EQ(ReadBytes(Path("notes.tif")), "plain text, not a TIFF");
    EXPECT_EQ(TiffPageCount(Path("doc.tif")), 1);
}

TEST_F(ImageFileTest, SaveNotTiffImageWritesJpegBmpAndGif) {
    struct Case {
        OtherFileType type;
        ImageFormat format;
        const char* name;
        int depth;
        // Largest mean gray difference allowed: 0 where the format keeps the page exactly, 12 for
        // colour in a GIF, which has at most 256 palette entries, and 4 for JPEG loss.
        double tolerance;
    };
    // The type argument alone picks the format; c.xyz has an extension that says nothing and must
    // still become a JPEG.
    for (const Case& c : {Case{OtherFileType::Bmp, ImageFormat::Bmp, "a.bmp", 1, 0},
                          Case{OtherFileType::Bmp, ImageFormat::Bmp, "c.bmp", 32, 0},
                          Case{OtherFileType::Gif, ImageFormat::Gif, "a.gif", 1, 0},
                          Case{OtherFileType::Gif, ImageFormat::Gif, "g.gif", 8, 0},
                          Case{OtherFileType::Gif, ImageFormat::Gif, "c.gif", 32, 12},
                          Case{OtherFileType::Jpeg, ImageFormat::Jpeg, "c.xyz", 32, 4}}) {
        Image page = MakePage(70, 50, c.depth, 300, 6);
        EXPECT_TRUE(SaveNotTiffImageEx(page, c.type, Path(QString("sub/") + c.name), true))
            << c.name;
        const QString file = Path(QString("sub/") + c.name);
        EXPECT_EQ(DetectImageFormat(file), c.format) << c.name;
        Image back = LoadPage(file, 1);
        ASSERT_FALSE(back.IsEmpty()) << c.name;
        EXPECT_LE(MeanDiff(back, page), c.tolerance) << c.name;
    }
}

// Writes a little-endian classic TIFF whose only page claims w x h pixels.
QByteArray TiffHeaderClaiming(quint32 w, quint32 h) {
    // Byte order mark, the number 42 and the offset 8 of the first directory. The length is given
    // because the literal contains zero bytes.
    QByteArray d("II*\0\x08\0\0\0", 8);
    // Low byte first, whatever the byte order of the machine running the test.
    auto u16 = [&d](quint16 v) { d.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) { u16(quint16(v & 0xffff)), u16(quint16(v >> 16)); };
    const quint16 entries = 8;
    u16(entries);
    // Appends a 12-byte directory entry with a count of 1. A 16-bit value (type 3) sits in the
    // first half of the 4-byte value field, so two zero bytes follow it; other types here fill the
    // field.
    auto entry = [&](quint16 tag, quint16 type, quint32 value) {
        u16(tag), u16(type), u32(1);
        if (type == 3)
            u16(quint16(value)), u16(0);
        else
            u32(value);
    };
    // The pixel data comes after the header, the entry count, the entries and the link to the next
    // directory: 8 + 2 + 96 + 4 = 110.
    const quint32 dataAt = 8 + 2 + entries * 12 + 4;
    // TIFF wants entries in ascending tag order. Width and height carry the claimed size, while
    // the single strip admits to just 16 bytes, so the file stays tiny however large the claim.
    entry(256, 4, w);
    entry(257, 4, h);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, dataAt);
    entry(278, 4, h);
    entry(279, 4, 16);
    // A zero link ends the chain of directories, so there is one page.
    u32(0);
    d.append(QByteArray(16, '\x80'));
    return d;
}

// Bit-by-bit CRC-32 as PNG chunks use it, low bit first, with the register inverted at the start
// and at the end.
quint32 Crc32(const QByteArray& data) {
    quint32 crc = 0xffffffffu;
    for (char ch : data) {
        crc ^= quint8(ch);
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is mixed in only when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST_F(ImageFileTest, BadInputGivesAnEmptyPageAnErrorAndALogLine) {
    // Good files to damage.
    Image page = MakePage(200, 150, 32, 300, 7);
    ASSERT_TRUE(WriteOtherImageFile(Path("good.jpg"), page, OtherFileType::Jpeg).ok());
    ASSERT_TRUE(WriteOtherImageFile(Path("good.gif"), page, OtherFileType::Gif).ok());
    ASSERT_TRUE(WriteOtherImageFile(Path("good.bmp"), page, OtherFileType::Bmp).ok());
    ASSERT_TRUE(WriteTiffFile(Path("good.tif"), MakePage(400, 300, 1, 300, 2)).ok());
    const QByteArray jpg = ReadBytes(Path("good.jpg")), gif = ReadBytes(Path("good.gif")),
                     bmp = ReadBytes(Path("good.bmp")), tif = ReadBytes(Path("good.tif"));

    WriteBytes(Path("zero.tif"), "");
    WriteBytes(Path("text.jpg"), "Hello, this is a letter, not a picture.\n");
    // Cut files keep a valid beginning, so the format is recognised and the fault shows only while
    // reading: Corrupt, not UnknownFormat.
    WriteBytes(Path("short.tif"), tif.left(tif.size() / 3));
    WriteBytes(Path("short.jpg"), jpg.left(jpg.size() / 2));
    WriteBytes(Path("huge.tif"), TiffHeaderClaiming(100000, 100000));
    QByteArray hugeGif = gif;
    // Bytes 6 to 9 of a GIF hold the screen width and height, so the file now claims 65535 x
    // 65535.
    hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = char(0xff);
    WriteBytes(Path("huge.gif"), hugeGif);
    QByteArray hugeBmp = bmp;
    const qint32 big = 100000;
    // Width and height are 32-bit fields at offsets 18 and 22 of a BMP. Copying the integer as it
    // lies in memory suits a little-endian machine, which is the order BMP uses.
    memcpy(hugeBmp.data() + 18, &big, 4);
    memcpy(hugeBmp.data() + 22, &big, 4);
    WriteBytes(Path("huge.bmp"), hugeBmp);
    // A PNG whose header claims 100000 x 100000 (with a valid checksum).
    QByteArray ihdr("IHDR", 4);
    // PNG numbers are stored high byte first, hence the shifts from 24 down to 0.
    for (quint32 v : {100000u, 100000u})
        for (int s = 24; s >= 0; s -= 8)
            ihdr.append(char((v >> s) & 0xff));
    // Eight bits per sample, colour type 2 (RGB), then compression, filter and interlace methods,
    // all 0.
    ihdr.append(QByteArray("\x08\x02\x00\x00\x00", 5));
    // The signature and the chunk length 13, which counts the two sizes and the five bytes after
    // them but not the chunk name.
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12);
    png += ihdr;
    // The checksum covers the chunk name and its data but not the length. With a wrong one the
    // file could be rejected as damaged before its size is looked at.
    const quint32 crc = Crc32(ihdr);
    for (int s = 24; s >= 0; s -= 8)
        png.append(char((crc >> s) & 0xff));
    WriteBytes(Path("huge.png"), png);

    struct Case {
        const char* file;
        int page;
        core::FailKind kind;
    };
    using core::FailKind;
    // The kinds separate the stages of reading: no file, no known format, a size beyond the limit,
    // damaged data, or a page number the file does not have. Page 0 is out of range too, as
    // numbering starts at 1.
    for (const Case& c :
         {Case{"zero.tif", 1, FailKind::UnknownFormat},
          Case{"text.jpg", 1, FailKind::UnknownFormat}, Case{"missing.tif", 1, FailKind::NotFound},
          Case{"short.tif", 1, FailKind::Corrupt}, Case{"short.jpg", 1, FailKind::Corrupt},
          Case{"huge.tif", 1, FailKind::TooLarge}, Case{"huge.gif", 1, FailKind::TooLarge},
          Case{"huge.bmp", 1, FailKind::TooLarge}, Case{"huge.png", 1, FailKind::TooLarge},
          Case{"good.tif", 2, FailKind::OutOfRange}, Case{"good.tif", 0, FailKind::OutOfRange},
          Case{"good.jpg", 2, FailKind::OutOfRange}}) {
        const core::Expected<Image> read = ReadPage(Path(c.file), c.page);
        EXPECT_FALSE(read) << c.file;
        EXPECT_EQ(read.kind(), c.kind) << c.file << " page " << c.page;
        EXPECT_TRUE(read.text().contains(c.file)) << read.text().toStdString();
        EXPECT_TRUE(LoadPage(Path(c.file), c.page).IsEmpty()) << c.file;
        EXPECT_TRUE(LogText().contains(c.file)) << c.file;
        // The count is at least 1 even for a missing or unreadable file, so it cannot serve as a
        // test that a file is good.
        EXPECT_GE(TifPagesCount(Path(c.file)), 1);
        // Saving from a bad page passes on the kind of the read failure.
        const core::Result saved = SaveImage(Path(c.file), c.page, Path("out.tif"), true, 0, false);
        EXPECT_EQ(saved.kind(), c.kind) << c.file;
    }
    // Checked after the whole loop: none of the refused saves may have created the target.
    EXPECT_FALSE(QFile::exists(Path("out.tif")));
    // The good ones still read.
    for (const char* good : {"good.jpg", "good.gif", "good.bmp", "good.tif"})
        EXPECT_TRUE(ReadPage(Path(good), 1)) << good;
}

TEST_F(ImageFileTest, PageFactsAreEachPagesOwn) {
    const QString file = Path("doc.tif");
    // The pages differ in size and resolution, so facts taken from the wrong page cannot match by
    // chance.
    const struct {
        int width, height, depth, dpi;
    } pages[] = {{400, 300, 1, 300}, {200, 150, 8, 200}, {120, 90, 1, 150}};
    for (const auto& p : pages)
        ASSERT_TRUE(AppendTiffPage(file, MakePage(p.width, p.height, p.depth, p.dpi, 3)).ok());
    // Asked in an order that a walk from the front would not favour.
    for (int page : {3, 1, 2, 3}) {
        const auto& p = pages[page - 1];
        const auto info = GetImageInfo(file, page);
        ASSERT_TRUE(info) << page << ": " << info.text().toStdString();
        EXPECT_EQ(info->pageCount, 3);
        EXPECT_EQ(info->width, p.width) << page;
        EXPECT_EQ(info->height, p.height) << page;
        EXPECT_EQ(info->bitsPerPixel, p.depth) << page;
        EXPECT_EQ(info->xDpi, p.dpi) << page;
    }
    const QByteArray tif = ReadBytes(file);
    // Cut after the first page: the pages behind the cut are gone.
    WriteBytes(Path("short.tif"), tif.left(tif.size() / 3));
    // Just the TIFF header is left, pointing to a directory that is no longer there: Corrupt even
    // for page 1, whereas a cut behind page 1 makes page 3 merely out of range.
    WriteBytes(Path("header.tif"), tif.left(8));
    using core::FailKind;
    for (const auto& [name, page, kind] : {std::tuple{"doc.tif", 0, FailKind::OutOfRange},
                                           std::tuple{"doc.tif", 4, FailKind::OutOfRange},
                                           std::tuple{"short.tif", 3, FailKind::OutOfRange},
                                           std::tuple{"header.tif", 1, FailKind::Corrupt}}) {
        const auto info = GetImageInfo(Path(name), page);
        EXPECT_FALSE(info) << name << " " << page;
        EXPECT_EQ(info.kind(), kind) << name << " " << page;
    }
}

TEST_F(ImageFileTest, ReplaceImageKeepsPageCountAndOtherPages) {
    const QString doc = Path("doc.tif");
    std::vector<Image> pages;
    // Depths alternate, beginning with bilevel, so page 3 is bilevel and can be compared exactly
    // after it is written again.
    for (int i = 0; i < 5; ++i)
        pages.push_back(MakePage(120, 90, i % 2 ? 8 : 1, 300, i));
    WriteDocument(doc, pages);
    // The compressed bytes are kept, not the pixels: equal bytes later prove that the other pages
    // were carried over without being encoded again, which would cost a JPEG page quality.
    std::vector<QByteArray> raw;
    for (int p = 1; p <= 5; ++p)
        raw.push_back(RawPageData(doc, p));

    Image edited = LoadPage(doc, 3);
    ASSERT_TRUE(Rotate(edited, 90));
    // With no file name the page goes back to the file it was loaded from.
    ASSERT_TRUE(ReplaceImage(edited, QString(), 3, true));
    ASSERT_EQ(TiffPageCount(doc), 5);
    EXPECT_TRUE(SamePixels(LoadPage(doc, 3), edited));
    for (int p : {1, 2, 4, 5})
        EXPECT_EQ(RawPageData(doc, p), raw[size_t(p - 1)]) << p;

    const QByteArray before = ReadBytes(doc);
    // Neither page 6 of 5 nor an empty page may touch the file, hence the byte comparison that
    // follows.
    EXPECT_FALSE(ReplaceImage(edited, doc, 6, true));
    EXPECT_FALSE(ReplaceImage(Image(), doc, 1, true));
    EXPECT_EQ(ReadBytes(doc), before);
    EXPECT_TRUE(LogText().contains("mdlImageProcess-ReplaceImage-"));
}

TEST_F(ImageFileTest, RotateAllPagesTurnsEveryPageOrLeavesTheFile) {
    const QString doc = Path("doc.tif");
    std::vector<Image> pages = {MakePage(120, 90, 1, 300, 1), MakePage(80, 60, 8, 200, 2),
                                MakePage(70, 40, 1, 300, 3)};
    WriteDocument(doc, pages);
    ASSERT_TRUE(RotateAllPageAndSave(90, doc));
    ASSERT_EQ(TiffPageCount(doc), 3);
    for (int p = 1; p <= 3; ++p) {
        Image turned = pages[size_t(p - 1)];
        ASSERT_TRUE(Rotate(turned, 90));
        Image back = LoadPage(doc, p);
        EXPECT_EQ(back.Width(), pages[size_t(p - 1)].Height());
        // The limit is for page 2, which is gray and has been through JPEG; the bilevel pages
        // would match exactly.
        EXPECT_LE(MeanDiff(back, turned), 3.0) << p;
    }
    // Turning back restores pages 1 and 3 to the pixel. Page 2 is left out because each JPEG
    // encoding may change it a little.
    ASSERT_TRUE(RotateAllPageAndSave(-90, doc));
    EXPECT_TRUE(SamePixels(LoadPage(doc, 1), pages[0]));
    EXPECT_TRUE(SamePixels(LoadPage(doc, 3), pages[2]));
    // The document is alone in the folder, so no work file was left behind.
    EXPECT_EQ(FilesHere(), QStringList{"doc.tif"});

    WriteBytes(Path("bad.tif"), "II*\0broken");
    const QByteArray before = ReadBytes(Path("bad.tif"));
    EXPECT_FALSE(RotateAllPageAndSave(90, Path("bad.tif")));
    EXPECT_EQ(ReadBytes(Path("bad.tif")), before);
    EXPECT_TRUE(LogText().contains("mdlImageProcess-RotateAllPageAndSave-"));

    // Page 2's data is spoilt: page 1 was already turned when the work stops.
    QByteArray spoilt = ReadBytes(doc);
    const QByteArray data = RawPageData(doc, 2);
    // Finds page 2's compressed data inside the file. This needs the data to lie there in one
    // piece; the check below stops the test if it does not.
    const qsizetype at = spoilt.indexOf(data);
    ASSERT_GE(at, 0);
    // Zeros of the same length keep the offsets in the file valid, so the directories still read
    // and only decoding page 2 fails.
    spoilt.replace(at, data.size(), QByteArray(data.size(), '\0'));
    WriteBytes(doc, spoilt);
    EXPECT_FALSE(RotateAllPageAndSave(90, doc));
    // The outcome is all or nothing: the file keeps its bytes although page 1 could be turned, and
    // the listing shows that the unfinished work was removed.
    EXPECT_EQ(ReadBytes(doc), spoilt);
    EXPECT_EQ(FilesHere(), QStringList({"bad.tif", "doc.tif"}));
}

} // namespace
} // namespace ll::imaging
