#include "docstore/DocumentSession.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "docstore/DocstoreTestSupport.h"
#include "docstore/DocumentFixtures.h"
#include "docstore/Sidecar.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <csignal>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ll::test {
namespace {

using namespace ll::docstore;

// Recognised text naming the width of the page it was made for.
std::shared_ptr<const imaging::OcrPageText> TextFor(int width) {
    auto text = std::make_shared<imaging::OcrPageText>();
    text->width = width;
    text->height = 40;
    text->words.push_back({QStringLiteral("w%1").arg(width), QRect(0, 0, 1, 1), 0, 90});
    return text;
}

class DocumentSessionTest : public BatchFixture {
protected:
    // The document as "width:barcode:remark" per page, the width read from the
    // image file and the rest from the records a fresh open finds.
    QString State(const QString& name) const {
        const std::optional<Document> doc = ReadDocumentRecords(batch_.DocumentImagePath(name));
        if (!doc)
            return QStringLiteral("<cannot open>");
        const std::vector<int> widths = [&] {
            std::vector<int> w;
            const QString file = batch_.DocumentImagePath(name);
            for (int p = 1, n = imaging::TiffPageCount(file); p <= n; ++p)
                w.push_back(imaging::GetImageInfo(file, p)->width);
            return w;
        }();
        if (int(widths.size()) != doc->PageCount())
            return QStringLiteral("<%1 pages, %2 records>")
                .arg(widths.size())
                .arg(doc->PageCount());
        QStringList pages;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const PagePtr page = doc->GetPage(std::int16_t(i + 1));
            pages << QStringLiteral("%1:%2:%3")
                         .arg(widths[i])
                         .arg(page->BarcodeValue, page->RemarkValue);
        }
        return pages.join(u' ');
    }

