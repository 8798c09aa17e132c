#include "scanning/ScanSession.h"

#include "SaneTestEnvironment.h"
#include "ScanTestPages.h"
#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "core/TestSupport.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"
#include "scanning/sane/SaneScanner.h"

#include <QDir>
#include <gtest/gtest.h>

namespace ll::scanning {
namespace {

// SANE's test device with a chosen picture. The device keeps its options
// from one opening to the next (and from test to test), so every opening
// starts it like a fresh device: the picture and a 1 inch square frame.
class TestDevice : public Scanner {
public:
    explicit TestDevice(QString picture) : picture_(std::move(picture)) {}
    std::vector<DeviceInfo> ListDevices() override { return inner_.ListDevices(); }
    bool Open(const QString& name) override {
        return inner_.Open(name) && inner_.SetOptionText("test-picture", picture_) &&
               inner_.SetOptionText("tl-x", "0") && inner_.SetOptionText("tl-y", "0") &&
               inner_.SetOptionText("br-x", "25.4") && inner_.SetOptionText("br-y", "25.4");
    }
    void Close() override { inner_.Close(); }
    bool IsOpen() const override { return inner_.IsOpen(); }
    QString CurrentName() const override { return inner_.CurrentName(); }
    std::vector<PixelType> PixelTypes() const override { return inner_.PixelTypes(); }
    int CurrentPixelType() const override { return inner_.CurrentPixelType(); }
    bool SetPixelType(int position) override { return inner_.SetPixelType(position); }
    bool SupportsResolution() const override { return inner_.SupportsResolution(); }
    std::vector<int> SupportedResolutions() const override { return inner_.SupportedResolutions(); }
    int XResolution() const override { return inner_.XResolution(); }
    int YResolution() const override { return inner_.YResolution(); }
    bool SetXResolution(int dpi) override { return inner_.SetXResolution(dpi); }
    bool SetYResolution(int dpi) override { return inner_.SetYResolution(dpi); }
    bool SupportsFeeder() const override { return inner_.SupportsFeeder(); }
    bool FeederEnabled() const override { return inner_.FeederEnabled(); }
    bool SetFeederEnabled(bool on) override { return inner_.SetFeederEnabled(on); }
    bool SupportsDuplex() const override { return inner_.SupportsDuplex(); }
    bool DuplexEnabled() const override { return inner_.DuplexEnabled(); }
    bool SetDuplexEnabled(bool on) override { return inner_.SetDuplexEnabled(on); }
    bool SetFrame(double l, double t, double r, double b) override {
        return inner_.SetFrame(l, t, r, b);
    }
    AcquireResult AcquireNext() override { return inner_.AcquireNext(); }
    void RequestCancel() override { inner_.RequestCancel(); }
    QString LastError() const override { return inner_.LastError(); }

private:
    sane::SaneScanner inner_;
    QString picture_;
};

class ScanSessionTest : public test::AppFolderTest {
protected:
    void SetUp() override {
        test::EnsureSaneTestConfig();
        test::ScanTestApp();
        AppFolderTest::SetUp();
        core::CurrentBatchPath = core::BatchRoot + "/B1";
        QDir().mkpath(core::CurrentBatchPath);
    }
    void TearDown() override {
        session_.reset();
        settings_.reset();
        AppFolderTest::TearDown();
    }

