/*
 * Runs exports of a small batch and checks the files written, the progress reported, the messages,
 * the saved settings and whether the batch survives. CommitTest builds the documents D1 and D2
 * before each test; the tests then call CommitDocument, which exports into a given folder, or
 * ExportOpenBatch, which takes its folder from the options and can delete the batch. Progress
 * comes back through a callback into the fixture, and a cancel goes the other way through a shared
 * flag. D1 has two pages and D2 one, so a page count tells which document a file holds.
 */
#include "docstore/CommitDocument.h"

#include "core/AppGlobals.h"
#include "core/Ini.h"
#include "docstore/DocstoreTestSupport.h"
#include "docstore/DocumentExport.h"
#include "docstore/DocumentFixtures.h"

#include <QDir>
#include <QFileInfo>

namespace ll::test {
namespace {

using namespace ll::docstore;

struct Step {
    double fraction;
    QString status;
};

class CommitTest : public BatchFixture {
protected:
    void SetUp() override {
        BatchFixture::SetUp();
        MakeDocument("D1", {100, 110});
        MakeDocument("D2", {120});
        // Only the path is built, the folder is not created. The slash at the end matters because
        // the tests append file names directly.
        out_ = Path("out") + "/";
    }
    // The result captures this fixture and points at cancel_, so it must not outlive the test.
    // Reports add up in steps_ over several calls, as nothing clears it.
    core::Progress Recorder() {
        core::Progress progress;
        progress.report = [this](double fraction, const QString& status) {
            steps_.push_back({fraction, status});
        };
        progress.cancel = &cancel_;
        return progress;
    }
    // One TIFF per document, straight into out_. Tests change single fields from here.
    CommitOptions Options() const {
        CommitOptions o;
        o.SaveFileType = kExportTif;
        o.SaveType = 1;
        o.SavePath = out_;
        return o;
    }
    QString out_;
    std::vector<Step> steps_;
    std::atomic<bool> cancel_{false};
};

TEST_F(CommitTest, ExportsEveryDocumentInOrderWithRisingProgress) {
    ASSERT_TRUE(CommitDocument(batch_, {"D1", "D2"}, FileOptions(kExportTif), out_, {"N1", "N2"},
                               Recorder())
                    .ok());
    EXPECT_EQ(imaging::TiffPageCount(out_ + "N1.tif"), 2);
    EXPECT_EQ(imaging::TiffPageCount(out_ + "N2.tif"), 1);
    ASSERT_FALSE(steps_.empty());
    // Exact comparison is meant: a run has to start at 0 and end at precisely 1, both of which a
    // double holds exactly.
    EXPECT_EQ(steps_.front().fraction, 0.0);
    EXPECT_EQ(steps_.front().status, kCommitRunningText);
    EXPECT_EQ(steps_.back().fraction, 1.0);
    // Three pages in two documents: more steps than documents, never back.
    EXPECT_GE(steps_.size(), 4u);
    // Equal neighbours are allowed, so a report may repeat a fraction but not fall below the one
    // before.
    for (size_t i = 1; i < steps_.size(); ++i) {
        EXPECT_GE(steps_[i].fraction, steps_[i - 1].fraction) << i;
        EXPECT_TRUE(steps_[i].status.isEmpty() || steps_[i].status == kCommitRunningText);
    }
}

TEST_F(CommitTest, NameCountMismatchFailsWithTheMessageAndExportsNothing) {
    // Two documents but one name. The counts have to be compared before any work starts: the
    // checks below want no output folder and not a single progress report.
    const core::Result result =
        CommitDocument(batch_, {"D1", "D2"}, FileOptions(kExportTif), out_, {"N1"}, Recorder());
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.message(), kCommitMismatchText);
    EXPECT_EQ(result.caption(), "提醒");
    EXPECT_FALSE(QFileInfo::exists(out_));
    EXPECT_TRUE(steps_.empty());
}

TEST_F(CommitTest, StopsAtTheFirstDocumentThatFails) {
    MakeDocument("D3", {130});
    // The broken document sits in the middle, so one run shows a finished document, a failing one
    // and one that is not reached.
    WriteBytes(batch_.DocumentImagePath("D2"), "garbage");
    const core::Result result = CommitDocument(batch_, {"D1", "D2", "D3"}, FileOptions(kExportTif),
                                               out_, {"N1", "N2", "N3"}, Recorder());
    EXPECT_FALSE(result.ok());
    // The operator learns which document failed, why, and what was left out.
    EXPECT_EQ(result.message(), QStringLiteral("文档 D2 不能导出：按文档保存时出错。页码：1\n"
                                               "导出已停止，以下文档未导出：D3"));
    // A failure does not roll back: the file of D1, finished before the error, stays.
    EXPECT_TRUE(QFileInfo::exists(out_ + "N1.tif"));
    EXPECT_FALSE(QFileInfo::exists(out_ + "N2.tif"));
    EXPECT_FALSE(QFileInfo::exists(out_ + "N3.tif"));
    ASSERT_FALSE(steps_.empty());
    // If each document takes a third, D1 ends near 0.33 and D2 would end near 0.67, so a value
    // under 0.5 shows that D2 was not counted as done.
    EXPECT_LT(steps_.back().fraction, 0.5);
}

TEST_F(CommitTest, CancelInsideADocumentLeavesNoFileOfIt) {
    // D1 gets more pages so that a cancel after its first page still finds pages left to write.
    MakeDocument("D1", {100, 110, 120, 130});
    core::Progress progress = Recorder();
    // Replaces only the recording callback; the pointer to cancel_ set by Recorder() stays, and
    // that is how the flag reaches the export.
    progress.report = [this](double fraction, const QString&) {
        if (fraction > 0) // after the first page of D1
            cancel_ = true;
    };
    const core::Result result =
        CommitDocument(batch_, {"D1", "D2"}, FileOptions(kExportTif), out_, {"N1", "N2"}, progress);
    EXPECT_FALSE(result.ok());
    // A cancel also comes back as a failed result, so callers tell it from an error by the detail,
    // and the empty message leaves nothing to show.
    EXPECT_EQ(result.detail(), core::kCancelledDetail);
    EXPECT_TRUE(result.message().isEmpty());
    // Neither the document cut short nor a temporary file of it is left.
    EXPECT_TRUE(QDir(out_).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(out_).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    EXPECT_TRUE(ReadLog().isEmpty()); // a cancel is no error
}

TEST_F(CommitTest, TargetRootWithBatchFolder) {
    CommitOptions o = Options();
    EXPECT_EQ(CommitTargetRoot(o, "B1"), out_);
    o.IsCreateBatchName = true;
    EXPECT_EQ(CommitTargetRoot(o, "B1"), out_ + "B1/");
    o.SubFolderType = 1;
    auto result = ExportOpenBatch(batch_, o, {"D1", "D2"}, {"N1", "N2"}, {}, false);
    ASSERT_TRUE(result.IsCommitSuccess);
    // Both folder options add a level: the batch name B1, then the document's name, which is used
    // again for the file.
    EXPECT_EQ(imaging::TiffPageCount(out_ + "B1/N1/N1.tif"), 2);
    EXPECT_EQ(imaging::TiffPageCount(out_ + "B1/N2/N2.tif"), 1);
    EXPECT_FALSE(result.BatchDeleted);
    EXPECT_TRUE(QFileInfo::exists(batch_.Path()));
}

TEST_F(CommitTest, FolderChecksBeforeAnExport) {
    // Deleting the batch is refused only where pages are saved singly without sub-folders, because
    // then just the first page of a document leaves the batch. The same row with sub-folders is
    // accepted. An empty message means accepted.
    const struct {
        QString savePath;
        bool batchFolder, perPage, subFolder, deleteBatch;
        QString message;
    } cases[] = {
        {"", false, false, false, false, kCommitNoFolderText},
        {"", true, false, false, false, kCommitNoFolderText}, // never "/B1/"
        {"out/", false, false, false, false, ""},
        {"Batchs/", false, false, false, false, kCommitFolderInBatchesText},
        {"Batchs/B1/x/", false, false, false, false, kCommitFolderInBatchesText},
        {"out/", false, true, false, true, kCommitDeleteRefusedText},
        {"out/", false, true, true, true, ""},
        {"out/", false, false, false, true, ""},
    };
    for (const auto& c : cases) {
        CommitOptions o = Options();
        // An empty path is handed on without Path(), so that the first two rows really test a
        // missing folder.
        o.SavePath = c.savePath.isEmpty() ? QString() : Path(c.savePath);
        o.IsCreateBatchName = c.batchFolder;
        o.SaveType = c.perPage ? 0 : 1;
        o.SubFolderType = c.subFolder ? 1 : 0;
        o.IsDeleteBatch = c.deleteBatch;
        EXPECT_EQ(CheckCommitFolder(batch_, o), c.message) << c.savePath.toStdString();
    }
    CommitOptions none = Options();
    none.SavePath.clear();
    none.IsCreateBatchName = true;
    EXPECT_EQ(CommitTargetRoot(none, "B1"), QString());
    // CommitDocument refuses an empty folder by itself too, for callers that did not run
    // CheckCommitFolder.
    EXPECT_FALSE(CommitDocument(batch_, {"D1"}, FileOptions(kExportTif), "", {"N1"}).ok());
}

TEST_F(CommitTest, ExistingTargetsAreFoundBeforeTheyAreOverwritten) {
    CommitOptions o = Options();
    o.SaveType = 0;
    o.SubFolderType = 1;
    EXPECT_TRUE(ExistingExportFiles(batch_, o, {"D1", "D2"}, {"N1", "N2"}).isEmpty());
    QDir().mkpath(out_ + "N1");
    WriteBytes(out_ + "N1/002.tif", "old");
    // The planned targets are N1/001.tif, N1/002.tif and N2/001.tif, and only the one that exists
    // is listed.
    EXPECT_EQ(ExistingExportFiles(batch_, o, {"D1", "D2"}, {"N1", "N2"}),
              QStringList{out_ + "N1/002.tif"});
    // Without sub-folders the targets become N1.tif and N2.tif, so the old N1/002.tif no longer
    // counts.
    o.SubFolderType = 0;
    WriteBytes(out_ + "N2.tif", "old");
    EXPECT_EQ(ExistingExportFiles(batch_, o, {"D1", "D2"}, {"N1", "N2"}),
              QStringList{out_ + "N2.tif"});
    ASSERT_TRUE(ExportOpenBatch(batch_, o, {"D1", "D2"}, {"N1", "N2"}, {}, false).IsCommitSuccess);
    // The old content was no TIFF, so one readable page proves that the export replaced it.
    EXPECT_EQ(imaging::TiffPageCount(out_ + "N2.tif"), 1);
}

TEST_F(CommitTest, DeletesTheBatchOnlyAfterEveryDocumentWasWritten) {
    // Kept in a variable because the path is still needed after the batch is gone. The runs that
    // must keep the batch come first, since the last one removes it.
    const QString batch = batch_.Path();
    CommitOptions o = Options();
    o.IsDeleteBatch = true;

    // A failed run deletes nothing and writes no settings.
    WriteBytes(batch_.DocumentImagePath("D2"), "garbage");
    auto failed = ExportOpenBatch(batch_, o, {"D1", "D2"}, {"N1", "N2"});
    EXPECT_FALSE(failed.IsCommitSuccess);
    EXPECT_FALSE(failed.BatchDeleted);
    EXPECT_TRUE(QFileInfo::exists(batch + "/D1.tif"));
    EXPECT_FALSE(QFileInfo::exists(core::IniFilePath()));

    // Per page without sub-folders exports only first pages: the batch stays.
    MakeDocument("D2", {120});
    CommitOptions firstPages = o;
    firstPages.SaveType = 0;
    // Makes sure the options really describe the first-page case before the result is judged.
    ASSERT_TRUE(firstPages.WritesFirstPageOnly());
    auto kept = ExportOpenBatch(batch_, firstPages, {"D1", "D2"}, {"N1", "N2"});
    EXPECT_TRUE(kept.IsCommitSuccess);
    EXPECT_FALSE(kept.BatchDeleted);
    // Keeping the batch is not a failure: the export succeeds and the message tells why the batch
    // is still there.
    EXPECT_EQ(kept.Message, kCommitKeepBatchText);
    EXPECT_TRUE(QFileInfo::exists(batch + "/D1.tif"));

    // A window that shows the batch deletes it itself.
    auto byCaller =
        ExportOpenBatch(batch_, o, {"D1", "D2"}, {"N1", "N2"}, {}, true, BatchDeletion::ByCaller);
    EXPECT_TRUE(byCaller.IsCommitSuccess);
    EXPECT_FALSE(byCaller.BatchDeleted);
    EXPECT_TRUE(QFileInfo::exists(batch + "/D1.tif"));

    auto done = ExportOpenBatch(batch_, o, {"D1", "D2"}, {"N1", "N2"});
    EXPECT_TRUE(done.IsCommitSuccess);
    EXPECT_TRUE(done.BatchDeleted);
    EXPECT_FALSE(QFileInfo::exists(batch));
    EXPECT_EQ(imaging::TiffPageCount(out_ + "N1.tif"), 2);
}

TEST_F(CommitTest, SettingsRoundTripInTheCommitSection) {
    CommitOptions o = Options();
    o.SaveFileType = kExportPdf;
    o.CompressionType = 1;
    o.CompressionRatios = 2;
    o.ReNameType = 1;
    // Brackets also mark sections in an ini file and the text is not ASCII, so this value shows
    // whether writing and reading keep both intact.
    o.ReNameFormat = "[合同][####]";
    o.SubFolderType = 1;
    o.IsCreateBatchName = true;
    ASSERT_TRUE(ExportOpenBatch(batch_, o, {"D1", "D2"}, {"合同0001", "合同0002"}).IsCommitSuccess);
    const CommitOptions read = ReadCommitOptions();
    EXPECT_EQ(read.SaveFileType, kExportPdf);
    EXPECT_EQ(read.SaveType, 1);
    EXPECT_EQ(read.CompressionType, 1);
    EXPECT_EQ(read.CompressionRatios, 2);
    EXPECT_EQ(read.ReNameType, 1);
    EXPECT_EQ(read.ReNameFormat, "[合同][####]");
    EXPECT_EQ(read.SubFolderType, 1);
    EXPECT_EQ(read.SavePath, out_);
    EXPECT_TRUE(read.IsCreateBatchName);
    EXPECT_FALSE(read.IsDeleteBatch);
    // Flags are stored as the words True and False. The fallback "x" is neither, so a missing key
    // would show.
    EXPECT_EQ(core::ReadIni(core::IniFilePath(), "Commit", "IsCreateBatchName", "x"), "True");
    EXPECT_TRUE(QFileInfo::exists(out_ + "B1/合同0002/合同0002.pdf"));
}

TEST_F(CommitTest, FreshSettingsReadAsDefaults) {
    const CommitOptions read = ReadCommitOptions();
    EXPECT_EQ(read.SaveFileType, 0);
    EXPECT_EQ(read.SaveType, 0);
    EXPECT_TRUE(read.SavePath.isEmpty());
    EXPECT_FALSE(read.IsDeleteBatch);
    // The fallback "x" does not come back, although no settings were saved before: reading the
    // options has put the missing key into the file with its default.
    EXPECT_EQ(core::ReadIni(core::IniFilePath(), "Commit", "IsDeleteBatch", "x"), "False");
}

} // namespace
} // namespace ll::test