    // Files left beside the document by an operation.
    QStringList Leftovers() const {
        QStringList names =
            QDir(batch_.Path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeIf(
            [](const QString& n) { return n.endsWith(".tif") || n.endsWith(".tif.db"); });
        return names;
    }

    // Pages whose stored text is not the one made for them (by width; pages of
    // the widths in `none` have none), as "position:width:word".
    QStringList MisplacedTexts(const QString& name, std::initializer_list<int> none) const {
        const std::optional<Document> doc = ReadDocumentRecords(batch_.DocumentImagePath(name));
        const QString file = batch_.DocumentImagePath(name);
        QStringList wrong;
        for (std::int16_t p = 1; doc && p <= doc->PageCount(); ++p) {
            const int width = imaging::GetImageInfo(file, p)->width;
            const auto& text = doc->GetPage(p)->Text;
            const QString word = text && !text->words.empty() ? text->words[0].text : "-";
            const QString wanted = std::find(none.begin(), none.end(), width) != none.end()
                                       ? "-"
                                       : "w" + QString::number(width);
            if (word != wanted)
                wrong << QStringLiteral("%1:%2:%3").arg(p).arg(width).arg(word);
        }
        return wrong;
    }

    DocumentSession OpenOrDie(const QString& name) {
        core::Expected<DocumentSession> session =
            DocumentSession::Open(batch_.DocumentImagePath(name));
        EXPECT_TRUE(session) << session.text().toStdString();
        return std::move(*session);
    }
};

TEST_F(DocumentSessionTest, MarksTravelWithTheirPagesThroughEveryEdit) {
    MakeDocument("D", {101, 102, 103, 104});
    MakeDocument("two", {201, 202});
    DocumentSession s = OpenOrDie("D");
    ASSERT_TRUE(s.SetMark(1, PageMark::Barcode, true, "A"));
    ASSERT_TRUE(s.SetMark(3, PageMark::Delete, true));
    ASSERT_TRUE(s.SetMark(4, PageMark::Blank, true));
    EXPECT_EQ(State("D"), "101:A: 102:: 103::删除页 104::空白页");
    ASSERT_TRUE(s.SetPageTexts(
        {{1, TextFor(101)}, {2, TextFor(102)}, {3, TextFor(103)}, {4, TextFor(104)}}));

    const struct {
        const char* what;
        std::function<core::Result()> edit;
        const char* state;
    } steps[] = {
        {"insert all", [&] { return s.InsertPages(batch_.DocumentImagePath("two"), 2, true); },
         "101:A: 201:: 202:: 102:: 103::删除页 104::空白页"},
        {"move back", [&] { return s.MovePage(1, 5); },
         "201:: 202:: 102:: 101:A: 103::删除页 104::空白页"},
        {"move front", [&] { return s.MovePage(6, 1); },
         "104::空白页 201:: 202:: 102:: 101:A: 103::删除页"},
        {"delete", [&] { return s.DeletePage(2); }, "104::空白页 202:: 102:: 101:A: 103::删除页"},
        {"append first", [&] { return s.AppendPages(batch_.DocumentImagePath("two"), false); },
         "104::空白页 202:: 102:: 101:A: 103::删除页 201::"},
        {"unmark", [&] { return s.SetMark(1, PageMark::Blank, false); },
         "104:: 202:: 102:: 101:A: 103::删除页 201::"},
        {"delete marked", [&] { return s.DeleteMarkedPages(); }, "104:: 202:: 102:: 101:A: 201::"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.edit());
        EXPECT_EQ(StaleRecords("D"), QStringList()); // as the edit wrote them
        EXPECT_EQ(State("D"), step.state);
        EXPECT_EQ(MisplacedTexts("D", {201, 202}), QStringList());
        EXPECT_EQ(s.PageCount(), imaging::TiffPageCount(batch_.DocumentImagePath("D")));
        EXPECT_EQ(Leftovers(), QStringList());
    }
}

TEST_F(DocumentSessionTest, TurnedAndReplacedPagesGetTheFingerprintsOfTheirNewData) {
    MakeDocument("D", {101, 102, 103});
    DocumentSession s = OpenOrDie("D");
    ASSERT_TRUE(s.SetMark(2, PageMark::Delete, true));
    ASSERT_TRUE(s.RotateAll(90));
    EXPECT_EQ(StaleRecords("D"), QStringList());
    imaging::Image page = imaging::BlankCanvas(111, 40, 1);
    ASSERT_TRUE(s.ReplacePage(3, page));
    EXPECT_EQ(StaleRecords("D"), QStringList());
    EXPECT_EQ(s.PageRecord(2)->RemarkValue, kRemarkDeletePage);
    EXPECT_EQ(ReadDocumentRecords(batch_.DocumentImagePath("D"))->GetPage(2)->RemarkValue,
              kRemarkDeletePage);
}

// Another program rewrites the image (its pages copied as they are, or
// changed): each record follows its page, a page it does not know gets a
// fresh record, and a mark never lands on a page it was not set on.
TEST_F(DocumentSessionTest, RecordsFollowTheirPagesWhenAnotherProgramRewritesTheImage) {
    MakeDocument("D", {101, 102, 103, 104, 105});
    MakeDocument("new", {106});
    DocumentSession s = OpenOrDie("D");
    ASSERT_TRUE(s.SetMark(2, PageMark::Delete, true));
    ASSERT_TRUE(s.SetMark(4, PageMark::Barcode, true, "X"));
    ASSERT_TRUE(s.SetPageTexts({{4, TextFor(104)}}));
    const QString file = batch_.DocumentImagePath("D");
    const QString copy = Path("copy.tif");
    const auto rewrite = [&](const std::vector<imaging::TiffPageRef>& pages) {
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(file, copy));
        ASSERT_TRUE(imaging::ComposeTiffFile(file, pages).ok());
    };

    // Page 3 removed and page 4 put in front.
    rewrite({{copy, 4}, {copy, 1}, {copy, 2}, {copy, 5}});
    EXPECT_EQ(s.DeleteMarkedPages().message(), kDocumentChangedText); // read again
    EXPECT_EQ(State("D"), "104:X: 101:: 102::删除页 105::");
    EXPECT_EQ(MisplacedTexts("D", {101, 102, 105}), QStringList());
    EXPECT_EQ(StaleRecords("D"), QStringList());

    // The same page count, the marked page replaced by another: by position
    // its mark would sit on the new page.
    rewrite({{copy, 1}, {copy, 2}, {batch_.DocumentImagePath("new"), 1}, {copy, 4}});
    EXPECT_EQ(State("D"), "104:X: 101:: 106:: 105::");

