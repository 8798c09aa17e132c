// ledgerline-cli export --ocr end to end: printed Chinese and English pages
// exported as searchable PDFs, checked with poppler's and qpdf's own tools.
#include "ToolRun.h"
#include "core/TestSupport.h"
#include "imaging/OcrFixtures.h"
#include "imaging/TiffFile.h"

#include <QDir>
#include <QFileInfo>

namespace ll::test {
namespace {

class OcrCliTest : public AppFolderTest {
protected:
    ToolRun Cli(QStringList args, const QProcessEnvironment& env = {}) {
        args.prepend(Path("home"));
        args.prepend("--home");
        return Tool(LEDGERLINE_CLI, args, env);
    }
    // The "enc" column of pdfimages -list.
    static QStringList Encodings(const QString& pdf) {
        QStringList encodings;
        for (const QString& line : Tool("pdfimages", {"-list", pdf}).out.split('\n').mid(2))
            if (line.simplified().split(' ').size() > 8)
                encodings << line.simplified().split(' ')[8];
        return encodings;
    }
};

// A bilevel and a gray scan of a printed page: the PDFs keep the images as
// stored (G4, JPEG) and give back nearly every printed word.
TEST_F(OcrCliTest, ExportedPdfsAreSearchableAndKeepTheirImages) {
    ASSERT_EQ(Cli({"batch", "new", "B1"}).code, 0);
    const auto bilevel = ocr::PrintText(1), gray = ocr::PrintText(8);
    ASSERT_TRUE(imaging::AppendTiffPage(Path("bilevel.tif"), bilevel.image).ok());
    ASSERT_TRUE(imaging::AppendTiffPage(Path("gray.tif"), gray.image).ok());
    const ToolRun imported = Cli({"import", "B1", Path("bilevel.tif"), Path("gray.tif")});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    const QStringList docs = imported.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(docs.size(), 2);

    const QString out = Path("out");
    const ToolRun exported = Cli({"export", "B1", "--to", out, "--type", "pdf", "--ocr"});
    ASSERT_EQ(exported.code, 0) << exported.err.toStdString();
    // The engine's own chatter stays off the terminal.
    EXPECT_TRUE(exported.err.isEmpty()) << exported.err.toStdString();
    const struct {
        QString doc;
        const ocr::PrintedPage& printed;
        const char* encoding;
    } cases[] = {{docs[0], bilevel, "ccitt"}, {docs[1], gray, "jpeg"}};
    QStringList missed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        const QString pdf = out + "/" + c.doc + ".pdf";
        EXPECT_EQ(Tool("qpdf", {"--check", pdf}).code, 0);
        EXPECT_EQ(Encodings(pdf), QStringList{c.encoding});
        const QString text = Tool("pdftotext", {pdf, "-"}).out;
        const QStringList missing = ocr::MissingWords(c.printed.words, text);
        EXPECT_LE(missing.size(), c.printed.words.size() / 20)
            << missing.join(' ').toStdString() << "\n"
            << text.toStdString();
        // A Chinese phrase comes out whole, as a viewer's search needs it.
        EXPECT_TRUE(text.contains("增值税专用发票")) << text.toStdString();
        missed += missing;
    }

    // The recognised words stay with the documents: find names both by a
    // Chinese phrase and by an English word that the recognition read.
    const auto firstRead = [&](bool chinese) {
        for (const QString& word : bilevel.words)
            if (!missed.contains(word) && (word.front().unicode() >= 0x4E00) == chinese)
                return word;
        return QString();
    };
    for (const QString& word : {firstRead(true), firstRead(false).toUpper()}) {
        SCOPED_TRACE(word.toStdString());
        ASSERT_FALSE(word.isEmpty());
        const ToolRun found = Cli({"find", "B1", word});
        EXPECT_EQ(found.code, 0) << found.err.toStdString();
        EXPECT_EQ(found.out, docs[0] + "\t1\n" + docs[1] + "\t1\n");
    }
}

TEST_F(OcrCliTest, RecognitionOptionsAreChecked) {
    ASSERT_EQ(Cli({"batch", "new", "B1"}).code, 0);
    const ocr::PrintedPage page = ocr::PrintText(1, 100);
    ASSERT_TRUE(imaging::AppendTiffPage(Path("p.tif"), page.image).ok());
    ASSERT_EQ(Cli({"import", "B1", Path("p.tif")}).code, 0);
    const QString out = Path("out");
    const struct {
        QStringList args;
        int code;
    } cases[] = {
        {{"--type", "tif", "--ocr"}, 2},
        {{"--type", "pdf", "--lang", "eng"}, 2},
        {{"--type", "pdf", "--ocr", "--lang", "xx_none"}, 1},
        {{"--type", "pdf", "--ocr", "--lang", "../eng"}, 1},
    };
    for (const auto& c : cases) {
        const ToolRun run = Cli(QStringList{"export", "B1", "--to", out} + c.args);
        EXPECT_EQ(run.code, c.code) << c.args.join(' ').toStdString() << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out)) << "nothing exported";
    }
}

// Without its recognition module (gone, or not a library) the program still
// starts and exports without recognition; an export with recognition fails
// saying why, leaves no file and logs the cause.
TEST_F(OcrCliTest, AMissingRecognitionModuleFailsOnlyTheRecognition) {
    ASSERT_EQ(Cli({"batch", "new", "B1"}).code, 0);
    const ocr::PrintedPage page = ocr::PrintText(1, 100);
    ASSERT_TRUE(imaging::AppendTiffPage(Path("p.tif"), page.image).ok());
    ASSERT_EQ(Cli({"import", "B1", Path("p.tif")}).code, 0);
    WriteBytes(Path("not-a-library.so"), "text");
    for (const QString& module : {Path("missing/libledgerline-ocr.so"), Path("not-a-library.so")}) {
        SCOPED_TRACE(module.toStdString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LEDGERLINE_OCR_MODULE", module);
        const QString out = Path("out");
        const ToolRun recognised =
            Cli({"export", "B1", "--to", out, "--type", "pdf", "--ocr"}, env);
        EXPECT_EQ(recognised.code, 1);
        EXPECT_TRUE(recognised.err.contains("libledgerline-ocr.so"))
            << recognised.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out)) << "nothing exported";
        QString log;
        for (const QFileInfo& file : QDir(Path("home/Log")).entryInfoList(QDir::Files))
            log += QString::fromUtf8(ReadBytes(file.filePath()));
        EXPECT_TRUE(log.contains(module)) << log.toStdString();

        const ToolRun plain = Cli({"export", "B1", "--to", out, "--type", "pdf"}, env);
        EXPECT_EQ(plain.code, 0) << plain.err.toStdString();
        EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 1);
        QDir(out).removeRecursively();
    }
}

} // namespace
} // namespace ll::test
