// ledgerline-cli's scanner commands end to end against SANE's test device,
// in a private application folder.
#include "ToolRun.h"
#include "core/TestSupport.h"
#include "imaging/TiffFile.h"
#include "scanning/SaneTestEnvironment.h"

#include <QDir>
#include <leptonica/allheaders.h>

namespace ll::test {
namespace {

class ScanCliTest : public AppFolderTest {
protected:
    void SetUp() override {
        EnsureSaneTestConfig(); // inherited by the program
        AppFolderTest::SetUp();
        home_ = Path("home");
        QDir().mkpath(home_ + "/Batchs/B1");
        // The shipped configuration with a small frame and few dots, so the
        // run is quick; its profiles stay as shipped.
        QFile shipped(QStringLiteral(LEDGERLINE_RESOURCES_DIR) + "/ScannerConfig.xml");
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        QString xml = QString::fromUtf8(shipped.readAll());
        xml.replace("<Resolution>300</Resolution>", "<Resolution>75</Resolution>")
            .replace("<WMargin>8.27</WMargin>", "<WMargin>1</WMargin>")
            .replace("<HMargin>11.69</HMargin>", "<HMargin>1</HMargin>");
        WriteBytes(home_ + "/ScannerConfig.xml", xml.toUtf8());
    }
    ToolRun Cli(QStringList args, const QProcessEnvironment& env = {}) {
        args.prepend(home_);
        args.prepend("--home");
        return Tool(LEDGERLINE_CLI, args, env);
    }
    QString Doc(const QString& id) const { return home_ + "/Batchs/B1/" + id + ".tif"; }
    QString home_;
};

TEST_F(ScanCliTest, DevicesListsTheTestDevice) {
    const ToolRun r = Cli({"devices"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("test:0\t")) << r.out.toStdString();
}

// Some backends keep C++ objects of their own that die with the process; the
// library has to be shut down before that, not from an exit handler.
TEST_F(ScanCliTest, DevicesEndsCleanlyWithABackendThatHasStaticObjects) {
    if (!QFile::exists(QStringLiteral(LEDGERLINE_SANE_LIBDIR) + "/sane/libsane-genesys.so.1"))
        GTEST_SKIP() << "the genesys backend is not installed";
    const QString conf = Path("sane.d");
    WriteBytes(conf + "/dll.conf", "test\ngenesys\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SANE_CONFIG_DIR", conf + ":"); // the system folder for genesys.conf
    const ToolRun r = Cli({"devices"}, env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("test:0\t")) << r.out.toStdString();
}

TEST_F(ScanCliTest, ScanMakesAppendsAndInserts) {
    ToolRun r = Cli({"scan", "B1", "--device", "test:0", "--profile", "黑白文档"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList names = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(names.size(), 1);
    const QString doc = names[0];
    EXPECT_EQ(imaging::TiffPageCount(Doc(doc)), 10);

    r = Cli({"scan", "B1", "--device", "test:0", "--append", doc});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_EQ(imaging::TiffPageCount(Doc(doc)), 20);

    r = Cli({"scan", "B1", "--insert", doc + ":3"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(imaging::TiffPageCount(Doc(doc)), 30);
    EXPECT_EQ(QDir(home_ + "/Batchs/B1").entryList({"*.tif"}, QDir::Files).size(), 1);
}

TEST_F(ScanCliTest, BadRequestsFailWithoutScanning) {
    struct Case {
        QStringList args;
        int code;
    } cases[] = {
        {{"scan", "Nope"}, 1},
        {{"scan", "B1", "--profile", "没有这个"}, 1},
        {{"scan", "B1", "--device", "nosuch:9"}, 1},
        {{"scan", "B1", "--append", "Missing"}, 1},
        {{"scan", "B1", "--append", "../x"}, 1},
        {{"scan", "B1", "--insert", "Doc"}, 2},
        {{"scan", "B1", "--append", "A", "--insert", "A:1"}, 2},
        {{"scan"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun r = Cli(c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_TRUE(QDir(home_ + "/Batchs/B1").entryList(QDir::Files).isEmpty());
}

TEST_F(ScanCliTest, ProcessRunsTheProfileOnAFile) {
    // Four pages: text, blank, text, blank; the blank-split profile keeps
    // them all and reports two documents.
    const QString file = Path("in.tif");
    for (int i = 0; i < 4; ++i) {
        Pix* pix = pixCreate(1600, 2000, 1);
        if (i % 2 == 0) {
            Box* box = boxCreate(400, 600, 800, 40);
            pixSetInRect(pix, box);
            boxDestroy(&box);
        }
        pixSetResolution(pix, 200, 200);
        ASSERT_TRUE(imaging::AppendTiffPage(file, imaging::Image(imaging::PixPtr(pix))).ok());
    }
    const ToolRun r =
        Cli({"process", file, "--profile", "空白页分割文档", "--out", Path("out.tif")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(imaging::TiffPageCount(Path("out.tif")), 4);
    EXPECT_TRUE(r.out.contains("document split: 2 document(s)")) << r.out.toStdString();
    EXPECT_EQ(imaging::TiffPageCount(file), 4); // the input stays
}

// Pages are cleaned on several threads and written in order: the file is
// byte for byte what one thread writes, blank pages dropped at their place.
TEST_F(ScanCliTest, ProcessOnSeveralThreadsWritesWhatOneThreadWrites) {
    // The black-and-white profile (borders, deskew) with the blank test on.
    QString xml = QString::fromUtf8(ReadBytes(home_ + "/ScannerConfig.xml"));
    xml.replace(xml.indexOf("<AutoRemoveBlankPage>0"), 22, "<AutoRemoveBlankPage>1");
    WriteBytes(home_ + "/ScannerConfig.xml", xml.toUtf8());

    const QString file = Path("in.tif");
    for (int i = 0; i < 7; ++i) {
        imaging::PixPtr pix(pixCreate(1200, 1600, 1));
        if (i != 1 && i != 4) {
            // Slanted lines of "text" in a black frame, different per page.
            for (int line = 0; line < 20; ++line) {
                const int y = 300 + line * 50 + i * 3;
                for (int x = 200; x < 1000; x += 9)
                    pixRasterop(pix.get(), x, y + (x - 200) * (i + 1) / 200, 6, 14, PIX_SET,
                                nullptr, 0, 0);
            }
            Box* frame = boxCreate(0, 0, 1200, 40 + i * 5);
            pixSetInRect(pix.get(), frame);
            boxDestroy(&frame);
        }
        pixSetResolution(pix.get(), 200, 200);
        ASSERT_TRUE(imaging::AppendTiffPage(file, imaging::Image(std::move(pix))).ok());
    }
    QStringList dropped[2];
    for (int run = 0; run < 2; ++run) {
        const QString out = Path(QString("out%1.tif").arg(run));
        const ToolRun r = Cli({"process", file, "--profile", "黑白文档", "--out", out, "--threads",
                               run == 0 ? "1" : "3"});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        for (const QString& line : r.out.split('\n'))
            if (line.contains("dropped"))
                dropped[run] << line;
    }
    EXPECT_EQ(dropped[0], QStringList({"page 2: blank, dropped", "page 5: blank, dropped"}));
    EXPECT_EQ(dropped[1], dropped[0]);
    EXPECT_EQ(imaging::TiffPageCount(Path("out0.tif")), 5);
    EXPECT_EQ(ReadBytes(Path("out0.tif")), ReadBytes(Path("out1.tif")));

    EXPECT_EQ(Cli({"process", file, "--profile", "黑白文档", "--threads", "0"}).code, 2);
}

} // namespace
} // namespace ll::test