    ASSERT_TRUE(OpenOrDie("D").SetMark(2, PageMark::Delete, true));
    rewrite({{copy, 4}, {copy, 2}, {copy, 1}});
    EXPECT_EQ(State("D"), "105:: 101::删除页 104:X:");
    DocumentSession::MarkedDeletion outcome;
    ASSERT_TRUE(OpenOrDie("D").DeleteMarkedPages(&outcome));
    EXPECT_EQ(outcome.deleted, 1);
    EXPECT_EQ(Widths("D"), (std::vector<int>{105, 104}));

    // A program that writes every page anew (tiffcp): a record follows its
    // page where the page's data stayed the same, else it goes with its marks.
    const QString tiffcp = QStandardPaths::findExecutable("tiffcp");
    if (tiffcp.isEmpty())
        return;
    ASSERT_TRUE(OpenOrDie("D").SetMark(1, PageMark::Delete, true));
    QFile::remove(copy);
    ASSERT_EQ(QProcess::execute(tiffcp, {file + ",1,0", copy}), 0);
    ASSERT_TRUE(QFile::remove(file) && QFile::rename(copy, file));
    ASSERT_EQ(Widths("D"), (std::vector<int>{104, 105}));
    const QString state = State("D");
    EXPECT_TRUE(state == "104:X: 105::删除页" || state == "104:: 105::删除页" ||
                state == "104:X: 105::" || state == "104:: 105::")
        << state.toStdString();
    ASSERT_TRUE(OpenOrDie("D").DeleteMarkedPages());
    const std::vector<int> kept =
        state.endsWith("删除页") ? std::vector<int>{104} : std::vector<int>{104, 105};
    EXPECT_EQ(Widths("D"), kept);
}

// The records of a sidecar with fingerprints are taken as they are while the
// image keeps the stamp stored with them: no page is read.
TEST_F(DocumentSessionTest, OnlyAnImageChangedSinceOurLastWriteIsRead) {
    MakeDocument("D", {101, 102});
    ASSERT_TRUE(OpenOrDie("D").SetMark(1, PageMark::Delete, true));
    const QString sidecar = batch_.SidecarPath("D");
    Document stored = *ReadSidecarFile(sidecar, "D");
    for (const PagePtr& page : stored.Pages())
        page->Fingerprint = QStringLiteral("of no page");
    ASSERT_TRUE(WriteSidecarFile(sidecar, stored));
    const QByteArray bytes = ReadBytes(sidecar);
    EXPECT_EQ(State("D"), "101::删除页 102::");
    EXPECT_EQ(ReadBytes(sidecar), bytes);

    // Touched: the pages are read, and no record finds its page.
    QFile image(batch_.DocumentImagePath("D"));
    ASSERT_TRUE(image.open(QIODevice::ReadWrite));
    ASSERT_TRUE(image.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                  QFileDevice::FileModificationTime));
    image.close();
    EXPECT_EQ(State("D"), "101:: 102::");
    EXPECT_EQ(StaleRecords("D"), QStringList());
}

TEST_F(DocumentSessionTest, RefusedEditsChangeNothing) {
    MakeDocument("D", {101, 102});
    MakeDocument("one", {301});
    DocumentSession s = OpenOrDie("D");
    ASSERT_TRUE(s.SetMark(2, PageMark::Barcode, true, "B"));
    const QString before = State("D");
    EXPECT_FALSE(s.InsertPages(batch_.DocumentImagePath("one"), 4, false));
    EXPECT_FALSE(s.InsertPages(Path("missing.tif"), 1, false));
    EXPECT_FALSE(s.MovePage(3, 1));
    EXPECT_FALSE(s.DeletePage(0));
    EXPECT_FALSE(s.SetMark(3, PageMark::Delete, true));
    ASSERT_TRUE(s.DeletePage(1));
    EXPECT_FALSE(s.DeletePage(1)); // the only page stays
    EXPECT_EQ(State("D"), "102:B:");
    EXPECT_NE(State("D"), before);
    EXPECT_EQ(Leftovers(), QStringList());
}

