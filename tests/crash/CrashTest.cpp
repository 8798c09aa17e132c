// ledgerline-cli killed at every rename, unlink and write it makes (strace's
// fault injection), then the batch opened again: every document readable
// with its old or its new pages, its records on the right pages, no
// document lost or published twice, nothing left behind.
#include "cli/ToolRun.h"
#include "core/AppGlobals.h"
#include "core/BatchContext.h"
#include "core/TestSupport.h"
#include "docstore/Batch.h"
#include "docstore/DocumentSession.h"
#include "docstore/RecycleArea.h"
#include "docstore/Sidecar.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <iostream>
#include <map>
#include <vector>

namespace ll::test {
namespace {

// The system calls a kill is injected at, one at a time: strace counts each
// one on its own. (Qt saves a new file by linking an unnamed one in.)
const QStringList kKillPoints = {"rename", "renameat", "renameat2", "link",    "linkat",
                                 "unlink", "unlinkat", "write",     "pwrite64"};

// Documents by name, each as its pages' widths (pages are told apart by their
// long side, so a turned page is the same page).
using Batch = std::map<QString, std::vector<int>>;

// The page sequences without their names (for splits, whose new names are
// made up on the way).
std::vector<std::vector<int>> Contents(const Batch& batch) {
    std::vector<std::vector<int>> contents;
    for (const auto& [name, pages] : batch)
        contents.push_back(pages);
    std::sort(contents.begin(), contents.end());
    return contents;
}

QString Describe(const Batch& batch) {
    QStringList docs;
    for (const auto& [name, pages] : batch) {
        QStringList widths;
        for (int w : pages)
            widths << QString::number(w);
        docs << name + "[" + widths.join(',') + "]";
    }
    return docs.join(' ');
}

const Batch kBefore = {{"D", {101, 102, 103, 104, 105}}, {"E", {201, 202}}};

struct Scenario {
    Scenario(const char* name, QStringList args, Batch after, bool namesMadeUp = false,
             QString exportType = {}, QStringList recycled = {})
        : name(name), args(std::move(args)), after(std::move(after)), namesMadeUp(namesMadeUp),
          exportType(std::move(exportType)), recycled(std::move(recycled)) {}
    const char* name;
    QStringList args;
    Batch after;        // the batch when the command ran to its end
    bool namesMadeUp;   // compare the contents only
    QString exportType; // "pdf" or "tif": the command exports to out/
    // What the recycle area holds once the batch is as `after`: whatever
    // left a document is kept before it leaves ("document:page:widths").
    QStringList recycled;
};

class CrashTest : public AppFolderTest {
protected:
    void SetUp() override {
        AppFolderTest::SetUp();
        const ToolRun probe = Tool("strace", {"-f", "-o", "/dev/null", "true"});
        if (probe.code != 0)
            GTEST_SKIP() << "strace cannot trace processes here (no ptrace?): "
                         << probe.err.toStdString();
        ASSERT_TRUE(QDir().mkpath(core::BatchRoot + "/B"));
        batch_ = core::BatchContext(docstore::OpenBatch("B"));
        ASSERT_EQ(batch_.Path(), core::BatchRoot + "/B");
        MakeDocument("D", {101, 102, 103, 104, 105});
        MakeDocument("E", {201, 202});
        const QString insert = Path("in.tif");
        for (int w : {301, 302})
            ASSERT_TRUE(imaging::AppendTiffPage(insert, imaging::BlankCanvas(w, 40, 1)).ok());
        pristine_ = Path("pristine");
        CopyFiles(batch_.Path(), pristine_);
    }

    // Pages of 40 pixels high told apart by width; each page's record holds
    // its width as barcode value, so records that slip show.
    void MakeDocument(const QString& name, std::initializer_list<int> widths) const {
        const QString file = batch_.DocumentImagePath(name);
        for (int w : widths)
            ASSERT_TRUE(imaging::AppendTiffPage(file, imaging::BlankCanvas(w, 40, 1)).ok());
        auto session = docstore::DocumentSession::Open(file);
        ASSERT_TRUE(session);
        for (std::int16_t p = 1; p <= session->PageCount(); ++p)
            ASSERT_TRUE(session->SetMark(p, docstore::PageMark::Barcode, true,
                                         QString::number(std::data(widths)[p - 1])));
    }

    static void CopyFiles(const QString& from, const QString& to) {
        QDir().mkpath(to);
        for (const QString& name : QDir(to).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(to + "/" + name);
        for (const QString& name : QDir(from).entryList(QDir::Files | QDir::Hidden))
            ASSERT_TRUE(QFile::copy(from + "/" + name, to + "/" + name)) << name.toStdString();
    }

    ToolRun Run(const QStringList& strace, const QStringList& args) const {
        // The leak checker traces the process itself, which a traced one
        // cannot allow.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        return Tool("strace",
                    strace + QStringList{"-f", "-qq", LEDGERLINE_CLI, "--home", dir_.path()} + args,
                    env);
    }

