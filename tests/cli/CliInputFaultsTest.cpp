// ledgerline-cli fed awkward names and damaged files: it refuses or reports
// them plainly and names the cause.
#include "ToolRun.h"
#include "core/TestSupport.h"
#include "imaging/DamagedTiff.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ll::test {
namespace {

// Runs the command line tool against a home folder inside the test's own folder, then judges it by
// exit code, output text and what is left on disk. The tests build their state through the tool
// itself and write a file directly where they need content that is damaged or altered. A setup
// step uses ASSERT where later checks would mean nothing without it.
class CliInputFaultsTest : public AppFolderTest {
protected:
    void SetUp() override {
        AppFolderTest::SetUp();
        home_ = Path("home");
    }
    // Prepending in reverse order puts "--home", then the folder, ahead of the command, so no run
    // falls back on another home.
    ToolRun Cli(QStringList args) {
        args.prepend(home_);
        args.prepend("--home");
        return Tool(LEDGERLINE_CLI, args);
    }
    // Page i is 60 + i pixels wide, so two pages measure 60 and 61 and can be told apart. EXPECT
    // is used because ASSERT cannot return from a function that has a result.
    QString MakeTiff(const QString& name, int pages) {
        const QString file = Path(name);
        for (int i = 0; i < pages; ++i)
            EXPECT_TRUE(imaging::AppendTiffPage(file, imaging::BlankCanvas(60 + i, 40, 1)).ok());
        return file;
    }
    QString home_;
};

TEST_F(CliInputFaultsTest, NamesWithDotsBlanksAndDirectionControls) {
    // A dotted batch is made, and found again under the name typed with blanks.
    const ToolRun made = Cli({"batch", "new", "2024.01"});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_TRUE(QFileInfo(home_ + "/Batchs/2024.01").isDir());
    const ToolRun imported =
        Cli({"import", " 2024.01 ", MakeTiff("a.tif", 2), MakeTiff("b.tif", 1)});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    // The import prints one document name per line, so two files must give two lines.
    const QStringList docs = imported.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(docs.size(), 2);
    const QString doc = docs[0];
    EXPECT_EQ(Cli({"pages", "2024.01\t", " " + doc}).code, 0);
    const ToolRun merged = Cli({"merge", "2024.01", " v1.2 ", doc, "  " + doc + " "});
    EXPECT_EQ(merged.code, 2) << "the same document twice, once with blanks";

    // U+202E reverses the display order of the text after it, and U+3000 is a wide blank, so that
    // name is nothing but blank.
    const QString rlo = QString(QChar(0x202E));
    for (const QString& name : QStringList{QString(QChar(0x3000)), "gpj" + rlo + "exe", ".hidden"})
        EXPECT_EQ(Cli({"batch", "new", name}).code, 1) << name.toStdString();
    EXPECT_EQ(Cli({"merge", "2024.01", "x" + rlo + "y", doc, docs[1]}).code, 1);
    // The second part, "b:2", is well formed, so the one bad name must fail the whole split and
    // leave the source document in place.
    const ToolRun split = Cli({"split", "2024.01", doc, "--manual", "a" + rlo + ":1;b:2"});
    EXPECT_EQ(split.code, 1);
    EXPECT_TRUE(QFileInfo::exists(home_ + "/Batchs/2024.01/" + doc + ".tif"));
    EXPECT_EQ(QDir(home_ + "/Batchs").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{"2024.01"});
}

TEST_F(CliInputFaultsTest, APageThatCannotBeDecodedIsReportedAsFailed) {
    ASSERT_EQ(Cli({"batch", "new", "B1"}).code, 0);
    // Written straight into the batch folder, without an import. Both pages are counted, yet the
    // second one's picture cannot be decoded.
    WriteBytes(home_ + "/Batchs/B1/D.tif", TiffWithUndecodablePage(2, 2));
    ASSERT_EQ(imaging::TiffPageCount(home_ + "/Batchs/B1/D.tif"), 2);

    const ToolRun listed = Cli({"pages", "B1", "D", "--json"});
    EXPECT_EQ(listed.code, 0) << "no analysis asked, nothing decoded";

    for (const QStringList& flags : {QStringList{"--blank", "--barcode"}, {"--blank"}}) {
        const ToolRun analysed = Cli(QStringList{"pages", "B1", "D", "--json"} + flags);
        EXPECT_EQ(analysed.code, 1) << flags.join(' ').toStdString();
        EXPECT_TRUE(analysed.err.contains("could not be read for the analysis: 2"))
            << analysed.err.toStdString();
        const QJsonArray pages = QJsonDocument::fromJson(analysed.out.toUtf8()).array();
        ASSERT_EQ(pages.size(), 2);
        EXPECT_FALSE(pages[0].toObject()["AnalysisFailed"].toBool());
        // toBool also gives false for a missing key, so the good page's key is checked separately.
        EXPECT_TRUE(pages[0].toObject().contains("AnalysisFailed"));
        EXPECT_TRUE(pages[1].toObject()["AnalysisFailed"].toBool());
    }
}

TEST_F(CliInputFaultsTest, AFailedImportKeepsTheOperatorTextAndNamesTheCause) {
    ASSERT_EQ(Cli({"batch", "new", "B1"}).code, 0);
    WriteBytes(Path("notes.txt"), "just words, not a picture");
    // The PNG stops after its signature and the start of its first chunk. The TIFF header points
    // to a directory at offset 8, just where the 8-byte file ends; its length is passed because
    // the text contains zero bytes.
    WriteBytes(Path("cut.png"), QByteArray::fromHex("89504E470D0A1A0A0000000D49484452"));
    WriteBytes(Path("cut.tif"), QByteArray("II*\0\x08\0\0\0", 8));
    const struct {
        const char* file;
        const char* cause;
    } cases[] = {
        {"notes.txt", "unsupported format"},
        {"cut.png", "unreadable image"},
        {"cut.tif", "unreadable image"},
    };
    for (const auto& c : cases) {
        const ToolRun r = Cli({"import", "B1", Path(c.file)});
        EXPECT_EQ(r.code, 1) << c.file;
        EXPECT_TRUE(r.err.contains(QStringLiteral("导入文档时，复制文件失败!"))) << c.file;
        EXPECT_TRUE(r.err.contains(c.cause)) << r.err.toStdString();
    }
    QDir logs(home_ + "/Log");
    const QStringList days = logs.entryList(QDir::Files);
    ASSERT_EQ(days.size(), 1);
    const QString log = QString::fromUtf8(ReadBytes(logs.filePath(days[0])));
    // One text file and two cut pictures give counts of 1 and 2, so each failure is logged exactly
    // once.
    EXPECT_EQ(log.count("unsupported format"), 1);
    EXPECT_EQ(log.count("unreadable image"), 2);
    EXPECT_TRUE(QDir(home_ + "/Batchs/B1").isEmpty());
}

TEST_F(CliInputFaultsTest, AScanProfileHiddenByABadValueNamesThatValue) {
    ASSERT_EQ(Cli({"batch", "new", "B1"}).code, 0);
    QFile shipped(QStringLiteral(LEDGERLINE_RESOURCES_DIR) + "/ScannerConfig.xml");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QByteArray xml = shipped.readAll();
    // Without this check, a changed resource would make the replace do nothing and the test would
    // run on a valid profile. The new value has two letters O in place of the zeros.
    ASSERT_TRUE(xml.contains("<Resolution>300</Resolution>"));
    xml.replace("<Resolution>300</Resolution>", "<Resolution>3OO</Resolution>");
    WriteBytes(home_ + "/ScannerConfig.xml", xml);

    const ToolRun r = Cli({"scan", "B1", "--profile", QStringLiteral("黑白文档")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("no scan profile named")) << r.err.toStdString();
    // The message must give the setting's path and its raw text, since "no scan profile named"
    // alone would not lead to the bad value.
    EXPECT_TRUE(r.err.contains("Setting/Scanners/Scanner/Resolution = \"3OO\""))
        << r.err.toStdString();
}

} // namespace
} // namespace ll::test
