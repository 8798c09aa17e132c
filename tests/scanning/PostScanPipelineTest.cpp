/*
 * Writes small TIFFs into a batch folder, runs the steps that follow a scan on them, and judges
 * each step by what is then on disk: page counts, sizes, share of ink, raw bytes and the files
 * left beside the image. Most cases go through ImagesProcess with a profile that switches on the
 * steps wanted; the others call RunSplitDoc or ImageSplitToPages directly. Cutting and joining
 * pages rewrite the document in place, while splitting it makes new documents and removes the
 * scanned one. A step that fails must leave the document as it was.
 */
#include "scanning/PostScanPipeline.h"

#include "ScanTestPages.h"
#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "core/TestSupport.h"
#include "docstore/DocumentSession.h"
#include "docstore/Sidecar.h"
#include "imaging/ImageFile.h"
#include "imaging/PageFixtures.h"
#include "imaging/TiffFile.h"

#include <QDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace ll::scanning {
namespace {

using test::InkedPage;
using test::MakePage;
namespace pages = test::pages;

// A letter-size page at 150 dpi, with a Code 128 symbol when `value` is given.
imaging::Image LabelledPage(const std::string& value) {
    imaging::PixPtr page = pages::WhitePage(1240, 1754, 150);
    // With an empty value the page stays plain white, which the barcode split test uses as a page
    // that follows a labelled one.
    if (!value.empty()) {
        imaging::PixPtr symbol = pages::Barcode("Code128", value, 3);
        pages::Paste(page.get(), symbol.get(), 200, 200);
    }
    return pages::MakeImage(std::move(page));
}

// Gives each test an empty batch and the path of one scanned document in it; the test itself
// writes the pages there.
class PostScanPipelineTest : public test::AppFolderTest {
protected:
    void SetUp() override {
        // The base class goes first, because the batch path is built from BatchRoot as it stands
        // at that moment.
        AppFolderTest::SetUp();
        batch_ = core::BatchContext(core::BatchRoot + "/B1");
        QDir().mkpath(batch_.Path());
        // doc_ is the full image path, while results name the document by its id alone. Files that
        // belong to it add their ending to the whole path, as in "D0101000000001.tif.db".
        doc_ = batch_.DocumentImagePath("D0101000000001");
    }
    core::BatchContext batch_;
    QString doc_;
};

TEST_F(PostScanPipelineTest, NoProfileLeavesTheDocumentAsScanned) {
    ASSERT_TRUE(test::WritePages(doc_, {InkedPage(), InkedPage()}));
    const QByteArray before = ReadBytes(doc_);
    EXPECT_EQ(ImagesProcess(batch_, doc_, nullptr).documents, QStringList{"D0101000000001"});
    // Comparing bytes, not pixels, also catches a document that was saved again with the same
    // content.
    EXPECT_EQ(ReadBytes(doc_), before);
}

TEST_F(PostScanPipelineTest, PagesAreCutBeforeFrontAndBackAreJoined) {
    // Two scanned pages, each cut in two (top, bottom), then joined in pairs:
    // four pieces become two pages of the original height (less the rows
    // the cut drops).
    ASSERT_TRUE(test::WritePages(
        doc_, {MakePage(300, 400, 1, {QRect(0, 0, 300, 100)}), MakePage(300, 400, 1)}));
    ScanImageProcessSetting profile;
    profile.ImageProcess_AutoSplitPage_Used = true;
    profile.ImageProcess_AutoSplitPage_Num = 2;
    // Direction 0 cuts across the height: each page of 400 rows gives two pieces of about 200, and
    // joining them in pairs gives about 400 again.
    profile.ImageProcess_AutoSplitPage_Direction = 0;
    profile.ImageProcess_AutoMergePage_Used = true;
    profile.ImageProcess_AutoMergePage_Type = 0;
    const PostScanResult result = ImagesProcess(batch_, doc_, &profile);
    EXPECT_EQ(result.documents, QStringList{"D0101000000001"});
    EXPECT_TRUE(result.failures.empty());
    ASSERT_EQ(imaging::TiffPageCount(doc_), 2);
    const imaging::Image first = imaging::LoadPage(doc_, 1);
    EXPECT_EQ(first.Width(), 300);
    EXPECT_NEAR(first.Height(), 398, 2);
    // The ink ends at row 100. The two areas stop at row 90 and start at row 110, so the few rows
    // lost in the cut cannot upset the result.
    EXPECT_GT(test::InkShare(first, QRect(0, 0, 300, 90)), 0.95);
    EXPECT_LT(test::InkShare(first, QRect(0, 110, 300, 280)), 0.01);
    // Nothing of this name may remain next to the document, whether the cut worked or, as in a
    // later test, failed.
    EXPECT_FALSE(core::FileExist(doc_ + "Split"));
}

TEST_F(PostScanPipelineTest, OddPageCountKeepsTheLastFrontWithAWhiteBack) {
    ASSERT_TRUE(test::WritePages(doc_, {InkedPage(200, 300), InkedPage(200, 300),
                                        MakePage(200, 300, 1, {QRect(0, 0, 200, 300)})}));
    ScanImageProcessSetting profile;
    profile.ImageProcess_AutoMergePage_Used = true;
    profile.ImageProcess_AutoMergePage_Type = 1; // back beside front
    ImagesProcess(batch_, doc_, &profile);
    // Three pages form the pairs (1, 2) and (3, none), so two pages remain. The last is 200 + 200
    // = 400 wide, with page 3 on the left and white on the right.
    ASSERT_EQ(imaging::TiffPageCount(doc_), 2);
    const imaging::Image last = imaging::LoadPage(doc_, 2);
    EXPECT_EQ(last.Width(), 400);
    EXPECT_GT(test::InkShare(last, QRect(0, 0, 200, 300)), 0.99);
    EXPECT_LT(test::InkShare(last, QRect(200, 0, 200, 300)), 0.01);
}

TEST_F(PostScanPipelineTest, MergeOfOnePageDoesNothing) {
    ASSERT_TRUE(test::WritePages(doc_, {InkedPage()}));
    const QByteArray before = ReadBytes(doc_);
    ScanImageProcessSetting profile;
    profile.ImageProcess_AutoMergePage_Used = true;
    EXPECT_TRUE(ImagesProcess(batch_, doc_, &profile).failures.empty());
    // A single page gets no white back, unlike the last page of a longer odd document; the file is
    // not even rewritten.
    EXPECT_EQ(ReadBytes(doc_), before);
}

TEST_F(PostScanPipelineTest, FailedPageCutKeepsTheDocumentAndTheNextStepRuns) {
    ASSERT_TRUE(test::WritePages(doc_, {InkedPage(200, 300), InkedPage(200, 300)}));
    ScanImageProcessSetting profile;
    profile.ImageProcess_AutoSplitPage_Used = true;
    profile.ImageProcess_AutoSplitPage_Num = 0; // cannot be cut
    profile.ImageProcess_AutoMergePage_Used = true;
    ImagesProcess(batch_, doc_, &profile);
    ASSERT_EQ(imaging::TiffPageCount(doc_), 1); // merged
    // The join type is left at its default, which stacks the pages: 300 + 300 = 600 rows. The
    // height also shows that the failed cut left both pages whole for the join.
    EXPECT_EQ(imaging::LoadPage(doc_, 1).Height(), 600);
    EXPECT_FALSE(core::FileExist(doc_ + "Split"));
}

TEST_F(PostScanPipelineTest, DocumentSplitAtBlankPagesReplacesTheScannedDocument) {
    const imaging::Image blank = MakePage(1600, 2000, 1);
    ASSERT_TRUE(test::WritePages(doc_, {InkedPage(1600, 2000), blank, InkedPage(1600, 2000),
                                        InkedPage(1600, 2000), blank, InkedPage(1600, 2000)}));
    // Files with the document's name and these endings stand in for its records, so that their
    // removal along with the image can be checked.
    WriteBytes(doc_ + ".db", "<x/>");
    WriteBytes(doc_ + ".dbbak", "<x/>");
    ScanImageProcessSetting profile;
    profile.ImageProcess_AutoSplitDoc_Used = true;
    // Type 0 splits at blank pages. The blanks only separate: six pages go in and four come out,
    // as documents of 1, 2 and 1 pages.
    profile.ImageProcess_AutoSplitDoc_SplitType = 0;
    WriteBytes(doc_ + ".dbnew", "<x/>");
    const PostScanResult result = ImagesProcess(batch_, doc_, &profile);
    EXPECT_TRUE(result.failures.empty());
    const QStringList& made = result.documents;
    ASSERT_EQ(made.size(), 3);
    std::vector<int> counts;
    for (const QString& id : made)
        counts.push_back(imaging::TiffPageCount(batch_.FilePath(id, "tif")));
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 1}));
    EXPECT_FALSE(core::FileExist(doc_));
    EXPECT_FALSE(core::FileExist(doc_ + ".db"));
    EXPECT_FALSE(core::FileExist(doc_ + ".dbbak"));
    EXPECT_FALSE(core::FileExist(doc_ + ".dbnew"));
    EXPECT_EQ(test::BatchDocuments(batch_).size(), 3);
}

