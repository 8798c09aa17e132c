/*
 * Exports documents as TIFF, PDF and JPEG in each folder layout and checks names, page order,
 * encoding, file modes and what is left after a failure. The helpers at the top look at the
 * results from outside, through qpdf, pdfimages, tiffinfo and stat, so these programs must be
 * installed. ExportTest supplies document A, whose three pages have different widths and can be
 * told apart in the output. Most tests call SaveAsDocument directly and compare the whole output
 * tree, hidden files included, so a forgotten temporary file fails them as well.
 */
#include "docstore/DocumentExport.h"

#include "core/AppGlobals.h"
#include "core/Ini.h"
#include "core/LockHolder.h"
#include "docstore/CommitDocument.h"
#include "docstore/DocstoreTestSupport.h"
#include "docstore/DocumentFixtures.h"
#include "docstore/DocumentImport.h"
#include "docstore/DocumentOps.h"
#include "docstore/Sidecar.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <atomic>
#include <functional>
#include <sys/stat.h>

namespace ll::test {
namespace {

using namespace ll::docstore;

// Pages of a PDF by qpdf; -1 when qpdf cannot read it.
int PdfPages(const QString& pdf) {
    QProcess qpdf;
    qpdf.start("qpdf", {"--show-npages", pdf});
    // The wait is false when qpdf cannot start or takes over 30 seconds. It has to come first,
    // because the exit code means nothing before the process has ended.
    if (!qpdf.waitForFinished(30000) || qpdf.exitCode() != 0)
        return -1;
    // qpdf prints the bare number and a line break, which trimmed() removes.
    return qpdf.readAllStandardOutput().trimmed().toInt();
}

// What an outside reader says of the pages' encoding: tiffinfo's
// "Compression Scheme" of each TIFF page, or the "enc" column of
// pdfimages -list for each PDF image.
QStringList PageEncodings(const QString& file) {
    const bool pdf = file.endsWith(".pdf");
    QProcess tool;
    tool.start(pdf ? "pdfimages" : "tiffinfo",
               pdf ? QStringList{"-list", file} : QStringList{file});
    // A list with a word in it, not an empty list, so that a failed comparison shows the reason.
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return {"unreadable"};
    QStringList encodings;
    const QStringList lines = QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (pdf) {
            const QStringList fields = lines[i].split(u' ', Qt::SkipEmptyParts);
            // The columns are page, num, type, width, height, color, comp, bpc and enc, so enc has
            // index 8. A row must have at least nine fields before it is read.
            if (i >= 2 && fields.size() > 8) // two heading lines
                encodings << fields[8];
        } else if (lines[i].contains("Compression Scheme:")) {
            // Takes what follows the first colon: "Compression Scheme: AdobeDeflate" gives
            // "AdobeDeflate".
            encodings << lines[i].section(u':', 1).trimmed();
        }
    }
    return encodings;
}

std::vector<int> FileWidths(const QString& file) {
    std::vector<int> widths;
    // Pages count from 1, so the last one is n itself.
    for (int p = 1, n = imaging::TiffPageCount(file); p <= n; ++p) {
        auto info = imaging::GetImageInfo(file, p);
        // A page that cannot be read keeps its place as -1, so the widths after it do not shift.
        widths.push_back(info ? info->width : -1);
    }
    return widths;
}

// Everything below the folder, relative, sorted; hidden (temporary) files too.
QStringList Tree(const QString& folder) {
    QStringList files;
    QDir dir(folder);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (info.isDir()) {
            // A folder shows up only through the files in it. An empty folder is therefore missing
            // from the result, and tests that care about one check it separately.
            for (const QString& sub : Tree(info.filePath()))
                files << info.fileName() + "/" + sub;
        } else {
            files << info.fileName();
        }
    }
    // Sorted again after the recursion, because files and folder contents are mixed here. Lists
    // compared with the result must be in the same order.
    files.sort();
    return files;
}

// Permission bits of the file; 0 when it is missing.
unsigned Mode(const QString& path) {
    struct stat st {};
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky:
    // 0100644 becomes 0644.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777u : 0u;
}

