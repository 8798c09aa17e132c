#include "scanning/ScanSession.h"

#include "SaneTestEnvironment.h"
#include "ScanTestPages.h"
#include "ScriptedScanner.h"
#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "core/TestSupport.h"
#include "docstore/DocumentSession.h"
#include "docstore/RecycleArea.h"
#include "docstore/Sidecar.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"
#include "scanning/remote/RemoteScanner.h"
#include "scanning/sane/SaneScanner.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <set>

namespace ll::scanning {
namespace {

// SANE's test device with a chosen picture and the status its reads
// return. The device keeps its options from one opening to the next (and
// from test to test), so every opening starts it like a fresh device: the
// picture, a 1 inch square frame and the read status.
class TestDevice : public Scanner {
public:
    explicit TestDevice(QString picture, QString readReturn = QStringLiteral("Default"))
        : picture_(std::move(picture)), readReturn_(std::move(readReturn)) {}
    core::Expected<std::vector<DeviceInfo>> ListDevices() override { return inner_.ListDevices(); }
    core::Result Open(const QString& name) override {
        if (core::Result opened = inner_.Open(name); !opened)
            return opened;
        const std::pair<const char*, QString> options[] = {
            {"test-picture", picture_}, {"tl-x", "0"},    {"tl-y", "0"},
            {"br-x", "25.4"},           {"br-y", "25.4"}, {"read-return-value", readReturn_}};
        for (const auto& [option, value] : options)
            if (core::Result set = inner_.SetOptionText(option, value); !set)
                return set;
        return core::Result::Ok();
    }
    void Close() override { inner_.Close(); }
    core::Expected<std::vector<DeviceOption>> DescribeOptions() const override {
        return inner_.DescribeOptions();
    }
    core::Result SetOptionText(const QString& option, const QString& value) override {
        return inner_.SetOptionText(option, value);
    }
    bool IsOpen() const override { return inner_.IsOpen(); }
    QString CurrentName() const override { return inner_.CurrentName(); }
    std::vector<PixelType> PixelTypes() const override { return inner_.PixelTypes(); }
    int CurrentPixelType() const override { return inner_.CurrentPixelType(); }
    core::Result SetPixelType(int position) override { return inner_.SetPixelType(position); }
    bool SupportsResolution() const override { return inner_.SupportsResolution(); }
    std::vector<int> SupportedResolutions() const override { return inner_.SupportedResolutions(); }
    int XResolution() const override { return inner_.XResolution(); }
    int YResolution() const override { return inner_.YResolution(); }
    core::Result SetXResolution(int dpi) override { return inner_.SetXResolution(dpi); }
    core::Result SetYResolution(int dpi) override { return inner_.SetYResolution(dpi); }
    bool SupportsFeeder() const override { return inner_.SupportsFeeder(); }
    bool FeederEnabled() const override { return inner_.FeederEnabled(); }
    core::Result SetFeederEnabled(bool on) override { return inner_.SetFeederEnabled(on); }
    bool SupportsDuplex() const override { return inner_.SupportsDuplex(); }
    bool DuplexEnabled() const override { return inner_.DuplexEnabled(); }
    core::Result SetDuplexEnabled(bool on) override { return inner_.SetDuplexEnabled(on); }
    core::Result SetFrame(double l, double t, double r, double b) override {
        return inner_.SetFrame(l, t, r, b);
    }
    AcquireResult AcquireNext() override { return inner_.AcquireNext(); }
    void RequestCancel() override { inner_.RequestCancel(); }

private:
    sane::SaneScanner inner_;
    QString picture_;
    QString readReturn_;
};

// The scripted device's sheets, printed or blank (those numbered in
// `blank`): 8-bit pages of 300 x 300 pixels, a black bar across the middle
// of a printed one.
class PrintedOrBlankSheets : public test::ScriptedScanner {
public:
    explicit PrintedOrBlankSheets(std::set<int> blank) : blank_(std::move(blank)) {}
    AcquireResult AcquireNext() override {
        AcquireResult result = ScriptedScanner::AcquireNext();
        if (result.status != AcquireStatus::Page)
            return result;
        imaging::RawFrame& frame = result.frame;
        frame.width = frame.height = frame.bytesPerLine = 300;
        frame.xResolution = frame.yResolution = 100;
        frame.bytes.assign(300 * 300, 255);
        if (!blank_.count(produced))
            for (int y = 120; y < 180; ++y)
                std::fill_n(frame.bytes.begin() + y * 300 + 60, 180, std::uint8_t(0));
        return result;
    }

private:
    std::set<int> blank_;
};

class ScanSessionTest : public test::AppFolderTest {
protected:
    void SetUp() override {
        test::EnsureSaneTestConfig();
        test::ScanTestApp();
        AppFolderTest::SetUp();
        batch_ = core::BatchContext(core::BatchRoot + "/B1");
        QDir().mkpath(batch_.Path());
    }
    void TearDown() override {
        session_.reset();
        settings_.reset();
        AppFolderTest::TearDown();
    }