    // Stored options: pixel position, resolution, feeder; a 2 x 1.5 inch frame
    // (larger than the test device's own 1 inch default).
    ScanSession& Start(int pixel = 1, int resolution = 75, int autoFeed = 1,
                       const QString& picture = "Solid black") {
        WriteBytes(Path("ScannerConfig.xml"),
                   QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Setting><Scanners>"
                                  "<Scanner><ShowScanner>0</ShowScanner><Pixel>%1</Pixel>"
                                  "<Resolution>%2</Resolution><Duplex>0</Duplex>"
                                  "<AutoFeed>%3</AutoFeed><PageSize>14</PageSize>"
                                  "<LMargin>0</LMargin><TMargin>0</TMargin>"
                                  "<WMargin>2</WMargin><HMargin>1.5</HMargin></Scanner>"
                                  "</Scanners></Setting>")
                       .arg(pixel)
                       .arg(resolution)
                       .arg(autoFeed)
                       .toUtf8());
        settings_ = std::make_unique<ScanSettingHelper>();
        session_ = std::make_unique<ScanSession>(std::make_unique<TestDevice>(picture), *settings_);
        session_->SetDeviceName("test:0");
        probe_ = session_->ProbeScanner();
        QObject::connect(session_.get(), &ScanSession::PageScanned,
                         [this](const imaging::Image& page, int) {
                             ++scanned_;
                             lastPage_ = page;
                         });
        QObject::connect(session_.get(), &ScanSession::ScanedNewDocumentEvent,
                         [this] { ++events_; });
        return *session_;
    }
    QString DocPath(const QString& id) const { return core::BatchFilePath(id, "tif"); }
    // A document whose pages are 101, 102, ... pixels wide.
    QString MakeDocument(const QString& id, int pages) {
        std::vector<imaging::Image> list;
        for (int i = 1; i <= pages; ++i)
            list.push_back(test::MakePage(100 + i, 100, 1));
        EXPECT_TRUE(test::WritePages(DocPath(id), list));
        return DocPath(id);
    }
    std::vector<int> PageWidths(const QString& file) const {
        std::vector<int> widths;
        for (int i = 1, n = imaging::TiffPageCount(file); i <= n; ++i)
            widths.push_back(imaging::LoadPage(file, i).Width());
        return widths;
    }