// Texts go into the records alone, as one change that a document changed
// elsewhere refuses like any edit.
TEST_F(DocumentSessionTest, PageTextsAreStoredWithoutTouchingTheImage) {
    MakeDocument("D", {101, 102, 103});
    const QString image = batch_.DocumentImagePath("D");
    const QByteArray pixels = ReadBytes(image);
    DocumentSession s = OpenOrDie("D");
    DocumentSession other = OpenOrDie("D");

    EXPECT_FALSE(s.SetPageTexts({{1, TextFor(101)}, {4, TextFor(104)}}));
    EXPECT_FALSE(s.SetPageTexts({{0, TextFor(101)}}));
    EXPECT_EQ(MisplacedTexts("D", {101, 102, 103}), QStringList());

    ASSERT_TRUE(other.SetMark(2, PageMark::Delete, true));
    EXPECT_EQ(s.SetPageTexts({{1, TextFor(101)}}).message(), kDocumentChangedText);
    EXPECT_EQ(MisplacedTexts("D", {101, 102, 103}), QStringList());
    ASSERT_TRUE(s.SetPageTexts({{1, TextFor(101)}, {3, TextFor(103)}})); // read again: allowed now
    EXPECT_EQ(MisplacedTexts("D", {102}), QStringList());
    EXPECT_EQ(State("D"), "101:: 102::删除页 103::");
    ASSERT_TRUE(s.SetPageTexts({{3, nullptr}}));
    EXPECT_EQ(MisplacedTexts("D", {102, 103}), QStringList());
    EXPECT_EQ(ReadBytes(image), pixels);
    EXPECT_EQ(Leftovers(), QStringList());
}

TEST_F(DocumentSessionTest, AReplacedImageTakesTheRecordsOfThePagesItCameFrom) {
    MakeDocument("D", {101, 102, 103});
    MakeDocument("R", {103, 301, 101}); // page 3, a new page, page 1
    MakeDocument("short", {103, 301});
    DocumentSession s = OpenOrDie("D");
    ASSERT_TRUE(s.SetMark(1, PageMark::Barcode, true, "A"));
    ASSERT_TRUE(s.SetMark(3, PageMark::Delete, true));
    const QString result = batch_.DocumentImagePath("R");

    // A result of another page count than promised changes nothing.
    EXPECT_FALSE(s.ReplaceAllPages(batch_.DocumentImagePath("short"), {3, 0, 1}));
    EXPECT_FALSE(s.ReplaceAllPages(Path("missing.tif"), {1}));
    EXPECT_EQ(State("D"), "101:A: 102:: 103::删除页");

    ASSERT_TRUE(s.ReplaceAllPages(result, {3, 0, 1}));
    EXPECT_EQ(StaleRecords("D"), QStringList());
    EXPECT_EQ(State("D"), "103::删除页 301:: 101:A:");
    EXPECT_EQ(s.PageCount(), 3);
    EXPECT_TRUE(QFile::exists(result)); // kept for the caller to remove
    EXPECT_EQ(Leftovers(), QStringList());
}

TEST_F(DocumentSessionTest, MarkedPagesGoInOneRewriteAndTheFirstPageStays) {
    MakeDocument("D", {101, 102, 103, 104, 105});
    DocumentSession s = OpenOrDie("D");
    ASSERT_TRUE(s.SetMark(2, PageMark::Delete, true));
    ASSERT_TRUE(s.SetMark(3, PageMark::Blank, true));
    ASSERT_TRUE(s.SetMark(4, PageMark::Blank, true));
    ASSERT_TRUE(s.SetMark(4, PageMark::Barcode, true, "X")); // a barcode page is kept
    ASSERT_TRUE(s.SetMark(5, PageMark::Delete, true));
    DocumentSession::MarkedDeletion outcome;
    ASSERT_TRUE(s.DeleteMarkedPages(&outcome));
    EXPECT_EQ(outcome.deleted, 3);
    EXPECT_FALSE(outcome.keptFirstPage);
    EXPECT_EQ(State("D"), "101:: 104:X:空白页");

    ASSERT_TRUE(s.SetMark(1, PageMark::Delete, true));
    ASSERT_TRUE(s.SetMark(2, PageMark::Barcode, false));
    ASSERT_TRUE(s.DeleteMarkedPages(&outcome));
    EXPECT_EQ(outcome.deleted, 1);
    EXPECT_TRUE(outcome.keptFirstPage);
    EXPECT_EQ(State("D"), "101::删除页");
}