// Sets the process's umask for one test.
class UmaskScope {
public:
    // The old umask can be read only by setting a new one, so 022 is put in place here. The umask
    // belongs to the whole process; the destructor restores it even when an ASSERT leaves the test
    // early.
    UmaskScope() : saved_(::umask(022)) {}
    ~UmaskScope() { ::umask(saved_); }
    void Set(mode_t mask) { ::umask(mask); }

private:
    mode_t saved_;
};

class ExportTest : public BatchFixture {
protected:
    void SetUp() override {
        BatchFixture::SetUp();
        // The numbers are page widths. As they differ, a width names the page and a list of widths
        // shows the order.
        MakeDocument("A", {100, 120, 140});
        out_ = Path("out") + "/";
    }
    QString out_;
};

TEST_F(ExportTest, OutputNameTable) {
    // The sub-folder choice is passed as text, "1" for a folder named after the document and "0"
    // for none. It decides with perPage whether three pages, one page or one whole document is
    // written.
    const struct {
        std::int16_t type;
        bool perPage;
        const char* sub;
        QStringList files;
    } cases[] = {
        {kExportTif, false, "0", {"B1_A.tif"}},
        {kExportTif, false, "1", {"B1_A/B1_A.tif"}},
        {kExportTif, true, "1", {"B1_A/001.tif", "B1_A/002.tif", "B1_A/003.tif"}},
        {kExportTif, true, "0", {"B1_A.tif"}},
        {kExportPdf, false, "0", {"B1_A.pdf"}},
        {7, false, "0", {"B1_A.pdf"}}, // an unknown type counts as PDF
        {kExportPdf, true, "1", {"B1_A/001.pdf", "B1_A/002.pdf", "B1_A/003.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.join(",").toStdString());
        // Each row starts without the output folder, so files of an earlier row cannot hide a
        // missing one, and the export has to create the folder.
        QDir(out_).removeRecursively();
        ASSERT_TRUE(SaveAsDocument(batch_, "A", c.type, c.perPage, 0, 0, out_, c.sub, "B1_A"));
        EXPECT_EQ(Tree(out_), c.files);
        const bool pdf = c.files[0].endsWith(".pdf");
        // Here file number p + 1 must hold page p + 1 and nothing else: 002.tif has the single
        // width 120.
        if (c.perPage && QString(c.sub) == "1") {
            const std::vector<int> widths = {100, 120, 140};
            for (int p = 0; p < 3; ++p) {
                const QString file = out_ + c.files[p];
                if (pdf)
                    EXPECT_EQ(PdfPages(file), 1);
                else
                    EXPECT_EQ(FileWidths(file), std::vector<int>{widths[p]});
            }
        } else if (c.perPage) {
            // Per page without sub-folders: the first page alone.
            EXPECT_EQ(FileWidths(out_ + c.files[0]), std::vector<int>{100});
        } else if (pdf) {
            EXPECT_EQ(PdfPages(out_ + c.files[0]), 3);
        } else {
            EXPECT_EQ(FileWidths(out_ + c.files[0]), (std::vector<int>{100, 120, 140}));
        }
    }
    // The source is left as it was.
    EXPECT_EQ(Widths("A"), (std::vector<int>{100, 120, 140}));
}

TEST_F(ExportTest, JpgPerPageGivesJpegFiles) {
    // G gets 8-bit pages of its own. The pages of A are exported with fax coding, which holds
    // black and white only, and JPEG has no such one-bit form.
    const QString file = batch_.DocumentImagePath("G");
    for (int width : {60, 70}) {
        ASSERT_TRUE(imaging::AppendTiffPage(file, imaging::BlankCanvas(width, 30, 8)).ok());
    }
    ASSERT_TRUE(SaveAsDocument(batch_, "G", kExportJpg, true, 0, 2, out_, "1", "G"));
    EXPECT_EQ(Tree(out_), (QStringList{"G/001.jpg", "G/002.jpg"}));
    for (const auto& [name, width] : {std::pair{"G/001.jpg", 60}, std::pair{"G/002.jpg", 70}}) {
        EXPECT_EQ(imaging::DetectImageFormat(out_ + name), imaging::ImageFormat::Jpeg);
        auto info = imaging::GetImageInfo(out_ + name, 1);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, width);
    }
}

// Three digits are a minimum and not a limit: 42 becomes 042, while 1000 keeps its four digits and
// is not cut.
TEST_F(ExportTest, PageNamesKeepAtLeastThreeDigits) {
    EXPECT_EQ(ExportPageFileName(1, ".tif"), "001.tif");
    EXPECT_EQ(ExportPageFileName(42, ".jpg"), "042.jpg");
    EXPECT_EQ(ExportPageFileName(999, ".tif"), "999.tif");
    EXPECT_EQ(ExportPageFileName(1000, ".tif"), "1000.tif");
    EXPECT_EQ(ExportPageFileName(32767, ".pdf"), "32767.pdf");
}

TEST_F(ExportTest, CompressionOffWritesPlainPages) {
    // The fifth argument 1 switches compression off. The ratio 2 given with it must then have no
    // effect.
    ASSERT_TRUE(SaveAsDocument(batch_, "A", kExportTif, false, 1, 2, out_, "0", "plain"));
    ASSERT_TRUE(SaveAsDocument(batch_, "A", kExportTif, false, 0, 0, out_, "0", "packed"));
    ASSERT_TRUE(SaveAsDocument(batch_, "A", kExportPdf, false, 1, 2, out_, "0", "plain"));
    ASSERT_TRUE(SaveAsDocument(batch_, "A", kExportPdf, false, 0, 0, out_, "0", "packed"));
    for (int p = 1; p <= 3; ++p) {
        // These are values of TIFF's Compression tag: 1 is uncompressed, 4 is Group 4 fax.
        EXPECT_EQ(imaging::GetImageInfo(out_ + "plain.tif", p)->compression, 1);
        EXPECT_EQ(imaging::GetImageInfo(out_ + "packed.tif", p)->compression, 4);
    }
    const QByteArray plain = ReadBytes(out_ + "plain.pdf");
    // Searching the raw bytes works because the dictionary of a PDF stream, which names its
    // filter, cannot itself be packed into an object stream.
    EXPECT_FALSE(plain.contains("/CCITTFaxDecode"));
    EXPECT_FALSE(plain.contains("/DCTDecode"));
    EXPECT_EQ(PdfPages(out_ + "plain.pdf"), 3);
    EXPECT_TRUE(ReadBytes(out_ + "packed.pdf").contains("/CCITTFaxDecode"));
}

// Lossless pages of other programs are kept as Deflate at import; a
// compressed export still writes them as it writes every page of 2 or more
// bits, whatever the ratio: JPEG inside TIFF and PDF, JFIF for JPG.
TEST_F(ExportTest, LosslessGrayAndColourPagesLeaveAsJpegWhenCompressed) {
    // A gray and a colour page with detail, in an LZW TIFF as another
    // program writes it.
    QImage gray(240, 180, QImage::Format_Grayscale8), colour(240, 180, QImage::Format_RGB32);
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 240; ++x) {
            // The product x * y keeps the pattern from repeating evenly, and the remainder fits it
            // into a byte: x = 10, y = 20 gives 530 % 256 = 18.
            gray.scanLine(y)[x] = std::uint8_t((x * 7 + y * 13 + x * y) % 256);
            colour.setPixel(x, y, qRgb((x * 5) % 256, (y * 3 + x) % 256, (x * y) % 256));
        }
    const QString plain = Path("plain.tif"), lzw = Path("lzw.tif");
    for (const QImage* image : {&gray, &colour}) {
        // The images go through a PNG because LoadPage reads files, and PNG keeps every pixel
        // value. The same file is reused for the second image.
        const QString png = Path("page.png");
        ASSERT_TRUE(image->save(png, "PNG"));
        const imaging::Image page = imaging::LoadPage(png, 1);
        // The last argument is false for the gray image, which starts the file, and true for the
        // colour one, which is appended. The result has two pages.
        ASSERT_TRUE(imaging::WriteImageFile(plain, page, false, imaging::kDefaultJpegQuality,
                                            image == &colour)
                        .ok());
    }
    QProcess tiffcp;
    tiffcp.start("tiffcp", {"-c", "lzw", plain, lzw});
    ASSERT_TRUE(tiffcp.waitForFinished(30000) && tiffcp.exitCode() == 0);
    const auto name = ImportDocumentFile(batch_, lzw);
    ASSERT_TRUE(name);
    // The point of the test depends on this: if import already stored JPEG, the table below would
    // show nothing about lossless sources.
    ASSERT_EQ(PageEncodings(batch_.DocumentImagePath(*name)),
              (QStringList{"AdobeDeflate", "AdobeDeflate"}));

    // With compression on, the result is JPEG for each ratio tried; with it off, the pages are
    // plain. pdfimages calls an image without an image codec "image".
    const struct {
        std::int16_t type;
        std::int16_t compression; // 0 compress, 1 none
        std::int16_t ratio;
        const char* encoding; // of both pages
    } cases[] = {
        {kExportTif, 0, 0, "JPEG"}, {kExportTif, 0, 2, "JPEG"}, {kExportTif, 1, 0, "None"},
        {kExportPdf, 0, 0, "jpeg"}, {kExportPdf, 0, 1, "jpeg"}, {kExportPdf, 1, 0, "image"},
    };
    for (const auto& c : cases) {
        // The three settings form the name, so no row overwrites the file of another. The suffix
        // is cut off again for the call, because the export adds it.
        const QString file = out_ + QString("x%1%2%3").arg(c.type).arg(c.compression).arg(c.ratio) +
                             ExportSuffix(c.type);
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(SaveAsDocument(batch_, *name, c.type, false, c.compression, c.ratio, out_, "0",
                                   QFileInfo(file).completeBaseName()));
        EXPECT_EQ(PageEncodings(file), QStringList(2, c.encoding));
        if (c.type == kExportPdf) {
            // pdfimages prints "image" for raw and for Flate data alike, so its column alone would
            // not show that an uncompressed export is really plain.
            EXPECT_FALSE(ReadBytes(file).contains("/FlateDecode"));
        }
    }

    ASSERT_TRUE(SaveAsDocument(batch_, *name, kExportJpg, true, 0, 0, out_, "1", "J"));
    for (const char* page : {"J/001.jpg", "J/002.jpg"})
        EXPECT_EQ(imaging::DetectImageFormat(out_ + page), imaging::ImageFormat::Jpeg) << page;
}