    // Stored options: pixel position, resolution, feeder; a 2 x 1.5 inch frame
    // (larger than the test device's own 1 inch default).
    void WriteConfig(int pixel, int resolution, int autoFeed) {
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
    }
    ScanSession& Begin(std::unique_ptr<Scanner> device, const QString& name) {
        session_.reset();
        settings_ = std::make_unique<ScanSettingHelper>();
        session_ = std::make_unique<ScanSession>(std::move(device), *settings_);
        session_->SetBatch(batch_);
        session_->SetDeviceName(name);
        probe_ = session_->ProbeScanner();
        QObject::connect(session_.get(), &ScanSession::PageScanned,
                         [this](const imaging::Image& page, int, const QImage& preview) {
                             ++scanned_;
                             lastPage_ = page;
                             lastPreview_ = preview;
                         });
        QObject::connect(session_.get(), &ScanSession::PageFailed,
                         [this](const core::Result& failure) { failures_ << failure.message(); });
        return *session_;
    }
    // SANE's test device with the stored options.
    ScanSession& Start(int pixel = 1, int resolution = 75, int autoFeed = 1,
                       const QString& picture = "Solid black",
                       const QString& readReturn = "Default") {
        WriteConfig(pixel, resolution, autoFeed);
        return Begin(std::make_unique<TestDevice>(picture, readReturn), "test:0");
    }
    // The scripted device (gray pages whose value is their number); one
    // that does not open is so from the start.
    test::ScriptedScanner& StartScripted(bool opens = true) {
        WriteConfig(1, 75, 1);
        auto device = std::make_unique<test::ScriptedScanner>();
        device->opens = opens;
        test::ScriptedScanner& scripted = *device;
        Begin(std::move(device), "scripted:0");
        return scripted;
    }

    // Starts a scan and runs the event loop until it has ended. A refused
    // start comes back as the outcome's failure.
    ScanOutcome Scan(const std::function<core::Result()>& start,
                     const std::function<void()>& whileRunning = {}) {
        QEventLoop loop;
        std::optional<ScanOutcome> outcome;
        const QMetaObject::Connection done = QObject::connect(
            session_.get(), &ScanSession::ScanFinished, [&](const ScanOutcome& result) {
                outcome = result;
                loop.quit();
            });
        const core::Result started = start();
        if (started) {
            EXPECT_TRUE(session_->IsScanning());
            if (whileRunning)
                whileRunning();
            QTimer::singleShot(120000, &loop, &QEventLoop::quit); // a hang fails, not blocks
            if (!outcome)
                loop.exec();
        }
        QObject::disconnect(done);
        EXPECT_EQ(outcome.has_value(), started.ok());
        EXPECT_FALSE(session_->IsScanning());
        if (!outcome) {
            outcome.emplace();
            outcome->failure = started;
        }
        return *outcome;
    }
    ScanOutcome ScanNew(const std::optional<QString>& typed = std::nullopt) {
        return Scan([&] { return session_->ScanNewDocument(typed); });
    }

    QString DocPath(const QString& id) const { return batch_.FilePath(id, "tif"); }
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
    // The gray value of each page (the scripted device's page numbers).
    std::vector<int> PageValues(const QString& file) const {
        std::vector<int> values;
        for (int i = 1, n = imaging::TiffPageCount(file); i <= n; ++i) {
            l_uint32 v = 0;
            pixGetPixel(imaging::LoadPage(file, i).pix(), 1, 1, &v);
            values.push_back(int(v));
        }
        return values;
    }
    // Page records as stored; -1 when there is no readable sidecar.
    int StoredRecords(const QString& id) const {
        const std::optional<docstore::Document> doc = docstore::GetDocumentForTifDB(batch_, id);
        return doc ? doc->PageCount() : -1;
    }
    QString LogText() const { return QString::fromUtf8(ReadBytes(core::DailyLogPath())); }