TEST_F(PostScanPipelineTest, FailedDocumentSplitKeepsTheDocumentAndSaysSo) {
    ASSERT_TRUE(test::WritePages(doc_, {InkedPage(), InkedPage()}));
    const QByteArray before = ReadBytes(doc_);
    // Neither value is a split type that works. Both rounds use the same file and the same earlier
    // bytes, which holds only because a failed split leaves the document untouched.
    for (int type : {3, -1}) {
        SCOPED_TRACE(type);
        ScanImageProcessSetting profile;
        profile.ImageProcess_AutoSplitDoc_Used = true;
        profile.ImageProcess_AutoSplitDoc_SplitType = std::int16_t(type);
        const PostScanResult result = ImagesProcess(batch_, doc_, &profile);
        EXPECT_EQ(result.documents, QStringList{"D0101000000001"});
        EXPECT_EQ(ReadBytes(doc_), before);
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].message(), QStringLiteral("自动分割文档失败！"));
        EXPECT_EQ(result.failures[0].caption(), QStringLiteral("扫描预处理"));
        // The scanned image is still the only one in the batch, so no partly made document stays
        // behind.
        EXPECT_EQ(test::BatchDocuments(batch_), QStringList{"D0101000000001.tif"});
    }
}

TEST_F(PostScanPipelineTest, SplitByPageCountReportsItsProgress) {
    ASSERT_TRUE(test::WritePages(doc_, {InkedPage(), InkedPage(), InkedPage()}));
    QStringList texts;
    std::vector<double> fractions;
    QStringList made;
    const core::Progress progress{[&](double fraction, const QString& text) {
        fractions.push_back(fraction);
        texts << text;
    }};
    // Type 1 with a count of 2 starts a new document after every two pages: three pages give
    // documents of 2 and 1.
    ASSERT_TRUE(RunSplitDoc(batch_, doc_, 1, 2, false, false, &made, progress).ok());
    EXPECT_EQ(made.size(), 2);
    EXPECT_EQ(texts.first(), QStringLiteral("分析图像文档..."));
    EXPECT_TRUE(texts.contains(QStringLiteral("使用固定页分割图像文档...")));
    EXPECT_EQ(texts.last(), QStringLiteral("分割文档成功!"));
    // Equal neighbours are allowed; progress may stand still but not go back.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.front(), 0.7);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_FALSE(core::FileExist(doc_));
}