TEST_F(ExportTest, FailureOnPageTwoLeavesPageOne) {
    // A folder where page 2's file should go makes that page fail.
    ASSERT_TRUE(QDir().mkpath(out_ + "N/002.tif"));
    // The pages are written in order and the first failure ends the run, so page 1 stays and page
    // 3 is never written.
    EXPECT_FALSE(SaveAsDocument(batch_, "A", kExportTif, true, 0, 0, out_, "1", "N"));
    EXPECT_EQ(FileWidths(out_ + "N/001.tif"), std::vector<int>{100});
    EXPECT_FALSE(QFileInfo::exists(out_ + "N/003.tif"));
    // Only the page file and the blocking (empty) folder: no temporary file stays.
    EXPECT_EQ(Tree(out_), QStringList{"N/001.tif"});
    // Tree() leaves out empty folders, so the blocking folder needs a check of its own: the failed
    // export must not have removed it.
    EXPECT_TRUE(QFileInfo(out_ + "N/002.tif").isDir());
    EXPECT_TRUE(ReadLog().contains("DocumentHelper-SaveAsDocument-按页保存时出错。页码：2"));
}

TEST_F(ExportTest, FailedReExportKeepsTheEarlierExport) {
    for (std::int16_t type : {kExportTif, kExportPdf}) {
        ASSERT_TRUE(SaveAsDocument(batch_, "A", type, false, 0, 0, out_, "0", "X"));
        // Y is saved per page without a sub-folder, so it holds the first page alone. With both
        // types this gives four files: X and Y, each as TIFF and PDF.
        ASSERT_TRUE(SaveAsDocument(batch_, "A", type, true, 0, 0, out_, "0", "Y"));
    }
    const QStringList before = Tree(out_);
    const QByteArray tif = ReadBytes(out_ + "X.tif"), pdf = ReadBytes(out_ + "X.pdf");
    const QByteArray first = ReadBytes(out_ + "Y.tif");

    // The source turns into something that is not an image.
    WriteBytes(batch_.DocumentImagePath("A"), "not an image at all");
    for (std::int16_t type : {kExportTif, kExportPdf}) {
        EXPECT_FALSE(SaveAsDocument(batch_, "A", type, false, 0, 0, out_, "0", "X"));
        EXPECT_FALSE(SaveAsDocument(batch_, "A", type, true, 0, 0, out_, "0", "Y"));
    }
    // Neither a lost file nor a left-over temporary one is accepted. The byte comparisons below
    // show that the old contents are untouched too, since a failed export must not replace its
    // target.
    EXPECT_EQ(Tree(out_), before);
    EXPECT_EQ(ReadBytes(out_ + "X.tif"), tif);
    EXPECT_EQ(ReadBytes(out_ + "X.pdf"), pdf);
    EXPECT_EQ(ReadBytes(out_ + "Y.tif"), first);
    const QString log = ReadLog();
    // The two layouts log different texts: the whole-document one names the page, the other
    // explains that only the first page is exported.
    EXPECT_TRUE(log.contains("DocumentHelper-SaveAsDocument-按文档保存时出错。页码：1"));
    EXPECT_TRUE(log.contains("DocumentHelper-SaveAsDocument-按页保存时出错。按页保存，但不以文档名"
                             "创建目录时，只导出文档第一页，并以文档名作为文件名"));
}