    core::BatchContext batch_;
    std::unique_ptr<ScanSettingHelper> settings_;
    std::unique_ptr<ScanSession> session_;
    ScannerProbe probe_;
    int scanned_ = 0;
    QStringList failures_;
    imaging::Image lastPage_;
    QImage lastPreview_;
};

TEST_F(ScanSessionTest, NewDocumentHoldsEveryFedPageWithItsRecords) {
    ScanSession& session = Start();
    session.SetPreviewSize(QSize(40, 30));
    ScanOutcome outcome = ScanNew();
    ASSERT_TRUE(outcome.Created());
    const QString first = session.DocumentID();
    EXPECT_EQ(session.ScanMode(), kScanModeNewDocument);
    EXPECT_EQ(session.ScannedPageCount(), 10);
    EXPECT_EQ(outcome.storedPages, 10);
    EXPECT_EQ(outcome.acquisition.status, AcquireStatus::End);
    EXPECT_EQ(scanned_, 10);
    EXPECT_EQ(session.ImageFullPath(), DocPath(first));
    EXPECT_EQ(imaging::TiffPageCount(DocPath(first)), 10);
    EXPECT_EQ(StoredRecords(first), 10);
    EXPECT_EQ(session.NewDocumentIDs(), QStringList{first});
    EXPECT_EQ(outcome.newDocuments, QStringList{first});
    EXPECT_EQ(lastPage_.BitsPerPixel(), 8); // stored position 1: the gray entry
    // The picture for the screen comes along, fitted into the preview size.
    ASSERT_FALSE(lastPreview_.isNull());
    EXPECT_TRUE(lastPreview_.width() <= 40 && lastPreview_.height() <= 30);
    EXPECT_TRUE(lastPreview_.width() == 40 || lastPreview_.height() == 30);

    // The next scan gets a name of its own; the first document stays.
    ASSERT_TRUE(ScanNew().Created());
    EXPECT_NE(session.DocumentID(), first);
    EXPECT_EQ(test::BatchDocuments(batch_).size(), 2);
    EXPECT_EQ(imaging::TiffPageCount(DocPath(first)), 10);
    EXPECT_TRUE(failures_.isEmpty());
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
        const ScanOutcome outcome = ScanNew(c.typed);
        EXPECT_EQ(outcome.Created(), c.created);
        EXPECT_EQ(outcome.failure.message(), c.message);
    }
    EXPECT_EQ(session.ScanMode(), kScanModeNewDocument);
    EXPECT_EQ(test::BatchDocuments(batch_), (QStringList{"Old.tif", "合同.tif"}));
    EXPECT_EQ(imaging::TiffPageCount(DocPath("Old")), 1);
    EXPECT_FALSE(QFile::exists(core::BatchRoot + "/escape.tif"));
}

TEST_F(ScanSessionTest, WithoutABatchNothingIsScanned) {
    ScanSession& session = Start();
    const QString doc = MakeDocument("Old", 2);
    session.SetBatch(core::BatchContext());
    const core::Result refusals[] = {session.ScanNewDocument(), session.AppendPageFromScan(doc),
                                     session.InsertPageFromScan(doc, 1)};
    for (const core::Result& refused : refusals)
        EXPECT_EQ(refused.message(), QStringLiteral("请先打开文档包！"));
    EXPECT_FALSE(session.IsScanning());
    EXPECT_EQ(imaging::TiffPageCount(doc), 2);
    EXPECT_TRUE(QDir(dir_.path()).entryList({"*.tif"}, QDir::Files).isEmpty());
}

TEST_F(ScanSessionTest, EveryPageDroppedAsBlankMakesNoDocument) {
    ScanSession& session = Start(1, 75, 1, "Solid white");
    ScanImageProcessSetting profile;
    profile.ScannerName = "blank";
    profile.ImageProcess_AutoRemoveBlankPage = true;
    session.SetProfile(profile);
    const ScanOutcome outcome = ScanNew();
    EXPECT_FALSE(outcome.Created());
    EXPECT_TRUE(outcome.failure.ok());
    EXPECT_EQ(outcome.acquisition.pages, 10);
    EXPECT_TRUE(session.DocumentID().isEmpty());
    EXPECT_EQ(session.ScannedPageCount(), 0);
    EXPECT_TRUE(QDir(batch_.Path()).isEmpty());
    EXPECT_TRUE(session.NewDocumentIDs().isEmpty());
}

// Blank pages the profile drops are kept in the batch's recycle area,
// numbered as the page each would have become and stored as a scanned page
// is, and one can go back into the document.
TEST_F(ScanSessionTest, DroppedBlankPagesAreKeptAndCanBeRestored) {
    const struct {
        const char* what;
        int mode;
        std::vector<int> numbers; // of the two blank sheets
        int scanned;              // a page the scan stored
    } cases[] = {
        {"new document", kScanModeNewDocument, {2, 3}, 1},
        {"append to two pages", kScanModeAppend, {4, 5}, 3},
        {"insert before page 2 of two", kScanModeInsert, {3, 4}, 2},
    };
    const docstore::RecycleArea area(batch_.Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(area.Empty());
        WriteConfig(1, 75, 1);
        auto device = std::make_unique<PrintedOrBlankSheets>(std::set<int>{2, 4});
        device->pages = 5;
        ScanSession& session = Begin(std::move(device), "scripted:0");
        ScanImageProcessSetting profile;
        profile.ScannerName = "blank";
        profile.ImageProcess_AutoRemoveBlankPage = true;
        session.SetProfile(profile);
        const QString id = QStringLiteral("S%1").arg(c.mode);
        const QString doc = DocPath(id);
        if (c.mode != kScanModeNewDocument)
            MakeDocument(id, 2);
        const ScanOutcome outcome = Scan([&] {
            return c.mode == kScanModeNewDocument ? session.ScanNewDocument(id)
                   : c.mode == kScanModeAppend    ? session.AppendPageFromScan(doc)
                                                  : session.InsertPageFromScan(doc, 2);
        });
        EXPECT_EQ(outcome.storedPages, 3);
        EXPECT_EQ(outcome.droppedBlankPages, 2);

        const std::vector<docstore::RecycleEntry> entries = area.List();
        ASSERT_EQ(entries.size(), 2u);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].Document, id);
            EXPECT_EQ(entries[i].Page, c.numbers[i]);
            EXPECT_EQ(entries[i].Why, docstore::RecycleReason::BlankPage);
        }
        const int count = imaging::TiffPageCount(doc);
        const int at = entries[0].Page;
        ASSERT_TRUE(area.RestorePage(entries[0].Id, doc, at));
        EXPECT_EQ(imaging::TiffPageCount(doc), count + 1);
        EXPECT_EQ(StoredRecords(id), count + 1);
        EXPECT_EQ(test::InkShare(imaging::LoadPage(doc, at)), 0.0);
        EXPECT_GT(test::InkShare(imaging::LoadPage(doc, c.scanned)), 0.05);
        EXPECT_EQ(imaging::GetImageInfo(doc, at)->compression,
                  imaging::GetImageInfo(doc, c.scanned)->compression);
        EXPECT_EQ(area.List().size(), 1u);
    }
}