    std::unique_ptr<ScanSettingHelper> settings_;
    std::unique_ptr<ScanSession> session_;
    ScannerProbe probe_;
    int scanned_ = 0;
    int events_ = 0;
    imaging::Image lastPage_;
};

TEST_F(ScanSessionTest, NewDocumentHoldsEveryFedPage) {
    ScanSession& session = Start();
    ASSERT_TRUE(session.ScanNewDocument());
    const QString first = session.DocumentID();
    EXPECT_EQ(session.ScanMode(), kScanModeNewDocument);
    EXPECT_EQ(session.ScannedPageCount(), 10);
    EXPECT_EQ(scanned_, 10);
    EXPECT_EQ(events_, 1);
    EXPECT_EQ(session.ImageFullPath(), DocPath(first));
    EXPECT_EQ(imaging::TiffPageCount(DocPath(first)), 10);
    EXPECT_EQ(session.NewDocumentIDs(), QStringList{first});
    EXPECT_EQ(lastPage_.BitsPerPixel(), 8); // stored position 1: the gray entry

    // The next scan gets a name of its own; the first document stays.
    ASSERT_TRUE(session.ScanNewDocument());
    EXPECT_NE(session.DocumentID(), first);
    EXPECT_EQ(test::BatchDocuments().size(), 2);
    EXPECT_EQ(imaging::TiffPageCount(DocPath(first)), 10);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(ScanSessionTest, TypedNamesAreCheckedBeforeScanning) {
    ScanSession& session = Start(1, 75, 0); // flatbed: one page per scan
    MakeDocument("Old", 1);
    struct Case {
        QString typed;
        bool created;
        QString message;
    } cases[] = {
        {"../escape", false, QStringLiteral("用户输入的字符串不合法!")},
        {"a/b", false, QStringLiteral("用户输入的字符串不合法!")},
        {"   ", false, QString()},
        {"Old", false, QStringLiteral("文档【Old】已存在！")},
        {" 合同 ", true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        shown_.clear();
        EXPECT_EQ(session.ScanNewDocument(c.typed), c.created);
        if (c.message.isEmpty())
            EXPECT_TRUE(shown_.empty());
        else
            EXPECT_TRUE(Shown(c.message));
    }
    EXPECT_EQ(test::BatchDocuments(), (QStringList{"Old.tif", "合同.tif"}));
    EXPECT_EQ(imaging::TiffPageCount(DocPath("Old")), 1);
    EXPECT_FALSE(QFile::exists(core::BatchRoot + "/escape.tif"));
}

TEST_F(ScanSessionTest, WithoutABatchNothingIsScanned) {
    ScanSession& session = Start();
    const QString doc = MakeDocument("Old", 2);
    core::CurrentBatchPath.clear();
    EXPECT_FALSE(session.ScanNewDocument());
    session.AppendPageFromScan(doc);
    session.InsertPageFromScan(doc, 1);
    EXPECT_EQ(scanned_, 0);
    EXPECT_EQ(imaging::TiffPageCount(doc), 2);
    EXPECT_EQ(shown_.size(), 3u);
    EXPECT_TRUE(Shown(QStringLiteral("请先打开文档包！")));
    EXPECT_TRUE(QDir(dir_.path()).entryList({"*.tif"}, QDir::Files).isEmpty());
}

TEST_F(ScanSessionTest, EveryPageDroppedAsBlankMakesNoDocument) {
    ScanSession& session = Start(1, 75, 1, "Solid white");
    ScanImageProcessSetting profile;
    profile.ScannerName = "blank";
    profile.ImageProcess_AutoRemoveBlankPage = true;
    session.SetProfile(profile);
    EXPECT_FALSE(session.ScanNewDocument());
    EXPECT_TRUE(session.DocumentID().isEmpty());
    EXPECT_EQ(session.ScannedPageCount(), 0);
    EXPECT_EQ(events_, 0);
    EXPECT_TRUE(test::BatchDocuments().isEmpty());
    EXPECT_TRUE(session.NewDocumentIDs().isEmpty());
}

TEST_F(ScanSessionTest, AppendStoresAllPagesOrOnlyTheFirst) {
    for (bool all : {true, false}) {
        SCOPED_TRACE(all);
        ScanSession& session = Start();
        const QString doc = MakeDocument(all ? "A1" : "A2", 2);
        session.SetIsAppendAllPage(all);
        session.AppendPageFromScan(doc);
        EXPECT_EQ(session.ScanMode(), kScanModeAppend);
        EXPECT_EQ(session.ScannedPageCount(), all ? 10 : 1);
        EXPECT_EQ(imaging::TiffPageCount(doc), all ? 12 : 3);
        EXPECT_EQ(events_, 0); // appended pages get no whole-document steps
    }
}

TEST_F(ScanSessionTest, InsertPutsScannedPagesBeforeTheSelectedPage) {
    for (bool all : {false, true}) {
        SCOPED_TRACE(all);
        ScanSession& session = Start();
        const QString doc = MakeDocument(all ? "I1" : "I2", 5);
        std::vector<int> inserted;
        QObject::connect(&session, &ScanSession::PageInserted,
                         [&](int page) { inserted.push_back(page); });
        session.SetIsInsertAllPage(all);
        session.InsertPageFromScan(doc, 2);
        const int n = all ? 10 : 1;
        EXPECT_EQ(session.ScannedPageCount(), n);
        EXPECT_EQ(session.InsertPosition(), 2 + n);
        std::vector<int> widths = PageWidths(doc);
        ASSERT_EQ(widths.size(), std::size_t(5 + n));
        EXPECT_EQ(widths.front(), 101);
        EXPECT_EQ(std::vector<int>(widths.end() - 4, widths.end()),
                  (std::vector<int>{102, 103, 104, 105}));
        for (int i = 1; i <= n; ++i) {
            EXPECT_LT(widths[std::size_t(i)], 100); // a scanned page
            EXPECT_EQ(inserted[std::size_t(i - 1)], i + 1);
        }
        EXPECT_FALSE(core::FileExist(ScanSession::InsertTempFile()));
    }
}

TEST_F(ScanSessionTest, APageThatCannotBeInsertedIsShownAndLogged) {
    ScanSession& session = Start(1, 75, 0);
    const QString doc = MakeDocument("I3", 3);
    const QByteArray before = ReadBytes(doc);
    session.InsertPageFromScan(doc, 9); // beyond the end
    EXPECT_TRUE(Shown(QStringLiteral("插入页失败！")));
    EXPECT_EQ(session.ScannedPageCount(), 0);
    EXPECT_EQ(ReadBytes(doc), before);
    EXPECT_TRUE(QString::fromUtf8(ReadBytes(core::DailyLogPath())).contains("PostScan-Err:"));
}

TEST_F(ScanSessionTest, ProfileCutsPagesThenJoinsFrontAndBack) {
    ScanSession& session = Start();
    ScanImageProcessSetting profile;
    profile.ScannerName = "cut and join";
    profile.ImageProcess_AutoSplitPage_Used = true;
    profile.ImageProcess_AutoSplitPage_Num = 2;
    profile.ImageProcess_AutoMergePage_Used = true;
    profile.ImageProcess_AutoMergePage_Type = 0;
    session.SetProfile(profile);
    ASSERT_TRUE(session.ScanNewDocument());
    const QString doc = DocPath(session.DocumentID());
    ASSERT_EQ(imaging::TiffPageCount(doc), 10); // 20 halves joined in pairs
    // With a profile the stored frame (2 x 1.5 inch at 75 dpi) is set.
    const imaging::Image page = imaging::LoadPage(doc, 1);
    EXPECT_NEAR(page.Width(), 150, 3);
    EXPECT_NEAR(page.Height(), 110, 3);
    EXPECT_EQ(events_, 1);
}

TEST_F(ScanSessionTest, StoredResolutionAndPixelPositionRules) {
    struct Case {
        int storedResolution, storedPixel;
        int resolutionIndex, pixelIndex; // what the probe selects
        int dpi, bitsPerPixel;           // what is scanned and stored back
    } cases[] = {
        {40, 1, 4, 1, 200, 8},   // below 75: 200
        {250, 1, -1, 1, 50, 8},  // not listed: nothing selected, the first entry
        {100, 5, 2, 0, 100, 1},  // no such position: the first type
        {150, 2, 3, 2, 150, 24}, // the colour entry's mode is sent
        {75, 0, 1, 0, 75, 1},    // bilevel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedResolution * 10 + c.storedPixel);
        ScanSession& session = Start(c.storedPixel, c.storedResolution, 0);
        EXPECT_EQ(probe_.name, "test:0");
        EXPECT_EQ(probe_.resolutions.size(), 8u);
        EXPECT_EQ(probe_.pixelNames, (QStringList{QStringLiteral("黑白"), QStringLiteral("灰阶"),
                                                  QStringLiteral("彩色")}));
        EXPECT_EQ(probe_.resolutionIndex, c.resolutionIndex);
        EXPECT_EQ(probe_.pixelIndex, c.pixelIndex);
        ASSERT_TRUE(session.ScanNewDocument());
        EXPECT_EQ(lastPage_.XResolution(), c.dpi);
        EXPECT_EQ(lastPage_.BitsPerPixel(), c.bitsPerPixel);
        // No profile: the frame stays the device's own (1 inch), not the stored 2 inches.
        EXPECT_NEAR(lastPage_.Width(), c.dpi, c.dpi / 10 + 2);
        EXPECT_EQ(settings_->CurrentScannerSetting().Scanner_Resolution, c.dpi);
        EXPECT_EQ(settings_->CurrentScannerSetting().Scanner_Pixel, c.pixelIndex);
    }
}

TEST_F(ScanSessionTest, WithTheDeviceDialogNoOptionIsApplied) {
    ScanSession& session = Start(); // stored: feeder on
    session.PanelState().showScanDialog = true;
    ASSERT_TRUE(session.ScanNewDocument());
    EXPECT_EQ(session.ScannedPageCount(), 1); // the device stayed on its flatbed
    EXPECT_EQ(settings_->CurrentScannerSetting().Scanner_ShowScanner, 1);
}

} // namespace
} // namespace ll::scanning