TEST_F(ExportTest, AKilledExportsPartialFilesGoWhenTheNextExportStartsThere) {
    // A name of ours has a leading dot, the target name with a known suffix, ".part-" and six
    // letters or digits. The second form wraps such a name once more, with another dot in front
    // and another six characters behind.
    const QStringList ours = {".X.pdf.part-Ab12Cd", "..X.pdf.part-Ab12Cd.Xy34Zw",
                              ".001.tif.part-Zz99aa", ".合同 2024.01.jpg.part-000000"};
    // Near misses of that pattern: five characters in place of six, no leading dot, an unknown or
    // upper-case suffix, or only one half of the second form. Files with such names must survive.
    const QStringList theirs = {
        ".X.pdf.part-Ab12C",  "X.pdf.part-Ab12Cd",           ".X.txt.part-Ab12Cd",
        ".X.pdf.Ab12Cd",      "..X.pdf.part-Ab12Cd",         ".X.pdf.part-Ab12Cd.Xy34Zw",
        ".X.PDF.part-Ab12Cd", "...X.pdf.part-Ab12Cd.Xy34Zw", ".X.pdf.part-Ab12Cd.pdf",
        "notes.pdf",          "..X.pdf.part-Ab12Cd.Xy34",
    };
    for (const QString& name : ours)
        EXPECT_TRUE(IsExportPartFileName(name)) << name.toStdString();
    for (const QString& name : theirs)
        EXPECT_FALSE(IsExportPartFileName(name)) << name.toStdString();

    // Each folder an export writes to: the root, and a document's own folder.
    const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-3600);
    QStringList kept;
    for (const QString& folder : {out_, out_ + "N/"}) {
        const QString sub = folder == out_ ? QString() : QStringLiteral("N/");
        for (const QString& name : ours + theirs) {
            WriteBytes(folder + name, "partial");
            QFile file(folder + name);
            // The time is set after the content, because writing would renew it, and the file must
            // be open for setFileTime. An old date matters, since fresh files count as still being
            // written.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite) &&
                        file.setFileTime(longAgo, QFileDevice::FileModificationTime));
        }
        // Still being written, by a writer that may not have its lock yet.
        WriteBytes(folder + ".Y.pdf.part-Ab12Cd", "partial");
        // Named like ours but not a file of ours.
        ASSERT_TRUE(QDir().mkpath(folder + ".D.pdf.part-Ab12Cd"));
        // The link leads to a file that is an hour old, so it must be spared for being a link and
        // not for its age.
        ASSERT_TRUE(QFile::link(folder + "notes.pdf", folder + ".L.pdf.part-Ab12Cd"));
        // Collects what has to survive. The folder .D.pdf.part-Ab12Cd is not in the list, because
        // Tree() does not show empty folders; it is checked at the end.
        for (const QString& name : theirs + QStringList{".Y.pdf.part-Ab12Cd", ".L.pdf.part-Ab12Cd"})
            kept << sub + name;
    }
    const QStringList before = Tree(out_);

    // Not while another export works in the folder: the files may be its own.
    {
        LockHolder exporting(
            [&] { return core::FileLock::OnFolder(out_, core::FileLock::Mode::Shared, 0); });
        // Without the lock the next checks would prove nothing about a busy folder.
        ASSERT_TRUE(exporting.held());
        EXPECT_EQ(RemoveStaleExportParts(out_), 0);
        // The shared lock does not keep a second export out, it only stops the tidying: the new
        // PDF appears and all partial files are still there.
        ASSERT_TRUE(CommitDocument(batch_, {"A"}, FileOptions(kExportPdf), out_, {"B1_A"}));
        QStringList all = before + QStringList{"B1_A.pdf"};
        all.sort();
        EXPECT_EQ(Tree(out_), all);
    }

    // The lock is released now, so the same export may tidy the folder before it writes.
    ASSERT_TRUE(CommitDocument(batch_, {"A"}, FileOptions(kExportPdf), out_, {"B1_A"}));
    // While an export writes, its folder is not idle: no other export tidies it.
    std::atomic<int> reports{0}, idleWhileWriting{0};
    core::Progress watch;
    watch.report = [&](double, const QString&) {
        ++reports;
        // Tries to get the idle folder's lock from inside the running export. Each success would
        // mean that another export could delete this one's temporary file.
        if (core::FileLock::OnFolderIfIdle(out_ + "N/"))
            ++idleWhileWriting;
    };
    ASSERT_TRUE(SaveAsDocument(batch_, "A", kExportTif, false, 0, 0, out_, "1", "N", watch));
    // If the callback never ran, the zero below would be true without any probe having been made.
    EXPECT_GT(reports, 0);
    EXPECT_EQ(idleWhileWriting, 0);
    QStringList expected = kept + QStringList{"B1_A.pdf", "N/N.tif"};
    expected.sort();
    // Both folders are tidy now. The root was cleaned by way of CommitDocument, and N/ by the
    // export that wrote its own file there.
    EXPECT_EQ(Tree(out_), expected);
    EXPECT_TRUE(QFileInfo(out_ + "N/.D.pdf.part-Ab12Cd").isDir());
    EXPECT_EQ(PdfPages(out_ + "B1_A.pdf"), 3);
}