TEST_F(ScanSessionTest, AppendStoresAllPagesOrOnlyTheFirst) {
    for (bool all : {true, false}) {
        SCOPED_TRACE(all);
        ScanSession& session = Start();
        const QString doc = MakeDocument(all ? "A1" : "A2", 2);
        session.SetIsAppendAllPage(all);
        const ScanOutcome outcome = Scan([&] { return session.AppendPageFromScan(doc); });
        EXPECT_EQ(session.ScanMode(), kScanModeAppend);
        EXPECT_EQ(session.ScannedPageCount(), all ? 10 : 1);
        EXPECT_EQ(outcome.acquisition.pages, 10); // the rest are read and dropped
        EXPECT_EQ(imaging::TiffPageCount(doc), all ? 12 : 3);
        EXPECT_EQ(StoredRecords(all ? "A1" : "A2"), all ? 12 : 3);
        EXPECT_TRUE(outcome.newDocuments.isEmpty()); // no whole-document steps
    }
}

TEST_F(ScanSessionTest, InsertPutsScannedPagesBeforeTheSelectedPageAndMarksMoveWithTheirPages) {
    for (bool all : {false, true}) {
        SCOPED_TRACE(all);
        ScanSession& session = Start();
        const QString id = all ? "I1" : "I2";
        const QString doc = MakeDocument(id, 5);
        {
            core::Expected<docstore::DocumentSession> marks = docstore::DocumentSession::Open(doc);
            ASSERT_TRUE(marks);
            ASSERT_TRUE(marks->SetMark(2, docstore::PageMark::Delete, true).ok());
        }
        std::vector<int> inserted;
        QObject::connect(&session, &ScanSession::PageInserted,
                         [&](const imaging::Image& page, int at) {
                             EXPECT_FALSE(page.IsEmpty());
                             inserted.push_back(at);
                         });
        session.SetIsInsertAllPage(all);
        const ScanOutcome outcome = Scan([&] { return session.InsertPageFromScan(doc, 2); });
        const int n = all ? 10 : 1;
        EXPECT_EQ(session.ScannedPageCount(), n);
        EXPECT_EQ(session.InsertPosition(), 2 + n);
        EXPECT_EQ(outcome.insertedAt, 2);
        EXPECT_EQ(outcome.storedPages, n);
        std::vector<int> widths = PageWidths(doc);
        ASSERT_EQ(widths.size(), std::size_t(5 + n));
        EXPECT_EQ(widths.front(), 101);
        EXPECT_EQ(std::vector<int>(widths.end() - 4, widths.end()),
                  (std::vector<int>{102, 103, 104, 105}));
        ASSERT_EQ(inserted.size(), std::size_t(n));
        for (int i = 1; i <= n; ++i) {
            EXPECT_LT(widths[std::size_t(i)], 100); // a scanned page
            EXPECT_EQ(inserted[std::size_t(i - 1)], i + 1);
        }
        const std::optional<docstore::Document> records = docstore::GetDocumentForTifDB(batch_, id);
        ASSERT_TRUE(records);
        ASSERT_EQ(records->PageCount(), 5 + n);
        EXPECT_EQ(records->GetPage(std::int16_t(2 + n))->RemarkValue, docstore::kRemarkDeletePage);
        EXPECT_TRUE(records->GetPage(2)->RemarkValue.isEmpty());
        // No work file is left beside the document.
        EXPECT_EQ(
            QDir(batch_.Path()).entryList({id + ".*", "." + id + "*"}, QDir::Files | QDir::Hidden),
            (QStringList{id + ".tif", id + ".tif.db"}));
    }
}