    // How often the command calls each of the kill points.
    QMap<QString, int> CountKillPoints(const QStringList& args) const {
        const QString log = Path("strace.log");
        const ToolRun run = Run({"-o", log, "-e", "trace=" + kKillPoints.join(',')}, args);
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        QMap<QString, int> counts;
        static const QRegularExpression call(R"(^\d+\s+(\w+)\()");
        for (const QByteArray& line : ReadBytes(log).split('\n'))
            if (const auto m = call.match(QString::fromUtf8(line)); m.hasMatch())
                ++counts[m.captured(1)];
        return counts;
    }

    // The batch as the next program finds it, after opening it; failures
    // are reported under `where`.
    Batch Reopen(const QString& where) const {
        EXPECT_EQ(docstore::OpenBatch("B"), batch_.Path()) << where.toStdString();
        Batch batch;
        const QDir folder(batch_.Path());
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            const bool image = name.endsWith(".tif");
            const bool sidecar = name.endsWith(".tif.db") && folder.exists(name.chopped(3));
            EXPECT_TRUE(image || sidecar)
                << where.toStdString() << ": left over " << name.toStdString();
            if (!image)
                continue;
            const QString id = name.chopped(4);
            const QString file = folder.filePath(name);
            const auto records = docstore::ReadSidecarFile(file + ".db", id);
            const int count = imaging::TiffPageCount(file);
            EXPECT_GE(count, 1) << where.toStdString() << ": " << name.toStdString();
            EXPECT_TRUE(records && records->PageCount() == count)
                << where.toStdString() << ": the records of " << name.toStdString()
                << " do not match its " << count << " pages";
            std::vector<int> pages;
            std::optional<bool> upright;
            for (int p = 1; p <= count; ++p) {
                const auto info = imaging::GetImageInfo(file, p);
                if (!info) {
                    ADD_FAILURE() << where.toStdString() << ": page " << p << " of "
                                  << name.toStdString() << " cannot be read";
                    continue;
                }
                const int page = std::max(info->width, info->height);
                pages.push_back(page);
                // A turn of every page is done for all of them or for none.
                if (upright && *upright != (info->width > info->height))
                    ADD_FAILURE() << where.toStdString() << ": " << name.toStdString()
                                  << " is turned in part";
                upright = info->width > info->height;
                // Inserted pages (300 and up) come with fresh records.
                const QString expected = page < 300 ? QString::number(page) : QString();
                if (records && p <= records->PageCount()) {
                    EXPECT_EQ(records->GetPage(std::int16_t(p))->BarcodeValue, expected)
                        << where.toStdString() << ": the record of page " << p << " of "
                        << name.toStdString();
                }
            }
            batch[id] = pages;
        }
        return batch;
    }