TEST_F(ExportTest, RefusesExportOntoTheBatches) {
    const QString link = Path("link");
    ASSERT_TRUE(QFile::link(core::BatchRoot, link));
    // Each row reaches the batches by another way: the root itself, a new folder in it, a batch
    // folder, a detour with "..", a symbolic link, and a parent folder whose new sub-folder would
    // be the root. In the third row the export would write onto its own source, A.tif.
    const struct {
        QString root;
        const char* sub;
        QString name;
    } cases[] = {
        {core::BatchRoot, "0", "A"},
        {core::BatchRoot + "/", "1", "X"},
        {batch_.Path() + "/", "0", "A"},
        {batch_.Path() + "/../B1/sub/", "0", "A"},
        {link + "/B1", "0", "A"},
        {core::AppFolder + "/", "1", core::kBatchFolderName}, // the folder becomes BatchRoot
    };
    const QByteArray source = ReadBytes(batch_.DocumentImagePath("A"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.toStdString());
        // With sub-folders the target is root plus name, so that is the path to test. AppFolder
        // alone lies outside the batches, but with the folder name added it does not.
        EXPECT_TRUE(IsInsideBatchRoot(c.sub == QString("1") ? c.root + "/" + c.name : c.root));
        EXPECT_FALSE(SaveAsDocument(batch_, "A", kExportTif, false, 0, 0, c.root, c.sub, c.name));
        EXPECT_FALSE(SaveAsDocument(batch_, "A", kExportTif, true, 0, 0, c.root, c.sub, c.name));
    }
    EXPECT_EQ(ReadBytes(batch_.DocumentImagePath("A")), source);
    // Not even a temporary file may appear beside the source, so hidden files are listed too.
    EXPECT_EQ(QDir(batch_.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"A.tif"});
    EXPECT_FALSE(IsInsideBatchRoot(core::AppFolder));
    // A neighbour whose name merely begins like the batch root is no match, so comparing the paths
    // as plain text prefixes would not be enough.
    EXPECT_FALSE(IsInsideBatchRoot(core::BatchRoot + "x/B1"));
    EXPECT_TRUE(ReadLog().contains("DocumentHelper-SaveAsDocument-the export folder lies inside"));
}

