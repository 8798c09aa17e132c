// ledgerline-cli end to end: the built program run on generated documents in
// a private application folder, its files checked with libtiff's and qpdf's
// own tools.
#include "ToolRun.h"
#include "core/AppGlobals.h"
#include "core/BatchContext.h"
#include "core/TestSupport.h"
#include "docstore/Sidecar.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/PageFixtures.h"
#include "imaging/TiffFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace ll::test {
namespace {

// Runs the built command line program as a separate process and judges it by its exit status, its
// printed output and the files it leaves under a private home folder. Test pages differ in pixel
// width, so the widths tiffinfo reports show which pages a document holds and in what order.
// Commands build on one another: a batch is made, import prints document names, and later commands
// take those names, so key steps use ASSERT to end a test early. Some tests also write or read
// sidecars in the test process through docstore, on the same folder. Status 1 stands for a request
// that could not be carried out, 2 for an unusable command line.
class CliTest : public AppFolderTest {
protected:
    // Input files made with Path() lie beside home_, not in it, so they do not mix with the
    // batches the program keeps there.
    void SetUp() override {
        AppFolderTest::SetUp();
        home_ = Path("home");
    }
    // The two prepends run in reverse of the final order: the folder goes in first, then "--home"
    // in front of it, giving --home, folder, command. The list is taken by value, so callers can
    // still print their own arguments after the run.
    ToolRun Cli(QStringList args) {
        args.prepend(home_);
        args.prepend("--home");
        return Tool(LEDGERLINE_CLI, args);
    }
    // A TIFF whose pages are 1-bit, 40 pixels high and told apart by width.
    QString MakeTiff(const QString& name, std::initializer_list<int> widths) {
        // Pages are appended, so a name used twice in one test would add to the first file instead
        // of replacing it. EXPECT is used because ASSERT cannot return from a function that yields
        // a value.
        const QString file = Path(name);
        for (int w : widths)
            EXPECT_TRUE(imaging::AppendTiffPage(file, imaging::BlankCanvas(w, 40, 1)).ok());
        return file;
    }
    // The page widths tiffinfo reports for the file.
    static QList<int> TiffinfoWidths(const QString& file) {
        // The exit status is not looked at: output without any width line gives an empty list,
        // which then differs from the widths a test expects.
        ToolRun r = Tool("tiffinfo", {file});
        QList<int> widths;
        static const QRegularExpression width(R"(Image Width: (\d+))");
        for (auto it = width.globalMatch(r.out); it.hasNext();)
            widths << it.next().captured(1).toInt();
        return widths;
    }
    static int PdfPages(const QString& pdf) {
        ToolRun r = Tool("qpdf", {"--show-npages", pdf});
        // -1 can equal no real page count, so a failed qpdf run shows up as a mismatch in the
        // caller.
        return r.code == 0 ? r.out.trimmed().toInt() : -1;
    }
    static QJsonArray Json(const ToolRun& r) {
        QJsonParseError error;
        // Output that is not JSON records a failure here and yields an empty array, so callers
        // that compare sizes go on without a crash.
        QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
        return doc.array();
    }
    QString home_;
};

TEST_F(CliTest, ImportSplitMergeExport) {
    ASSERT_EQ(Cli({"batch", "new", "B1"}).code, 0);
    const ToolRun imported = Cli(
        {"import", "B1", MakeTiff("scan.tif", {100, 110, 120, 130}), MakeTiff("one.tif", {90})});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    // Import prints one document name per line. The test relies on them following the order of the
    // arguments: names[0] has to be the four-page scan, as the split below asks for its page 4.
    const QStringList names = imported.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(names.size(), 2);

    QJsonArray docs = Json(Cli({"docs", "B1", "--json"}));
    ASSERT_EQ(docs.size(), 2);
    // Adding the two counts, 4 + 1, keeps the check independent of the order in which docs lists
    // them.
    EXPECT_EQ(docs[0].toObject()["pages"].toInt() + docs[1].toObject()["pages"].toInt(), 5);

    // Split the four-page scan into fronts (pages 1, 3) and backs (4, 2).
    const ToolRun split = Cli({"split", "B1", names[0], "--manual", "F:1,3;R:4,2"});
    ASSERT_EQ(split.code, 0) << split.err.toStdString();
    EXPECT_EQ(split.out.split('\n', Qt::SkipEmptyParts), (QStringList{"F", "R"}));
    const QString batch = home_ + "/Batchs/B1/";
    EXPECT_FALSE(QFileInfo::exists(batch + names[0] + ".tif")) << "the source is removed";
    // Pages are stored in the order the list gives, not sorted: "R:4,2" takes page 4 (130) and
    // then page 2 (110).
    EXPECT_EQ(TiffinfoWidths(batch + "R.tif"), (QList<int>{130, 110}));

    // Backs scanned last sheet first: 100, 110, 120, 130 again.
    const ToolRun merged = Cli({"merge", "B1", "M", "F", "R", "--odd-even", "--back-reversed"});
    ASSERT_EQ(merged.code, 0) << merged.err.toStdString();
    EXPECT_EQ(TiffinfoWidths(batch + "M.tif"), (QList<int>{100, 110, 120, 130}));
    EXPECT_FALSE(QFileInfo::exists(batch + "F.tif"));
    EXPECT_FALSE(QFileInfo::exists(batch + "R.tif"));
    EXPECT_EQ(Json(Cli({"pages", "B1", "M", "--json"})).size(), 4);

    const QString out = Path("out");
    // Two documents are left, names[1] and M. The format joins fixed text to a two-digit counter,
    // and M comes second, hence 合同02. --batch-folder adds the B1 level, --subfolder the one per
    // document, and --per-page the files 001 to 004.
    ToolRun tif = Cli({"export", "B1", "--to", out, "--type", "tif", "--per-page", "--subfolder",
                       "--batch-folder", "--name-format", "[合同][##]"});
    ASSERT_EQ(tif.code, 0) << tif.err.toStdString();
    QStringList pageFiles = QDir(out + "/B1/合同02").entryList(QDir::Files);
    EXPECT_EQ(pageFiles, (QStringList{"001.tif", "002.tif", "003.tif", "004.tif"}));
    EXPECT_EQ(TiffinfoWidths(out + "/B1/合同02/003.tif"), QList<int>{120});

    // Without a name format the file takes the document's own name, here with the batch name and
    // an underscore in front. The earlier export went into the B1 subfolder, so the same target
    // folder holds no clash.
    ToolRun pdf =
        Cli({"export", "B1", "--to", out, "--type", "pdf", "--batch-prefix", "--delete-batch"});
    ASSERT_EQ(pdf.code, 0) << pdf.err.toStdString();
    EXPECT_EQ(PdfPages(out + "/B1_M.pdf"), 4);
    EXPECT_EQ(PdfPages(out + "/B1_" + names[1] + ".pdf"), 1);
    EXPECT_EQ(Tool("qpdf", {"--check", out + "/B1_M.pdf"}).code, 0);
    EXPECT_FALSE(QFileInfo::exists(batch)) << "deleted after every document was written";
    EXPECT_EQ(Cli({"batch", "list"}).out.trimmed(), "");
}

TEST_F(CliTest, PageCommandsKeepTheSidecarInStep) {
    ASSERT_EQ(Cli({"batch", "new", "B1"}).code, 0);
    const QString name = Cli({"import", "B1", MakeTiff("d.tif", {100, 110, 120})}).out.trimmed();
    ASSERT_FALSE(name.isEmpty());
    // Remarks tell the records apart.
    core::SetAppFolder(home_);
    // The docstore calls below run in the test process, so its application folder must be the same
    // home the program is given by --home.
    const core::BatchContext batch(home_ + "/Batchs/B1");
    docstore::Document doc;
    doc.DocumentID = name;
    for (const char* remark : {"a", "b", "c"}) {
        auto page = std::make_shared<docstore::Page>();
        // The number is taken before AddPage raises the count, so the pages become 1, 2 and 3.
        page->PageNo = QString::number(doc.PageCount() + 1);
        page->RemarkValue = remark;
        doc.AddPage(page);
    }
    // Saved under the imported document's name, these records stand in for the ones import made,
    // while the TIFF keeps its three pages. From here records and images can be compared after
    // each command.
    ASSERT_TRUE(docstore::SaveDocumentToTifDB(batch, doc));
    const QString image = batch.DocumentImagePath(name);

    // Starts the program anew on each call, so the list shows what was stored on disk and not
    // something kept from the command before.
    const auto remarks = [&] {
        QStringList list;
        for (const QJsonValue& v : Json(Cli({"pages", "B1", name, "--json"})))
            list << v.toObject()["RemarkValue"].toString();
        return list;
    };
    // Page 3 is taken out and put at position 1: a, b, c becomes c, a, b, and the widths 100, 110,
    // 120 become 120, 100, 110.
    ASSERT_EQ(Cli({"page", "B1", name, "move", "3", "1"}).code, 0);
    EXPECT_EQ(remarks(), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(TiffinfoWidths(image), (QList<int>{120, 100, 110}));
    // The new pages start at position 2 and push the old second page to 4. Their records have no
    // remark, which is why two empty strings appear.
    ASSERT_EQ(Cli({"page", "B1", name, "insert", "2", MakeTiff("ins.tif", {50, 60})}).code, 0);
    EXPECT_EQ(remarks(), (QStringList{"c", "", "", "a", "b"}));
    // Page 4 is now the record "a" with width 100. Once it is gone and the 70 wide page is
    // appended, the widths are 120, 50, 60, 110, 70.
    ASSERT_EQ(Cli({"page", "B1", name, "delete", "4"}).code, 0);
    ASSERT_EQ(Cli({"page", "B1", name, "append", MakeTiff("app.tif", {70})}).code, 0);
    EXPECT_EQ(remarks(), (QStringList{"c", "", "", "b", ""}));
    EXPECT_EQ(TiffinfoWidths(image), (QList<int>{120, 50, 60, 110, 70}));
    ASSERT_EQ(Cli({"page", "B1", name, "rotate-all", "left"}).code, 0);
    // A quarter turn swaps the sides, so the common height of 40 becomes the width of all five
    // pages.
    EXPECT_EQ(TiffinfoWidths(image), (QList<int>{40, 40, 40, 40, 40}));
    EXPECT_EQ(remarks().size(), 5);

    // Out of range: a failure, and nothing changes.
    const QByteArray before = ReadBytes(image);
    // The document has five pages counted from 1, so 6 is one past the end and 0 one before the
    // start. Comparing the bytes shows that the file was not even rewritten with equal pages in
    // other bytes.
    EXPECT_EQ(Cli({"page", "B1", name, "delete", "6"}).code, 1);
    EXPECT_EQ(Cli({"page", "B1", name, "move", "0", "2"}).code, 1);
    EXPECT_EQ(ReadBytes(image), before);
}

TEST_F(CliTest, BarcodeSplitKeepsTheValuesItReadInTheNewSidecars) {
    ASSERT_EQ(Cli({"batch", "new", "B1"}).code, 0);
    // A plain page, then two documents each opened by a barcode page.
    const QString file = Path("scan.tif");
    const auto add = [&](const std::string& barcode) {
        imaging::PixPtr page = pages::WhitePage(1240, 1754, 150);
        if (!barcode.empty()) {
            imaging::PixPtr symbol = pages::Barcode("Code128", barcode, 3);
            pages::Paste(page.get(), symbol.get(), 200, 200);
        }
        EXPECT_TRUE(imaging::AppendTiffPage(file, pages::MakeImage(std::move(page))).ok());
    };
    // Five pages: 1 has no barcode before it, INV-1 opens 2 and 3, INV-2 opens 4 and 5. That makes
    // three documents of one, two and two pages.
    for (const char* barcode : {"", "INV-1", "", "INV-2", ""})
        add(barcode);
    const QString name = Cli({"import", "B1", file}).out.trimmed();
    ASSERT_FALSE(name.isEmpty());

    // A lone parenthesis is not a valid regular expression. It is refused as a usage error that
    // names the option, and the source must survive, since the next split works on the same
    // document.
    const ToolRun unreadable = Cli({"split", "B1", name, "--barcode", "--pattern", "("});
    EXPECT_EQ(unreadable.code, 2);
    EXPECT_TRUE(unreadable.err.contains("--pattern")) << unreadable.err.toStdString();
    const ToolRun split =
        Cli({"split", "B1", name, "--barcode", "--name-by-barcode", "--pattern", "^INV-\\d$"});
    ASSERT_EQ(split.code, 0) << split.err.toStdString();
    const QStringList made = split.out.trimmed().split('\n');
    ASSERT_EQ(made.size(), 3);
    // The first document holds the page before any barcode, so it has no barcode to be named by
    // and its name is left unchecked here.
    EXPECT_EQ(made.mid(1), (QStringList{"INV-1", "INV-2"}));
    for (const QString& doc : {QString("INV-1"), QString("INV-2")}) {
        core::SetAppFolder(home_);
        const core::BatchContext batch(home_ + "/Batchs/B1");
        // Read from the sidecar itself, not analysed again.
        const auto stored = docstore::GetDocumentForTifDB(batch, doc);
        ASSERT_TRUE(stored) << doc.toStdString();
        ASSERT_EQ(stored->PageCount(), 2);
        EXPECT_EQ(stored->GetPage(1)->BarcodeValue, doc);
        // The second page carries no symbol, and its record stays empty: the value belongs to the
        // page it was read from, not to the whole document.
        EXPECT_EQ(stored->GetPage(2)->BarcodeValue, "");
    }
    EXPECT_FALSE(QFileInfo::exists(home_ + "/Batchs/B1/" + name + ".tif"));

    // Exported by their barcodes, the one without any by the fallback; no
    // counter is needed.
    const ToolRun exported = Cli({"export", "B1", "--to", Path("out"), "--name-format", "[条码]",
                                  "--barcode-fallback", "无条码"});
    ASSERT_EQ(exported.code, 0) << exported.err.toStdString();
    QStringList files = QDir(Path("out")).entryList(QDir::Files);
    // QStringList::sort compares by character code, so the Latin names come before 无条码 whatever
    // order the folder listing used.
    files.sort();
    EXPECT_EQ(files, (QStringList{"INV-1.tif", "INV-2.tif", "无条码.tif"}));
}

TEST_F(CliTest, ASplitWhoseRecordsCannotBeWrittenFailsAndKeepsTheSource) {
    ASSERT_EQ(Cli({"batch", "new", "B1"}).code, 0);
    const QString name = Cli({"import", "B1", MakeTiff("d.tif", {100, 110, 120})}).out.trimmed();
    const QString batch = home_ + "/Batchs/B1/";
    // A folder where the second new document's sidecar has to go.
    ASSERT_TRUE(QDir().mkpath(batch + "P2.tif.db"));
    const ToolRun split = Cli({"split", "B1", name, "--manual", "P1:1;P2:2,3"});
    EXPECT_EQ(split.code, 1);
    EXPECT_TRUE(QFileInfo::exists(batch + name + ".tif"));
    EXPECT_EQ(TiffinfoWidths(batch + name + ".tif"), (QList<int>{100, 110, 120}));
    // Nothing stands in the way of P1, yet neither its image nor its sidecar may remain: a split
    // takes effect as a whole or not at all.
    EXPECT_FALSE(QFileInfo::exists(batch + "P1.tif"));
    EXPECT_FALSE(QFileInfo::exists(batch + "P1.tif.db"));
    EXPECT_FALSE(QFileInfo::exists(batch + "P2.tif"));
}

TEST_F(CliTest, AManualSplitThatLeavesPagesOutNeedsDropUnlisted) {
    ASSERT_EQ(Cli({"batch", "new", "B1"}).code, 0);
    const QString name =
        Cli({"import", "B1", MakeTiff("d.tif", {100, 110, 120, 130, 140})}).out.trimmed();
    const QString batch = home_ + "/Batchs/B1/";
    const ToolRun refused = Cli({"split", "B1", name, "--manual", "P1:1;P2:3"});
    EXPECT_EQ(refused.code, 1);
    // Of five pages, 1 and 3 are listed, so 2, 4 and 5 are left over, and neighbours are written
    // as a range. The space at the end of the searched text makes sure the list stops at 5.
    EXPECT_TRUE(refused.err.contains("pages 2,4-5 ")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("--drop-unlisted"));
    EXPECT_EQ(TiffinfoWidths(batch + name + ".tif"), (QList<int>{100, 110, 120, 130, 140}));
    EXPECT_FALSE(QFileInfo::exists(batch + "P1.tif"));

    const ToolRun dropped = Cli({"split", "B1", name, "--manual", "P1:1;P2:3", "--drop-unlisted"});
    ASSERT_EQ(dropped.code, 0) << dropped.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(batch + name + ".tif"));
    EXPECT_EQ(TiffinfoWidths(batch + "P1.tif"), QList<int>{100});
    EXPECT_EQ(TiffinfoWidths(batch + "P2.tif"), QList<int>{120});
}

// What a page delete and a split removed is listed, and goes back into
// the document and the batch the operator names.
TEST_F(CliTest, TrashListsAndRestoresPagesAndDocuments) {
    ASSERT_EQ(Cli({"batch", "new", "B1"}).code, 0);
    const QString name = Cli({"import", "B1", MakeTiff("d.tif", {100, 110, 120})}).out.trimmed();
    ASSERT_FALSE(name.isEmpty());
    // Removes the page of width 110, leaving 100 and 120. The split then puts the new page 2 (120)
    // into P and page 1 (100) into Q, so the trash holds one page and one whole document.
    ASSERT_EQ(Cli({"page", "B1", name, "delete", "2"}).code, 0);
    const ToolRun split = Cli({"split", "B1", name, "--manual", "P:2;Q:1"});
    ASSERT_EQ(split.code, 0) << split.err.toStdString();
    const QString batch = home_ + "/Batchs/B1/";

    const ToolRun list = Cli({"trash", "list", "B1"});
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    const QStringList lines = list.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << list.out.toStdString();
    QStringList ids;
    for (const QString& line : lines) {
        // The tab-separated fields are the entry's id, the document, the page number, the ISO time
        // and the reason.
        const QStringList fields = line.split('\t');
        ASSERT_EQ(fields.size(), 5) << line.toStdString();
        EXPECT_EQ(fields[1], name);
        EXPECT_TRUE(QDateTime::fromString(fields[3], Qt::ISODate).isValid());
        ids << fields[0];
    }
    // Page and reason are joined to check both at once. The deleted page was number 2; an entry
    // for a whole document shows 0 as its page.
    EXPECT_EQ(lines[0].section('\t', 2, 2) + lines[0].section('\t', 4), "2删除页");
    EXPECT_EQ(lines[1].section('\t', 2, 2) + lines[1].section('\t', 4), "0分割");
    const QJsonArray json = Json(Cli({"trash", "list", "B1", "--json"}));
    ASSERT_EQ(json.size(), 2);
    EXPECT_EQ(json[0].toObject()["id"].toString(), ids[0]);
    EXPECT_EQ(json[0].toObject()["page"].toInt(), 2);

    // Status 1 marks well-formed requests that cannot be met, such as position 3 in the one-page
    // P. Status 2 marks options that do not fit: --name with a page entry, --into with a document
    // entry, or a position that is no number.
    const struct {
        QStringList args;
        int code;
    } refused[] = {
        {{"trash", "restore", "B1", "no-such-entry"}, 1},
        {{"trash", "restore", "B1", ids[0]}, 1}, // its document went with the split
        {{"trash", "restore", "B1", ids[0], "--into", "P", "--at", "3"}, 1},
        {{"trash", "restore", "B1", ids[0], "--into", "P", "--at", "x"}, 2},
        {{"trash", "restore", "B1", ids[0], "--name", "Z"}, 2},
        {{"trash", "restore", "B1", ids[1], "--into", "P"}, 2},
        {{"trash", "restore", "B1", ids[1], "--name", "P"}, 1}, // a name in use
        {{"trash", "list"}, 2},
    };
    for (const auto& r : refused) {
        const ToolRun run = Cli(r.args);
        EXPECT_EQ(run.code, r.code) << r.args.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
    // A refused restore must leave the entry in the trash and the target untouched, or the
    // restores below would have nothing to bring back.
    EXPECT_EQ(Cli({"trash", "list", "B1"}).out, list.out);
    EXPECT_EQ(TiffinfoWidths(batch + "P.tif"), QList<int>{120});

    // Position 1 puts the page in front of the one P already has, so 110 comes before 120. The
    // program answers with the document and the page's new number.
    const ToolRun page = Cli({"trash", "restore", "B1", ids[0], "--into", "P", "--at", "1"});
    ASSERT_EQ(page.code, 0) << page.err.toStdString();
    EXPECT_EQ(page.out, "P\t1\n");
    EXPECT_EQ(TiffinfoWidths(batch + "P.tif"), (QList<int>{110, 120}));
    EXPECT_EQ(Json(Cli({"pages", "B1", "P", "--json"})).size(), 2);
    // Without --name the document returns under its old name, which is free because the split
    // removed the source. It comes back as it was when split, with 100 and 120 and without the
    // page deleted earlier.
    const ToolRun document = Cli({"trash", "restore", "B1", ids[1]});
    ASSERT_EQ(document.code, 0) << document.err.toStdString();
    EXPECT_EQ(document.out.trimmed(), name);
    EXPECT_EQ(TiffinfoWidths(batch + name + ".tif"), (QList<int>{100, 120}));
    EXPECT_EQ(Cli({"trash", "list", "B1"}).out, "");
}

TEST_F(CliTest, ExitStatusAndMessages) {
    // Called through Tool rather than Cli, so help has to work without a home folder being named.
    const ToolRun help = Tool(LEDGERLINE_CLI, {"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* word : {"batch new", "import", "docs", "pages", "split", "merge", "page",
                             "export", "--home", "--delete-batch", "--odd-even", "rotate-all"})
        EXPECT_TRUE(help.out.contains(word)) << word;

    // B1 does not exist yet, so the rows with status 2 that name it show that the arguments are
    // checked before the batch is looked for. The merge row fails because --odd-even is given
    // three sources.
    const struct {
        QStringList args;
        int code;
    } cases[] = {
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"batch"}, 2},
        {{"split", "B1", "D"}, 2},
        {{"split", "B1", "D", "--every", "x"}, 2},
        {{"merge", "B1", "N", "D1", "D2", "D3", "--odd-even"}, 2},
        {{"export", "B1"}, 2},
        {{"export", "B1", "--to", "x", "--type", "gif"}, 2},
        {{"docs", "B1", "--bogus"}, 2},
        {{"docs", "NoSuchBatch"}, 1},
        {{"batch", "delete", "NoSuchBatch"}, 1},
        {{"export", "B1", "--to", "x", "--per-page", "--delete-batch"}, 1},
    };
    for (const auto& c : cases) {
        const ToolRun r = Cli(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << c.args.join(' ').toStdString();
        // Scripts read names from standard output, so a failed command must print its message on
        // the error stream alone.
        EXPECT_TRUE(r.out.isEmpty()) << c.args.join(' ').toStdString();
    }

    ASSERT_EQ(Cli({"batch", "new", "B1"}).code, 0);
    EXPECT_EQ(Cli({"batch", "new", "B1"}).code, 1);
    EXPECT_EQ(Cli({"batch", "new", "../evil"}).code, 1);
    const QString name = Cli({"import", "B1", MakeTiff("d.tif", {100})}).out.trimmed();
    EXPECT_EQ(Cli({"export", "B1", "--to", home_ + "/Batchs/B1"}).code, 1);
    EXPECT_EQ(Cli({"import", "B1", Path("missing.png")}).code, 1);
    EXPECT_EQ(Cli({"pages", "B1", "../" + name}).code, 1);
    // Two documents need a counter in a user format.
    Cli({"import", "B1", MakeTiff("e.tif", {100})});
    // The format is fixed text, so both documents would get the same file name. The message has to
    // mention the serial number (流水号) that would tell them apart.
    const ToolRun dup = Cli({"export", "B1", "--to", Path("o"), "--name-format", "[合同]"});
    EXPECT_EQ(dup.code, 1);
    EXPECT_TRUE(dup.err.contains("流水号"));
    EXPECT_TRUE(QFileInfo::exists(home_ + "/Batchs/B1/" + name + ".tif"));
}

// Recognised text comes from a searchable PDF export; here it is written
// into the sidecars directly.
TEST_F(CliTest, FindListsTheDocumentsHoldingEveryWord) {
    ASSERT_EQ(Cli({"batch", "new", "B1"}).code, 0);
    const QStringList names =
        Cli({"import", "B1", MakeTiff("a.tif", {100, 110, 120}), MakeTiff("b.tif", {90})})
            .out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(names.size(), 2);
    // Builds a document with one page per word list and writes its sidecar beside the image.
    // ASSERT_TRUE here leaves just the lambda, not the test that calls it.
    const auto store = [&](const QString& id, const std::vector<QStringList>& pages) {
        docstore::Document doc;
        doc.DocumentID = id;
        for (const QStringList& words : pages) {
            auto page = std::make_shared<docstore::Page>();
            page->PageNo = QString::number(doc.PageCount() + 1);
            auto text = std::make_shared<imaging::OcrPageText>();
            text->width = text->height = 500;
            for (const QString& word : words)
                text->words.push_back({word, QRect(0, 0, 5, 5), 0, 90});
            page->Text = text;
            doc.AddPage(page);
        }
        const QString image = home_ + "/Batchs/B1/" + id + ".tif";
        ASSERT_TRUE(docstore::WriteSidecarFile(docstore::SidecarFileFor(image), doc));
    };
    // The empty second page keeps its place in the count, so Invoice is on page 3. The first page
    // has 发 and 票 as separate words, as recognition may split them.
    store(names[0], {{"增值税", "发", "票"}, {}, {"Invoice", "No.", "0042"}});
    store(names[1], {{"收据"}});

    // 发票 must match across the two separate words, and INVOICE regardless of case. Words may lie
    // on different pages of one document, whose page list then joins them as 1,3. Words found only
    // in different documents give no line, and finding nothing is still status 0.
    const struct {
        QStringList words;
        QString out;
    } cases[] = {
        {{"发票"}, names[0] + "\t1\n"},
        {{"INVOICE"}, names[0] + "\t3\n"},
        {{"增值税发票", "invoice"}, names[0] + "\t1,3\n"},
        {{"收据"}, names[1] + "\t1\n"},
        {{"发票", "收据"}, ""},
        {{"合同"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        const ToolRun r = Cli(QStringList{"find", "B1"} + c.words);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(r.err.isEmpty());
    }
    // A space inside the search word makes no difference either: it finds the same page as 发票.
    const QJsonArray found = Json(Cli({"find", "B1", "发 票", "--json"}));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].toObject()["name"].toString(), names[0]);
    EXPECT_EQ(found[0].toObject()["pages"].toArray(), QJsonArray({1}));
    EXPECT_EQ(Json(Cli({"find", "B1", "合同", "--json"})), QJsonArray());

    EXPECT_EQ(Cli({"find", "B1"}).code, 2);
    // A blank word counts as no word at all, so it is a usage error and not a search that matches
    // everything.
    EXPECT_EQ(Cli({"find", "B1", " "}).code, 2);
    EXPECT_EQ(Cli({"find", "NoSuchBatch", "发票"}).code, 1);
}

} // namespace
} // namespace ll::test