TEST_F(ScanSessionTest, APageThatCannotBeInsertedIsAnnouncedAndLogged) {
    ScanSession& session = Start(1, 75, 0);
    const QString doc = MakeDocument("I3", 3);
    const QByteArray before = ReadBytes(doc);
    const ScanOutcome outcome =
        Scan([&] { return session.InsertPageFromScan(doc, 9); }); // beyond the end
    EXPECT_EQ(failures_, QStringList{QStringLiteral("插入页失败！")});
    EXPECT_EQ(session.ScannedPageCount(), 0);
    EXPECT_EQ(outcome.storedPages, 0);
    EXPECT_EQ(ReadBytes(doc), before);
    EXPECT_TRUE(LogText().contains("PostScan-Err:"));
}

// A device that cannot be opened, a feeder without paper and a device that
// fails in the middle of a page end the scan with the operator's words and
// the cause the device gave, logged, and no document.
TEST_F(ScanSessionTest, DeviceFailuresReachTheOutcomeWithTheirCause) {
    struct Case {
        bool sane;          // SANE's test device, else the scripted one
        bool opens;         // scripted: the device opens
        int pages;          // scripted: sheets in the feeder
        QString readReturn; // SANE: the status its reads return
        QString message;
        QString cause; // part of the detail
    } cases[] = {
        {false,
         false,
         10,
         {},
         QStringLiteral("扫描仪打开失败"),
         "the scripted device is switched off"},
        {false, true, 0, {}, QStringLiteral("进纸器中没有纸张"), "no page before the end"},
        {true, true, 0, "SANE_STATUS_JAMMED",
         QStringLiteral("扫描仪卡纸，扫描已停止（Document feeder jammed）"),
         "sane_read: Document feeder jammed"},
        {true, true, 0, "SANE_STATUS_IO_ERROR",
         QStringLiteral("与扫描仪通信出错，扫描已停止（Error during device I/O）"),
         "sane_read: Error during device I/O"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        if (c.sane) {
            Start(1, 75, 1, "Solid black", c.readReturn);
        } else {
            test::ScriptedScanner& device = StartScripted(c.opens);
            device.pages = c.pages;
        }
        const ScanOutcome outcome = ScanNew();
        const core::Failure shown =
            outcome.failure.ok() ? outcome.acquisition.failure : outcome.failure.failure();
        EXPECT_EQ(shown.message, c.message);
        EXPECT_TRUE(shown.detail.contains(c.cause)) << shown.detail.toStdString();
        EXPECT_FALSE(outcome.Created());
        EXPECT_TRUE(LogText().contains(c.message));
        EXPECT_TRUE(LogText().contains(c.cause));
        EXPECT_TRUE(QDir(batch_.Path()).isEmpty());
        EXPECT_EQ(scanned_, 0);
    }
}

TEST_F(ScanSessionTest, StopKeepsEveryDeliveredPageInScanOrder) {
    test::ScriptedScanner& device = StartScripted();
    device.holdAt = 5; // pages 1 to 4 come out, then the device waits
    ScanSession& session = *session_;
    const QMetaObject::Connection stopper = QObject::connect(&session, &ScanSession::PageScanned,
                                                             [&](const imaging::Image&, int count) {
                                                                 if (count == 3)
                                                                     session.Stop();
                                                             });
    const ScanOutcome outcome = ScanNew();
    EXPECT_EQ(outcome.acquisition.status, AcquireStatus::Cancelled);
    EXPECT_FALSE(outcome.aborted);
    ASSERT_TRUE(outcome.Created());
    const QString id = outcome.newDocuments.front();
    EXPECT_EQ(PageValues(DocPath(id)), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(StoredRecords(id), 4);

    // The device is ready for the next scan: no stop is left over.
    QObject::disconnect(stopper);
    device.holdAt = -1;
    EXPECT_EQ(ScanNew().storedPages, 10);
}

// A driver that kills its process mid-scan: the pages before it are stored
// with their records, the operator is told, and the next scan works.
TEST_F(ScanSessionTest, ADriverCrashMidScanKeepsTheStoredPagesAndTheNextScanWorks) {
    WriteConfig(1, 75, 1);
    QTemporaryDir marker;
    Begin(std::make_unique<remote::RemoteScanner>(
              QStringLiteral(LEDGERLINE_SCRIPTED_HOST),
              QStringList{"--crash-at", "4", "--once", marker.filePath("crashed")}),
          "scripted:0");
    const ScanOutcome outcome = ScanNew();
    EXPECT_EQ(outcome.acquisition.status, AcquireStatus::Failed);
    EXPECT_EQ(outcome.acquisition.failure.message, remote::kScannerNotRespondingText);
    ASSERT_TRUE(outcome.Created());
    const QString id = outcome.newDocuments.front();
    EXPECT_EQ(PageValues(DocPath(id)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(StoredRecords(id), 3);
    EXPECT_TRUE(LogText().contains("the scanner helper ended (signal 9)"));

    EXPECT_EQ(ScanNew().storedPages, 10);
}

// Closing down mid-scan, by an abort or by destroying the session: what is
// on disk is whole, in scan order, and its records match it.
TEST_F(ScanSessionTest, ClosingDownMidScanLeavesAWholeDocument) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy);
        QDir(batch_.Path()).removeRecursively();
        QDir().mkpath(batch_.Path());
        test::ScriptedScanner& device = StartScripted();
        device.holdAt = 6; // the device waits after five pages
        QEventLoop twoPages;
        QObject::connect(session_.get(), &ScanSession::PageScanned,
                         [&](const imaging::Image&, int count) {
                             if (count == 2)
                                 twoPages.quit();
                         });
        ASSERT_TRUE(session_->ScanNewDocument().ok());
        const QString id = session_->DocumentID();
        QTimer::singleShot(120000, &twoPages, &QEventLoop::quit);
        twoPages.exec();
        if (destroy) {
            session_.reset(); // waits for the threads
        } else {
            const ScanOutcome outcome = Scan([&] {
                session_->Abort();
                return core::Result::Ok();
            });
            EXPECT_TRUE(outcome.aborted);
            EXPECT_EQ(outcome.newDocuments, QStringList{id});
            EXPECT_EQ(outcome.storedPages, imaging::TiffPageCount(DocPath(id)));
        }
        const int pages = imaging::TiffPageCount(DocPath(id));
        EXPECT_GE(pages, 2);
        EXPECT_LE(pages, 5);
        std::vector<int> inOrder(std::size_t(std::max(pages, 0)));
        std::iota(inOrder.begin(), inOrder.end(), 1);
        EXPECT_EQ(PageValues(DocPath(id)), inOrder);
        EXPECT_EQ(StoredRecords(id), pages);
        EXPECT_EQ(QDir(batch_.Path()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{id + ".tif", id + ".tif.db"}));
    }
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
    const ScanOutcome outcome = ScanNew();
    ASSERT_TRUE(outcome.Created());
    EXPECT_TRUE(outcome.postScanFailures.empty());
    const QString doc = DocPath(session.DocumentID());
    ASSERT_EQ(imaging::TiffPageCount(doc), 10); // 20 halves joined in pairs
    // With a profile the stored frame (2 x 1.5 inch at 75 dpi) is set.
    const imaging::Image page = imaging::LoadPage(doc, 1);
    EXPECT_NEAR(page.Width(), 150, 3);
    EXPECT_NEAR(page.Height(), 110, 3);
}

TEST_F(ScanSessionTest, StoredResolutionAndPixelPositionRules) {
    struct Case {
        int storedResolution, storedPixel;
        int resolutionIndex, pixelIndex; // what the probe selects
        int dpi, bitsPerPixel;           // what is scanned and stored back
    } cases[] = {
        {40, 1, 4, 1, 200, 8},   // below 75: 200
        {100, 5, 2, 0, 100, 1},  // no such position: the first type
        {150, 2, 3, 2, 150, 24}, // the colour entry's mode is sent
        {75, 0, 1, 0, 75, 1},    // bilevel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedResolution * 10 + c.storedPixel);
        Start(c.storedPixel, c.storedResolution, 0);
        EXPECT_EQ(probe_.name, "test:0");
        EXPECT_EQ(probe_.resolutions.size(), 8u);
        EXPECT_EQ(probe_.pixelNames, (QStringList{QStringLiteral("黑白"), QStringLiteral("灰阶"),
                                                  QStringLiteral("彩色")}));
        EXPECT_EQ(probe_.resolutionIndex, c.resolutionIndex);
        EXPECT_EQ(probe_.pixelIndex, c.pixelIndex);
        ASSERT_TRUE(ScanNew().Created());
        EXPECT_EQ(lastPage_.XResolution(), c.dpi);
        EXPECT_EQ(lastPage_.BitsPerPixel(), c.bitsPerPixel);
        // No profile: the frame stays the device's own (1 inch), not the stored 2 inches.
        EXPECT_NEAR(lastPage_.Width(), c.dpi, c.dpi / 10 + 2);
        EXPECT_EQ(settings_->CurrentScannerSetting().Scanner_Resolution, c.dpi);
        EXPECT_EQ(settings_->CurrentScannerSetting().Scanner_Pixel, c.pixelIndex);
    }
}

// A stored resolution outside the panel's list is kept in its place among
// them and scanned with, not a blank choice that scanned at the first entry
// (50 dpi) in silence.
TEST_F(ScanSessionTest, AStoredResolutionOutsideTheListStaysTheChoice) {
    Start(1, 250, 0);
    ASSERT_EQ(probe_.resolutions.size(), 9u);
    ASSERT_GE(probe_.resolutionIndex, 0);
    EXPECT_EQ(probe_.resolutions[std::size_t(probe_.resolutionIndex)], 250);
    EXPECT_EQ(probe_.unlistedResolution, 250);
    EXPECT_TRUE(std::is_sorted(probe_.resolutions.begin(), probe_.resolutions.end()));
    ASSERT_TRUE(ScanNew().Created());
    EXPECT_EQ(lastPage_.XResolution(), 250);
    EXPECT_EQ(settings_->CurrentScannerSetting().Scanner_Resolution, 250);
}

// The panel lists what the device offers; a stored value outside its list
// is kept in its place, marked; without a device the panel's eight stay.
TEST_F(ScanSessionTest, TheProbeListsTheDevicesResolutions) {
    const std::vector<int> offered{75, 150, 400};
    struct Case {
        bool opens;
        int stored;
        std::vector<int> listed;
        int index;    // the entry selected
        int unlisted; // the stored value put in among them
    } cases[] = {
        {true, 150, {75, 150, 400}, 1, 0},
        {true, 400, {75, 150, 400}, 2, 0},
        {true, 250, {75, 150, 250, 400}, 2, 250},
        {true, 40, {75, 150, 400}, 1, 0}, // below 75: the nearest to 200
        {false, 150, PanelResolutions(), 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored + (c.opens ? 0 : 10000));
        WriteConfig(1, c.stored, 0);
        auto device = std::make_unique<test::ScriptedScanner>();
        device->opens = c.opens;
        device->resolutions = offered;
        ScanSession& session = Begin(std::move(device), "scripted:0");
        EXPECT_EQ(probe_.resolutions, c.listed);
        EXPECT_EQ(probe_.resolutionIndex, c.index);
        EXPECT_EQ(probe_.unlistedResolution, c.unlisted);
        EXPECT_EQ(session.PanelState().resolutions, c.listed);
        if (!c.opens)
            continue;
        // The choice is what a scan stores back.
        ASSERT_TRUE(ScanNew().Created());
        EXPECT_EQ(settings_->CurrentScannerSetting().Scanner_Resolution,
                  c.listed[std::size_t(c.index)]);
    }
}

// The device is opened once for the probe and the scans after it, and again
// only when it may not be as a scan expects it: after a jam, a stop, the
// device's own dialog, another device choice or CloseScan.
TEST_F(ScanSessionTest, TheDeviceStaysOpenAcrossScansUntilItIsInDoubt) {
    test::ScriptedScanner& device = StartScripted();
    ScanSession& session = *session_;
    const QString doc = MakeDocument("Open", 1);
    auto append = [&] { return Scan([&] { return session.AppendPageFromScan(doc); }); };
    EXPECT_EQ(device.opened, 1);
    EXPECT_TRUE(device.IsOpen());
    ASSERT_TRUE(ScanNew().Created());
    EXPECT_EQ(append().storedPages, 10);
    session.ProbeScanner();
    EXPECT_EQ(device.opened, 1);
    EXPECT_TRUE(device.IsOpen());

    device.failAt = 3;
    EXPECT_EQ(append().acquisition.fault, FeederFault::Jammed);
    EXPECT_FALSE(device.IsOpen());
    device.failAt = -1;
    EXPECT_EQ(append().storedPages, 10);
    EXPECT_EQ(device.opened, 2);

    device.holdAt = 2;
    EXPECT_EQ(Scan([&] { return session.AppendPageFromScan(doc); }, [&] { session.Stop(); })
                  .acquisition.status,
              AcquireStatus::Cancelled);
    device.holdAt = -1;
    EXPECT_EQ(append().storedPages, 10);
    EXPECT_EQ(device.opened, 3);

    ASSERT_TRUE(session.OpenForDeviceDialog().ok());
    EXPECT_EQ(device.opened, 3); // the dialog takes the open device
    session.SetDeviceSettings({});
    EXPECT_EQ(append().storedPages, 10);
    EXPECT_EQ(device.opened, 4);
    EXPECT_FALSE(device.IsOpen()); // left as the dialog's changes made it: let go

    EXPECT_EQ(append().storedPages, 10);
    EXPECT_EQ(device.opened, 5);
    session.SetDeviceName("scripted:0");
    session.ProbeScanner();
    EXPECT_EQ(device.opened, 5);
    session.SetDeviceName("scripted:1");
    EXPECT_FALSE(device.IsOpen());
    session.ProbeScanner();
    EXPECT_EQ(device.opened, 6);
    session.CloseScan();
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(append().storedPages, 10);
    EXPECT_EQ(device.opened, 7);
    EXPECT_TRUE(failures_.isEmpty());
}

// The second scan of a session, on the device it holds open, with other
// options than the first: the same page as a fresh session scans with
// them. A frame set for a profile does not stay for a scan without one.
TEST_F(ScanSessionTest, ASecondScanWithChangedOptionsMatchesAFreshDevice) {
    struct Options {
        int pixelIndex, resolutionIndex; // panel entries (1: 75, 3: 150)
        bool profile;
    };
    struct Case {
        Options first, second;
    } cases[] = {
        {{1, 1, false}, {2, 3, false}}, // gray 75 -> colour 150
        {{2, 3, true}, {0, 1, false}},  // colour 150 framed -> bilevel 75, own frame
        {{0, 1, false}, {1, 3, true}},  // bilevel 75 -> gray 150 framed
    };
    auto apply = [](ScanSession& session, const Options& o) {
        session.PanelState().pixelIndex = o.pixelIndex;
        session.PanelState().resolutionIndex = o.resolutionIndex;
        ScanImageProcessSetting profile;
        profile.ScannerName = "framed";
        session.SetProfile(o.profile ? std::optional(profile) : std::nullopt);
    };
    struct Page {
        int width, height, dpi, bits;
        bool operator==(const Page&) const = default;
    };
    auto scanned = [&] {
        EXPECT_TRUE(ScanNew().Created());
        return Page{lastPage_.Width(), lastPage_.Height(), lastPage_.XResolution(),
                    lastPage_.BitsPerPixel()};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.pixelIndex * 100 + c.second.pixelIndex * 10 + c.second.profile);
        ScanSession& held = Start(1, 75, 0);
        apply(held, c.first);
        scanned();
        apply(held, c.second);
        const Page second = scanned();

        ScanSession& fresh = Start(1, 75, 0);
        apply(fresh, c.second);
        const Page expected = scanned();
        EXPECT_EQ(second, expected)
            << second.width << "x" << second.height << " " << second.dpi << " dpi " << second.bits
            << " bits, not " << expected.width << "x" << expected.height << " " << expected.dpi
            << " dpi " << expected.bits << " bits";
        EXPECT_EQ(second.dpi, c.second.resolutionIndex == 1 ? 75 : 150);
    }
}