TEST_F(ExportTest, RefusesNamesThatLeaveTheExportFolder) {
    for (QString name : {"", "../up", "a/b", ".hidden", "a\\b"}) {
        // The root is one level deeper, in out_ + "in/", so that "../up" would land in a place the
        // test can still search.
        EXPECT_FALSE(SaveAsDocument(batch_, "A", kExportTif, false, 0, 0, out_ + "in/", "1", name))
            << name.toStdString();
    }
    // The sub-folder choice must be "0" or "1"; other text is refused and not read as one of them.
    EXPECT_FALSE(SaveAsDocument(batch_, "A", kExportTif, false, 0, 0, out_, "x", "N"));
    EXPECT_TRUE(Tree(Path("")).filter("up").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(out_ + "N.tif"));
}

// Every file we write goes through a temporary file and a rename: the result
// must look like a plain creation (the umask applied) or, when it replaces a
// file, keep that file's mode.
TEST_F(ExportTest, NewFilesTakeTheUmaskAndRewrittenFilesKeepTheirMode) {
    const QString doc = batch_.DocumentImagePath("N");
    const QString source = batch_.DocumentImagePath("A");
    // Each writer creates its file when it is missing and rewrites it otherwise.
    const struct {
        // The writers take different routes to disk, and each must give the same modes. The
        // lambdas refer to the fixture and to the local paths above, which live as long as the
        // table.
        const char* what;
        QString file;
        std::function<bool()> write;
    } writers[] = {
        {"TIFF export", out_ + "X.tif",
         [this] { return SaveAsDocument(batch_, "A", kExportTif, false, 0, 0, out_, "0", "X"); }},
        {"PDF export", out_ + "X.pdf",
         [this] { return SaveAsDocument(batch_, "A", kExportPdf, false, 0, 0, out_, "0", "X"); }},
        {"page file", out_ + "P/002.tif",
         [this] { return SaveAsDocument(batch_, "A", kExportTif, true, 0, 0, out_, "1", "P"); }},
        {"document", doc,
         [&] {
             // The first call finds no file and composes one from two pages of A; later calls
             // rewrite it by moving a page. One entry thus covers both creating and rewriting.
             return QFileInfo::exists(doc)
                        ? MovePage(doc, 1, 3, true).ok()
                        : imaging::ComposeTiffFile(doc, {{source, 1}, {source, 2}}).ok();
         }},
        {"sidecar", batch_.SidecarPath("A"),
         [this] { return SaveDocumentToTifDB(batch_, NumberedDocument(3, "A")); }},
        {"data.ini", core::IniFilePath(),
         [] { return core::WriteIni(core::IniFilePath(), "Export", "Key", "Value"); }},
    };
    // Declared outside the loop, so that the original umask comes back once, after the last round
    // or an early exit.
    UmaskScope umask;
    for (mode_t mask : {mode_t(022), mode_t(002)}) {
        umask.Set(mask);
        for (const auto& w : writers) {
            SCOPED_TRACE(std::string(w.what) + " new, umask 0" +
                         QString::number(mask, 8).toStdString());
            // Removing the file forces the path that creates it. In the first round there may be
            // nothing to remove, so the result is not checked.
            QFile::remove(w.file);
            ASSERT_TRUE(w.write());
            // A plain creation asks for 0666 and the umask takes bits away: 022 leaves 0644 and
            // 002 leaves 0664.
            EXPECT_EQ(Mode(w.file), 0666u & ~unsigned(mask));
        }
        // Needs the loop above to have run, because the files must exist before their mode can be
        // changed.
        for (const auto& w : writers) {
            SCOPED_TRACE(std::string(w.what) + " rewritten, umask 0" +
                         QString::number(mask, 8).toStdString());
            // Sets 0640, which neither umask would produce, so finding it after the rewrite shows
            // that the mode was carried over from the old file.
            ASSERT_TRUE(QFile::setPermissions(w.file, QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ReadGroup));
            ASSERT_TRUE(w.write());
            EXPECT_EQ(Mode(w.file), 0640u);
        }
    }
}

} // namespace
} // namespace ll::test