// Records of an older version (no fingerprints): by position where that is
// what our own edits leave, fingerprints saved at once.
TEST_F(DocumentSessionTest, OlderRecordsAreKeptByPositionOnlyWhereNothingBetterIsKnown) {
    MakeDocument("D", {101, 102, 103});
    Document stored = NumberedDocument(3, "D");
    stored.GetPage(1)->BarcodeValue = "first";
    stored.GetPage(2)->RemarkValue = kRemarkDeletePage;
    ASSERT_TRUE(WriteSidecarFile(batch_.SidecarPath("D"), stored));
    EXPECT_EQ(State("D"), "101:first: 102::删除页 103::");
    EXPECT_EQ(StaleRecords("D"), QStringList());

    // Fewer records than pages (an interrupted scan): fresh ones behind.
    ASSERT_TRUE(stored.RemovePageForPageNo(3));
    ASSERT_TRUE(WriteSidecarFile(batch_.SidecarPath("D"), stored));
    EXPECT_EQ(State("D"), "101:first: 102::删除页 103::");
    EXPECT_EQ(StaleRecords("D"), QStringList());

    // More records than pages: another program removed a page, nobody knows
    // which, and by position the records behind it (a 删除页 mark among them)
    // would sit on the pages after theirs. Only a record whose recognised
    // text names its page follows it (record 4 names page 3).
    stored = NumberedDocument(4, "D");
    stored.GetPage(1)->BarcodeValue = "first";
    stored.GetPage(2)->RemarkValue = kRemarkDeletePage;
    stored.GetPage(4)->BarcodeValue = "third";
    auto text = std::make_shared<imaging::OcrPageText>(*TextFor(103));
    text->imageKey = imaging::StoredPageKey(batch_.DocumentImagePath("D"), 3);
    stored.GetPage(4)->Text = text;
    ASSERT_TRUE(WriteSidecarFile(batch_.SidecarPath("D"), stored));
    EXPECT_EQ(State("D"), "101:: 102:: 103:third:");
    EXPECT_EQ(MisplacedTexts("D", {101, 102}), QStringList());

    // A missing sidecar gives fresh records and is not written by opening.
    QFile::remove(batch_.SidecarPath("D"));
    EXPECT_EQ(State("D"), "101:: 102:: 103::");
    EXPECT_FALSE(QFile::exists(batch_.SidecarPath("D")));
    EXPECT_FALSE(DocumentSession::Open(batch_.DocumentImagePath("none")));
}

// A page that cannot be appended says why: the cause found down in the
// imaging layer, with its kind, and the document stays as it was.
TEST_F(DocumentSessionTest, AnAppendThatFailsNamesItsCause) {
    const imaging::Image page = imaging::BlankCanvas(300, 40, 1);
    {
        SCOPED_TRACE("a JPEG document cannot take a bilevel page");
        const QString jpeg = batch_.Path() + "/J.jpg";
        ASSERT_TRUE(imaging::WriteOtherImageFile(jpeg, imaging::BlankCanvas(60, 40, 8),
                                                 imaging::OtherFileType::Jpeg));
        const QByteArray before = ReadBytes(jpeg);
        core::Expected<DocumentSession> s = DocumentSession::Open(jpeg);
        ASSERT_TRUE(s) << s.text().toStdString();
        const core::Result appended = s->AppendImage(page);
        ASSERT_FALSE(appended);
        EXPECT_EQ(appended.kind(), core::FailKind::Unsupported);
        EXPECT_TRUE(appended.message().isEmpty()) << "the front end has its own text";
        EXPECT_TRUE(appended.text().contains("AppendImage")) << appended.text().toStdString();
        EXPECT_TRUE(appended.text().contains("not a TIFF")) << appended.text().toStdString();
        EXPECT_EQ(ReadBytes(jpeg), before);
    }
    {
        SCOPED_TRACE("a document that cannot grow");
        MakeDocument("D", {101, 102});
        const QString image = batch_.DocumentImagePath("D");
        DocumentSession s = OpenOrDie("D");
        // The append runs in a child whose files cannot grow past the
        // document's size, as on a full disk; it reports through a pipe.
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            std::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG
            const rlim_t size = rlim_t(QFileInfo(image).size());
            const rlimit cap{size, size};
            ::setrlimit(RLIMIT_FSIZE, &cap);
            const core::Result appended = s.AppendImage(page);
            const QByteArray said =
                (QString::number(int(appended.kind())) + u'|' + appended.text()).toUtf8();
            const bool told = ::write(out[1], said.constData(), size_t(said.size())) == said.size();
            ::_exit(appended.ok() || !told ? 1 : 0);
        }
        ::close(out[1]);
        QByteArray said;
        char buffer[4096];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, n);
        ::close(out[0]);
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "the append did not fail";
        const QString text = QString::fromUtf8(said);
        EXPECT_TRUE(text.startsWith(QString::number(int(core::FailKind::WriteFailed)) + u'|'))
            << text.toStdString();
        EXPECT_TRUE(text.contains("AppendImage")) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
            << text.toStdString();
        EXPECT_EQ(State("D"), "101:: 102::");
    }
}