TEST_F(ScanSessionTest, WhatTheDeviceDialogSetIsWhatTheScanUses) {
    ScanSession& session = Start(0, 75); // stored: black & white, 75 dpi, feeder on
    session.PanelState().showScanDialog = true;
    session.SetDeviceSettings(
        {{"mode", "Color"}, {"depth", "8"}, {"resolution", "100"}, {"source", "Flatbed"}});
    const ScanOutcome first = ScanNew();
    ASSERT_TRUE(first.Created()) << first.failure.text().toStdString() << " / "
                                 << first.acquisition.failure.text().toStdString() << " / "
                                 << LogText().toStdString();
    // The dialog's changes went over the stored options: the flatbed's one
    // page, in colour, at the dialog's resolution.
    EXPECT_EQ(session.ScannedPageCount(), 1);
    EXPECT_EQ(lastPage_.BitsPerPixel(), 24);
    EXPECT_EQ(lastPage_.XResolution(), 100);
    EXPECT_EQ(settings_->CurrentScannerSetting().Scanner_ShowScanner, 1);

    // Used once: the next scan takes the stored options again (the
    // feeder's ten sheets).
    ASSERT_TRUE(ScanNew().Created());
    EXPECT_EQ(session.ScannedPageCount(), 10);
    EXPECT_EQ(lastPage_.BitsPerPixel(), 1);
    EXPECT_EQ(lastPage_.XResolution(), 75);
}

} // namespace
} // namespace ll::scanning