// A barcode split after a scan: the values read reach the new documents'
// page records, and the scanned document with its records is gone.
TEST_F(PostScanPipelineTest, BarcodeSplitKeepsTheValuesInTheNewRecords) {
    ASSERT_TRUE(
        test::WritePages(doc_, {LabelledPage("CASE-1"), LabelledPage(""), LabelledPage("CASE-2"),
                                LabelledPage(""), LabelledPage("")}));
    {
        // As a scan leaves it: every page recorded, one mark set meanwhile.
        core::Expected<docstore::DocumentSession> scanned = docstore::DocumentSession::Open(doc_);
        ASSERT_TRUE(scanned);
        // Page 2 becomes the second page of CASE-1, where its mark is looked for after the split.
        // The session goes out of scope before the split starts.
        ASSERT_TRUE(scanned->SetMark(2, docstore::PageMark::Delete, true).ok());
    }
    QStringList made;
    // Type 2 splits at barcodes and names each document after the value read. Unlike a blank
    // separator, the labelled page is kept as the first page: pages 1 to 2 go to CASE-1 and 3 to 5
    // to CASE-2.
    ASSERT_TRUE(RunSplitDoc(batch_, doc_, 2, 0, true, false, &made).ok());
    ASSERT_EQ(made, (QStringList{"CASE-1", "CASE-2"}));
    const std::optional<docstore::Document> first = docstore::GetDocumentForTifDB(batch_, "CASE-1");
    const std::optional<docstore::Document> second =
        docstore::GetDocumentForTifDB(batch_, "CASE-2");
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->PageCount(), 2);
    ASSERT_EQ(second->PageCount(), 3);
    EXPECT_EQ(first->GetPage(1)->BarcodeValue, "CASE-1");
    EXPECT_TRUE(first->GetPage(2)->BarcodeValue.isEmpty());
    EXPECT_EQ(first->GetPage(2)->RemarkValue, docstore::kRemarkDeletePage);
    EXPECT_EQ(second->GetPage(1)->BarcodeValue, "CASE-2");
    EXPECT_EQ(test::BatchDocuments(batch_), (QStringList{"CASE-1.tif", "CASE-2.tif"}));
    EXPECT_FALSE(core::FileExist(doc_ + ".db"));
}

TEST_F(PostScanPipelineTest, PagesAreWrittenOneFilePerPage) {
    // Each page has its own width, 100 to 111, so a file shows which page it holds: 1.tif is 100
    // wide and 12.tif is 111. Twelve pages take the names into two digits, which are not padded
    // with zeros.
    std::vector<imaging::Image> pages;
    for (int i = 0; i < 12; ++i)
        pages.push_back(MakePage(100 + i, 100, 1));
    ASSERT_TRUE(test::WritePages(doc_, pages));
    const QString folder = Path("pages/");
    ASSERT_TRUE(ImageSplitToPages(doc_, folder).ok());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 12);
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(imaging::LoadPage(folder + QString::number(i) + ".tif", 1).Width(), 99 + i);

    // A document that cannot be read leaves no folder behind.
    WriteBytes(doc_, "not a tiff");
    const QString other = Path("other/");
    EXPECT_FALSE(ImageSplitToPages(doc_, other).ok());
    EXPECT_FALSE(core::FolderExist(other));
}

} // namespace
} // namespace ll::scanning