TEST_F(DocumentSessionTest, ANewDocumentIsCreatedByItsFirstPage) {
    const QString file = batch_.DocumentImagePath("N");
    core::Expected<DocumentSession> s = DocumentSession::CreateNew(file);
    ASSERT_TRUE(s);
    for (int width : {401, 402, 403}) {
        imaging::Image page = imaging::BlankCanvas(width, 40, 1);
        ASSERT_TRUE(s->AppendImage(page));
    }
    imaging::Image inserted = imaging::BlankCanvas(404, 40, 1);
    ASSERT_TRUE(s->InsertImage(inserted, 2));
    EXPECT_EQ(State("N"), "401:: 404:: 402:: 403::");
    EXPECT_EQ(GetDocumentForTifDB(batch_, "N")->PageCount(), 4);
    EXPECT_FALSE(DocumentSession::CreateNew(file));
    EXPECT_EQ(Leftovers(), QStringList());
}

TEST_F(DocumentSessionTest, OddEntriesInTheSidecarsPlaceNeitherHangNorLeakNorTearTheDocument) {
    MakeDocument("D", {101, 102, 103});
    const QString sidecar = batch_.SidecarPath("D");

    // A pipe: not read (that would block), replaced by the first save.
    ASSERT_EQ(::mkfifo(QFile::encodeName(sidecar).constData(), 0644), 0);
    DocumentSession s = OpenOrDie("D");
    EXPECT_EQ(s.PageCount(), 3);
    ASSERT_TRUE(s.SetMark(2, PageMark::Delete, true));
    EXPECT_TRUE(core::RegularFileExist(sidecar));
    EXPECT_EQ(State("D"), "101:: 102::删除页 103::");

    // A link: the edit replaces the link, its target stays as it was. (The
    // session that saw the sidecar before would refuse the edit: the file
    // changed under it.)
    const QString victim = Path("victim.txt");
    WriteBytes(victim, "keep me");
    QFile::remove(sidecar);
    ASSERT_TRUE(QFile::link(victim, sidecar));
    EXPECT_EQ(s.DeletePage(1).message(), kDocumentChangedText);
    DocumentSession linked = OpenOrDie("D");
    ASSERT_TRUE(linked.DeletePage(1));
    EXPECT_EQ(ReadBytes(victim), "keep me");
    EXPECT_FALSE(QFileInfo(sidecar).isSymLink());
    EXPECT_EQ(State("D"), "102:: 103::"); // the linked text held no records

    // A folder: the edit is refused before the image changes.
    QFile::remove(sidecar);
    ASSERT_TRUE(QDir().mkpath(sidecar));
    DocumentSession again = OpenOrDie("D");
    EXPECT_FALSE(again.DeletePage(1));
    EXPECT_EQ(Widths("D"), (std::vector<int>{102, 103}));
    EXPECT_EQ(Leftovers(), QStringList());
}

// Edits a document forever in a child process, which the test kills at a
// random moment; the document must then open with records matching its
// pages, holding every mark of the last completed edit (or, when the kill
// came after the edit's file change, the edit's own result).
class DocumentSessionCrashTest : public DocumentSessionTest {
protected:
    struct Entry {
        int width;
        QString barcode, remark;
    };
    static QString Text(const std::vector<Entry>& pages) {
        QStringList parts;
        for (const Entry& e : pages)
            parts << QStringLiteral("%1:%2:%3").arg(e.width).arg(e.barcode, e.remark);
        return parts.join(u' ');
    }

