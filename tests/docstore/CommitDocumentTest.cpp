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
    int done;
    int total;
    QString status;
    bool operator==(const Step&) const = default;
};

class CommitTest : public BatchFixture {
protected:
    void SetUp() override {
        BatchFixture::SetUp();
        MakeDocument("D1", {100, 110});
        MakeDocument("D2", {120});
        out_ = Path("out") + "/";
    }
    CommitProgress Recorder() {
        return [this](int done, int total, const QString& status) {
            steps_.push_back({done, total, status});
        };
    }
    CommitOptions Options() const {
        CommitOptions o;
        o.SaveFileType = kExportTif;
        o.SaveType = 1;
        o.SavePath = out_;
        return o;
    }
    QString out_;
    std::vector<Step> steps_;
};

TEST_F(CommitTest, ExportsEveryDocumentInOrderWithProgress) {
    ASSERT_TRUE(CommitDocument({"D1", "D2"}, kExportTif, false, 0, 0, out_, "0", false,
                               {"N1", "N2"}, Recorder()));
    EXPECT_EQ(imaging::TiffPageCount(out_ + "N1.tif"), 2);
    EXPECT_EQ(imaging::TiffPageCount(out_ + "N2.tif"), 1);
    const std::vector<Step> expected = {{0, 2, kCommitRunningText},
                                        {1, 2, kCommitRunningText},
                                        {2, 2, kCommitRunningText},
                                        {2, 2, QString()}};
    EXPECT_EQ(steps_, expected);
}

TEST_F(CommitTest, NameCountMismatchExportsNothing) {
    EXPECT_FALSE(CommitDocument({"D1", "D2"}, kExportTif, false, 0, 0, out_, "0", false, {"N1"},
                                Recorder()));
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, kCommitMismatchText);
    EXPECT_EQ(shown_[0].caption, "提醒");
    EXPECT_FALSE(QFileInfo::exists(out_));
    EXPECT_TRUE(steps_.empty());
}

TEST_F(CommitTest, StopsAtTheFirstDocumentThatFails) {
    MakeDocument("D3", {130});
    WriteBytes(core::DocumentImagePath("D2"), "garbage");
    EXPECT_FALSE(CommitDocument({"D1", "D2", "D3"}, kExportTif, false, 0, 0, out_, "0", false,
                                {"N1", "N2", "N3"}, Recorder()));
    EXPECT_TRUE(QFileInfo::exists(out_ + "N1.tif"));
    EXPECT_FALSE(QFileInfo::exists(out_ + "N2.tif"));
    EXPECT_FALSE(QFileInfo::exists(out_ + "N3.tif"));
    ASSERT_FALSE(steps_.empty());
    EXPECT_EQ(steps_.back().done, 1);
}

TEST_F(CommitTest, TargetRootWithBatchFolder) {
    CommitOptions o = Options();
    EXPECT_EQ(CommitTargetRoot(o, "B1"), out_);
    o.IsCreateBatchName = true;
    EXPECT_EQ(CommitTargetRoot(o, "B1"), out_ + "B1/");
    o.SubFolderType = 1;
    auto result = ExportOpenBatch(o, {"D1", "D2"}, {"N1", "N2"}, {}, false);
    ASSERT_TRUE(result.IsCommitSuccess);
    EXPECT_EQ(imaging::TiffPageCount(out_ + "B1/N1/N1.tif"), 2);
    EXPECT_EQ(imaging::TiffPageCount(out_ + "B1/N2/N2.tif"), 1);
    EXPECT_FALSE(result.BatchDeleted);
    EXPECT_TRUE(QFileInfo::exists(core::CurrentBatchPath));
}

TEST_F(CommitTest, DeletesTheBatchOnlyAfterEveryDocumentWasWritten) {
    const QString batch = core::CurrentBatchPath;
    CommitOptions o = Options();
    o.IsDeleteBatch = true;

    // A failed run deletes nothing and writes no settings.
    WriteBytes(core::DocumentImagePath("D2"), "garbage");
    auto failed = ExportOpenBatch(o, {"D1", "D2"}, {"N1", "N2"});
    EXPECT_FALSE(failed.IsCommitSuccess);
    EXPECT_FALSE(failed.BatchDeleted);
    EXPECT_TRUE(QFileInfo::exists(batch + "/D1.tif"));
    EXPECT_FALSE(QFileInfo::exists(core::IniFilePath()));

    // Per page without sub-folders exports only first pages: the batch stays.
    MakeDocument("D2", {120});
    CommitOptions firstPages = o;
    firstPages.SaveType = 0;
    ASSERT_TRUE(firstPages.WritesFirstPageOnly());
    auto kept = ExportOpenBatch(firstPages, {"D1", "D2"}, {"N1", "N2"});
    EXPECT_TRUE(kept.IsCommitSuccess);
    EXPECT_FALSE(kept.BatchDeleted);
    EXPECT_EQ(kept.Message, kCommitKeepBatchText);
    EXPECT_EQ(core::CurrentBatchPath, batch);
    EXPECT_TRUE(QFileInfo::exists(batch + "/D1.tif"));

    auto done = ExportOpenBatch(o, {"D1", "D2"}, {"N1", "N2"});
    EXPECT_TRUE(done.IsCommitSuccess);
    EXPECT_TRUE(done.BatchDeleted);
    EXPECT_FALSE(QFileInfo::exists(batch));
    EXPECT_TRUE(core::CurrentBatchPath.isEmpty());
    EXPECT_EQ(imaging::TiffPageCount(out_ + "N1.tif"), 2);
}

TEST_F(CommitTest, SettingsRoundTripInTheCommitSection) {
    CommitOptions o = Options();
    o.SaveFileType = kExportPdf;
    o.CompressionType = 1;
    o.CompressionRatios = 2;
    o.ReNameType = 1;
    o.ReNameFormat = "[合同][####]";
    o.SubFolderType = 1;
    o.IsCreateBatchName = true;
    ASSERT_TRUE(ExportOpenBatch(o, {"D1", "D2"}, {"合同0001", "合同0002"}).IsCommitSuccess);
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
    EXPECT_EQ(core::ReadIni(core::IniFilePath(), "Commit", "IsCreateBatchName", "x"), "True");
    EXPECT_TRUE(QFileInfo::exists(out_ + "B1/合同0002/合同0002.pdf"));
}

TEST_F(CommitTest, FreshSettingsReadAsDefaults) {
    const CommitOptions read = ReadCommitOptions();
    EXPECT_EQ(read.SaveFileType, 0);
    EXPECT_EQ(read.SaveType, 0);
    EXPECT_TRUE(read.SavePath.isEmpty());
    EXPECT_FALSE(read.IsDeleteBatch);
    EXPECT_EQ(core::ReadIni(core::IniFilePath(), "Commit", "IsDeleteBatch", "x"), "False");
}

} // namespace
} // namespace ll::test