    // Exported files: only complete ones carry the final extension.
    void CheckExports(const QString& type, const Batch& before, const QString& where) const {
        QDirIterator it(Path("out"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString name = QFileInfo(file).fileName();
            if (!name.endsWith("." + type))
                continue;
            const auto doc = before.find(name.chopped(type.size() + 1));
            ASSERT_NE(doc, before.end()) << where.toStdString() << ": " << name.toStdString();
            const int expected = int(doc->second.size());
            if (type == "pdf") {
                const ToolRun pages = Tool("qpdf", {"--show-npages", file});
                EXPECT_EQ(pages.code, 0) << where.toStdString() << ": " << name.toStdString();
                EXPECT_EQ(pages.out.trimmed().toInt(), expected) << where.toStdString();
            } else {
                EXPECT_EQ(imaging::TiffPageCount(file), expected) << where.toStdString();
            }
        }
    }

    // The partial files a killed export left go when the next export starts
    // there (once they are old enough to be nobody's work in progress).
    void CheckNextExportTidies(const QStringList& args, const QString& where) const {
        const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-3600);
        QDirIterator left(Path("out"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (left.hasNext()) {
            QFile file(left.next());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite) &&
                        file.setFileTime(longAgo, QFileDevice::FileModificationTime));
        }
        const ToolRun again = Tool(LEDGERLINE_CLI, QStringList{"--home", dir_.path()} + args);
        EXPECT_EQ(again.code, 0) << where.toStdString() << ": " << again.err.toStdString();
        QDirIterator it(Path("out"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            EXPECT_FALSE(name.startsWith('.'))
                << where.toStdString() << ": the next export left " << name.toStdString();
        }
    }

    // The recycle area's entries as "document:page:widths", sorted; a
    // half-made entry shows as "hidden:<name>".
    QStringList Recycled() const {
        const docstore::RecycleArea area(batch_.Path());
        QStringList entries;
        for (const docstore::RecycleEntry& e : area.List()) {
            QStringList widths;
            for (int p = 1, n = imaging::TiffPageCount(e.PicturePath); p <= n; ++p)
                widths << QString::number(imaging::GetImageInfo(e.PicturePath, p)->width);
            entries << QStringLiteral("%1:%2:%3").arg(e.Document).arg(e.Page).arg(widths.join(','));
        }
        for (const QString& name :
             QDir(area.Path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            if (name.startsWith('.'))
                entries << "hidden:" + name;
        entries.sort();
        return entries;
    }

    void RunScenario(const Scenario& s) {
        CopyFiles(pristine_, batch_.Path());
        const Batch before = Reopen("before");
        ASSERT_EQ(Describe(before), Describe(kBefore));
        const QMap<QString, int> counts = CountKillPoints(s.args);
        int kills = 0;
        for (auto call = counts.begin(); call != counts.end(); ++call) {
            for (int n = 1;; ++n) {
                CopyFiles(pristine_, batch_.Path());
                QDir(Path("out")).removeRecursively();
                QDir(docstore::RecycleArea(batch_.Path()).Path()).removeRecursively();
                const QString where =
                    QString("%1, killed at %2 #%3").arg(s.name, call.key()).arg(n);
                const ToolRun run =
                    Run({"-o", "/dev/null", "-e", "trace=" + call.key(), "-e",
                         "inject=" + call.key() + ":signal=KILL:when=" + QString::number(n)},
                        s.args);
                const bool killed = run.code == -1;
                EXPECT_TRUE(killed || run.code == 0)
                    << where.toStdString() << ": " << run.err.toStdString();
                const Batch found = Reopen(where);
                const bool asBefore = found == before;
                const bool asAfter =
                    s.namesMadeUp ? Contents(found) == Contents(s.after) : found == s.after;
                if (!s.exportType.isEmpty()) {
                    CheckExports(s.exportType, before, where);
                    if (killed)
                        CheckNextExportTidies(s.args, where);
                }
                EXPECT_TRUE(killed ? asBefore || asAfter : asAfter)
                    << where.toStdString() << ": found " << Describe(found).toStdString();
                if (asAfter && !s.recycled.isEmpty()) {
                    EXPECT_EQ(Recycled(), s.recycled) << where.toStdString();
                }
                // Past the last call of this kind. (strace counts per thread:
                // work shared out among threads ends before the total count.)
                if (!killed)
                    break;
                ++kills;
                if (HasFailure())
                    return;
            }
        }
        EXPECT_GT(kills, 0) << s.name << ": no kill point was reached";
        QStringList calls;
        for (auto call = counts.begin(); call != counts.end(); ++call)
            calls << QString("%1 %2").arg(call.key()).arg(call.value());
        std::cout << "[ killed   ] " << s.name << " at " << kills << " points ("
                  << calls.join(", ").toStdString() << ")" << std::endl;
    }

    core::BatchContext batch_;
    QString pristine_;
};

TEST_F(CrashTest, PageEdits) {
    const Scenario scenarios[] = {
        {"delete",
         {"page", "B", "D", "delete", "2"},
         {{"D", {101, 103, 104, 105}}, {"E", {201, 202}}},
         false,
         {},
         {"D:2:102"}},
        {"move",
         {"page", "B", "D", "move", "1", "4"},
         {{"D", {102, 103, 101, 104, 105}}, {"E", {201, 202}}}},
        {"insert",
         {"page", "B", "D", "insert", "2", Path("in.tif")},
         {{"D", {101, 301, 302, 102, 103, 104, 105}}, {"E", {201, 202}}}},
        {"rotate-all", {"page", "B", "E", "rotate-all", "left"}, kBefore},
    };
    for (const Scenario& s : scenarios) {
        RunScenario(s);
        if (HasFailure())
            return;
    }
}

TEST_F(CrashTest, SplitAndMerge) {
    const Scenario scenarios[] = {
        {"split",
         {"split", "B", "D", "--every", "2"},
         {{"1", {101, 102}}, {"2", {103, 104}}, {"3", {105}}, {"E", {201, 202}}},
         true,
         {},
         {"D:0:101,102,103,104,105"}},
        {"manual split",
         {"split", "B", "D", "--manual", "P1:1,2;P2:3,4,5"},
         {{"P1", {101, 102}}, {"P2", {103, 104, 105}}, {"E", {201, 202}}},
         false,
         {},
         {"D:0:101,102,103,104,105"}},
        {"merge",
         {"merge", "B", "M", "D", "E"},
         {{"M", {101, 102, 103, 104, 105, 201, 202}}},
         false,
         {},
         {"D:0:101,102,103,104,105", "E:0:201,202"}},
    };
    for (const Scenario& s : scenarios) {
        RunScenario(s);
        if (HasFailure())
            return;
    }
}

TEST_F(CrashTest, Export) {
    for (const QString type : {"pdf", "tif"}) {
        const Scenario s{
            "export", {"export", "B", "--to", Path("out"), "--type", type}, kBefore, false, type};
        RunScenario(s);
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace ll::test