    [[noreturn]] void EditForever(int fd, unsigned seed) const {
        const auto say = [fd](const QString& line) {
            const QByteArray bytes = (line + "\n").toUtf8();
            if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
                ::_exit(4);
        };
        core::Expected<DocumentSession> s = DocumentSession::Open(batch_.DocumentImagePath("K"));
        if (!s)
            ::_exit(2);
        std::vector<Entry> model;
        for (const QString& page : State("K").split(u' ')) {
            const QStringList f = page.split(u':');
            model.push_back({f[0].toInt(), f[1], f[2]});
        }
        std::mt19937 rng(seed);
        for (int k = 0;; ++k) {
            const int n = int(model.size());
            const auto pick = [&](int lo, int hi) {
                return std::uniform_int_distribution<int>(lo, hi)(rng);
            };
            std::vector<Entry> next = model;
            std::function<core::Result()> edit;
            switch (pick(0, 3)) {
            case 0: { // move
                const int from = pick(1, n), before = pick(1, n + 1);
                const int to = before <= from ? before : before - 1;
                Entry moved = next[size_t(from - 1)];
                next.erase(next.begin() + (from - 1));
                next.insert(next.begin() + (to - 1), moved);
                edit = [&s, from, before] {
                    return s->MovePage(std::int16_t(from), std::int16_t(before));
                };
                break;
            }
            case 1: { // mark or unmark
                const int p = pick(1, n);
                const bool on = next[size_t(p - 1)].remark.isEmpty();
                next[size_t(p - 1)].remark = on ? kRemarkDeletePage : QString();
                edit = [&s, p, on] { return s->SetMark(std::int16_t(p), PageMark::Delete, on); };
                break;
            }
            case 2: { // insert a one-page file
                if (n >= 12)
                    continue;
                const int at = pick(1, n + 1);
                next.insert(next.begin() + (at - 1), Entry{300 + (k % 50), {}, {}});
                const QString source = batch_.DocumentImagePath(QStringLiteral("p%1").arg(k % 50));
                edit = [&s, at, source] { return s->InsertPages(source, std::int16_t(at), false); };
                break;
            }
            default: { // delete
                if (n <= 4)
                    continue;
                const int p = pick(1, n);
                next.erase(next.begin() + (p - 1));
                edit = [&s, p] { return s->DeletePage(std::int16_t(p)); };
                break;
            }
            }
            say("B " + Text(next));
            if (!edit() || s->PageCount() != int(next.size()))
                ::_exit(3);
            say(QStringLiteral("E"));
            model = std::move(next);
        }
    }
};

TEST_F(DocumentSessionCrashTest, AKillDuringAnEditLosesNothing) {
    MakeDocument("K", {101, 102, 103, 104, 105, 106});
    for (int i = 0; i < 50; ++i) {
        const QString name = QStringLiteral("p%1").arg(i);
        imaging::Image page = imaging::BlankCanvas(300 + i, 40, 1);
        ASSERT_TRUE(imaging::WriteTiffFile(batch_.DocumentImagePath(name), page).ok());
    }
    {
        DocumentSession s = OpenOrDie("K");
        for (std::int16_t p = 1; p <= 6; ++p)
            ASSERT_TRUE(s.SetMark(p, PageMark::Barcode, true, QString::number(100 + p)));
    }
    QString committed = State("K");
    std::mt19937 rng(20261215);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            EditForever(fds[1], unsigned(round));
        }
        ::close(fds[1]);
        ::usleep(useconds_t(std::uniform_int_distribution<int>(2000, 40000)(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << WEXITSTATUS(status);
        QByteArray said;
        char buffer[4096];
        for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, got);
        ::close(fds[0]);

        QString inFlight;
        for (const QByteArray& line : said.split('\n')) {
            if (line.startsWith("B "))
                inFlight = QString::fromUtf8(line.mid(2));
            else if (line == "E")
                committed = std::exchange(inFlight, QString());
        }
        const QString found = State("K");
        if (inFlight.isEmpty())
            EXPECT_EQ(found, committed);
        else
            EXPECT_TRUE(found == committed || found == inFlight)
                << "found     " << found.toStdString() << "\ncommitted " << committed.toStdString()
                << "\nin flight " << inFlight.toStdString();
        committed = found;
        const QStringList left = Leftovers().filter(QRegularExpression("^\\.?K\\."));
        EXPECT_EQ(left, QStringList());
    }
}

} // namespace
} // namespace ll::test
