// ledgerline-cli scanning from a network scanner through SANE's two eSCL
// drivers, sane-airscan and SANE's own escl backend. The scanner is
// tests/escl/escl_scanner.py, a sheet feeder on 127.0.0.1 whose pages carry
// their number as a barcode; every test starts its own and points a private
// SANE configuration at it, naming only the driver under test.
#include "ToolRun.h"
#include "core/TestSupport.h"
#include "imaging/Barcode.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

namespace ll::test {
namespace {

constexpr int kScannerStartLimitMs = 20000;
constexpr int kCliLimitMs = 150000;
constexpr int kScannerEndLimitMs = 5000;

// One of SANE's eSCL drivers and what the test scanner offers it.
struct Driver {
    const char* backend;         // its line in dll.conf
    QStringList scannerSetup;    // options of the test scanner for it
    bool reportsFaultAfterPages; // a jam or an open cover after some pages reaches us as one
};

// sane-airscan takes PNG first; a jam or an open cover anywhere comes back
// as SANE_STATUS_JAMMED or SANE_STATUS_COVER_OPEN (it asks the device's
// status after a refused page).
const Driver kAirscan{"airscan", {"--formats", "image/png,image/jpeg"}, true};
// SANE 1.2.1's escl backend: it would pick PNG, which Debian's build cannot
// decode, so JPEG alone; and it lists no paper source at all for a device
// without a glass (see FeederOnlyTest), so here the device has one, and the
// feeder's duplex entry can be chosen. A refused page request and any
// feeder state between pages other than "loaded" end its run as an empty
// feeder would: a jam or an open cover after the first page never reaches
// its caller (only a fault the device reports before the run does).
const Driver kEscl{"escl", {"--formats", "image/jpeg", "--platen"}, false};

void PrintTo(const Driver& driver, std::ostream* os) {
    *os << driver.backend;
}

std::string DriverName(const ::testing::TestParamInfo<Driver>& info) {
    return info.param.backend;
}

// The test scanner's process: started with its scenario, ended with the
// test (it also ends by itself when its standard input closes).
class TestScanner {
public:
    ~TestScanner() { Stop(); }

    // Empty when it runs and has told its port, else what went wrong.
    QString Start(const QStringList& options) {
        process_.start(QStringLiteral(LEDGERLINE_PYTHON),
                       QStringList{QStringLiteral(LEDGERLINE_ESCL_SCANNER)} + options);
        if (!process_.waitForStarted(kScannerStartLimitMs))
            return "the eSCL test scanner did not start: " + process_.errorString();
        QElapsedTimer clock;
        clock.start();
        while (!process_.canReadLine()) {
            const qint64 left = kScannerStartLimitMs - clock.elapsed();
            if (left <= 0 || process_.state() != QProcess::Running)
                return QString("the eSCL test scanner did not tell its port within %1 s: %2")
                    .arg(kScannerStartLimitMs / 1000)
                    .arg(QString::fromUtf8(process_.readAllStandardError()));
            process_.waitForReadyRead(int(left));
        }
        bool ok = false;
        port_ = process_.readLine().trimmed().toInt(&ok);
        return ok ? QString() : QStringLiteral("the eSCL test scanner printed no port");
    }

    int Port() const { return port_; }

    // Whether the process has ended by itself within the limit.
    bool Ended() {
        return process_.state() == QProcess::NotRunning ||
               process_.waitForFinished(kScannerEndLimitMs);
    }

    void Stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(kScannerEndLimitMs)) {
            process_.kill();
            process_.waitForFinished(kScannerEndLimitMs);
        }
    }

private:
    QProcess process_;
    int port_ = 0;
};

class EsclScanTest : public AppFolderTest, public ::testing::WithParamInterface<Driver> {
protected:
    void SetUp() override {
        AppFolderTest::SetUp();
        home_ = Path("home");
        QDir().mkpath(home_ + "/Batchs/B1");
    }

    // Starts the test scanner with the scenario's options and points a
    // SANE configuration with only the driver under test at it.
    void StartScanner(const QStringList& scenario) {
        const QString failure =
            scanner_.Start(scenario + GetParam().scannerSetup + QStringList{"--log", Path("log")});
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        const QString url = QString("http://127.0.0.1:%1").arg(scanner_.Port());
        saneDir_ = Path("sane.d");
        QByteArray driverConf;
        if (QByteArray(GetParam().backend) == "airscan") {
            driverConf = "[devices]\n\"Test Feeder\" = " + url.toUtf8() +
                         "/eSCL/\n[options]\ndiscovery = disable\n";
            device_ = "airscan:e0:Test Feeder";
        } else {
            driverConf = "device " + url.toUtf8() + "\n";
            device_ = "escl:" + url;
        }
        WriteBytes(saneDir_ + "/dll.conf", QByteArray(GetParam().backend) + "\n");
        WriteBytes(saneDir_ + "/" + GetParam().backend + ".conf", driverConf);
    }

    // Scans a new document from the feeder: 150 dpi (bars of three pixels),
    // one side or both, grayscale or the device's next mode (colour).
    ToolRun Scan(bool duplex, int pixel = 0) {
        QFile shipped(QStringLiteral(LEDGERLINE_RESOURCES_DIR) + "/ScannerConfig.xml");
        if (!shipped.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read the shipped ScannerConfig.xml";
            return {};
        }
        QString xml = QString::fromUtf8(shipped.readAll());
        xml.replace("<Resolution>300</Resolution>", "<Resolution>150</Resolution>")
            .replace("<Duplex>0</Duplex>", QString("<Duplex>%1</Duplex>").arg(duplex ? 1 : 0))
            .replace("<Pixel>0</Pixel>", QString("<Pixel>%1</Pixel>").arg(pixel));
        WriteBytes(home_ + "/ScannerConfig.xml", xml.toUtf8());

        return Cli({"scan", "B1", "--device", device_});
    }

    // Runs ledgerline-cli on the application folder with the private SANE
    // configuration; a run that does not end in time fails the test.
    ToolRun Cli(const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SANE_CONFIG_DIR", saneDir_); // no trailing ":": /etc/sane.d stays out
        QProcess cli;
        cli.setProcessEnvironment(env);
        cli.start(LEDGERLINE_CLI, QStringList{"--home", home_} + args);
        ToolRun r;
        if (!cli.waitForFinished(kCliLimitMs)) {
            ADD_FAILURE() << "ledgerline-cli " << args.join(' ').toStdString()
                          << " did not end within " << kCliLimitMs / 1000 << " s";
            return r;
        }
        r.code = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
        r.out = QString::fromUtf8(cli.readAllStandardOutput());
        r.err = QString::fromUtf8(cli.readAllStandardError());
        return r;
    }

    QStringList Documents() const {
        return QDir(home_ + "/Batchs/B1").entryList({"*.tif"}, QDir::Files, QDir::Name);
    }

    // Every stored page of the document in page order: its barcode and the
    // bits of its pixels ("P001/8").
    QStringList StoredPages(const QString& id) const {
        const QString file = home_ + "/Batchs/B1/" + id + ".tif";
        QStringList codes;
        const int pages = imaging::TiffPageCount(file);
        for (int page = 1; page <= pages; ++page) {
            core::Expected<imaging::Image> image = imaging::ReadPage(file, page);
            const std::vector<imaging::BarcodeResult> found =
                image ? imaging::ReadBarcodes(*image) : std::vector<imaging::BarcodeResult>{};
            codes << (found.empty() ? QString("(page %1: none)").arg(page) : found.front().Text) +
                         "/" + QString::number(image ? image->BitsPerPixel() : 0);
        }
        return codes;
    }

    // The page records the document's sidecar holds, one line each.
    int RecordCount(const QString& id) {
        const ToolRun r = Cli({"pages", "B1", id});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return int(r.out.split('\n', Qt::SkipEmptyParts).size());
    }

    // The one document the scan made: its pages' barcodes, all of `bits`
    // per pixel, and their records.
    void ExpectDocument(const ToolRun& r, const QStringList& barcodes, int bits = 8) {
        const QStringList made = r.out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(made.size(), 1) << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(Documents().join(' ').toStdString(), (made[0] + ".tif").toStdString());
        QStringList pages;
        for (const QString& code : barcodes)
            pages << code + "/" + QString::number(bits);
        EXPECT_EQ(StoredPages(made[0]).join(' ').toStdString(), pages.join(' ').toStdString());
        EXPECT_EQ(RecordCount(made[0]), barcodes.size());
    }

    QString home_, saneDir_, device_;
    TestScanner scanner_;
};

// Gray pages stay gray, though SANE's escl backend hands over every page in
// colour.
TEST_P(EsclScanTest, FeederPagesArriveInOrderWithTheirBarcodes) {
    StartScanner({"--sheets", "3"});
    const ToolRun r = Scan(false);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ExpectDocument(r, {"P001", "P002", "P003"});
}

TEST_P(EsclScanTest, DuplexGivesEachFrontThenItsBack) {
    StartScanner({"--sheets", "2"});
    const ToolRun r = Scan(true, 1); // the second mode of both: colour
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Sheet 1 is pages 1 (front) and 2 (back), sheet 2 pages 3 and 4.
    ExpectDocument(r, {"P001", "P002", "P003", "P004"}, 24);
}

TEST_P(EsclScanTest, AFeederThatCannotStartSaysWhyAndMakesNoDocument) {
    const struct {
        const char* option;
        const char* cause;
    } feeders[] = {
        {"--empty", "进纸器中没有纸张"},
        {"--jammed", "扫描仪卡纸，扫描已停止"},
    };
    for (const auto& feeder : feeders) {
        SCOPED_TRACE(feeder.option);
        scanner_.Stop();
        StartScanner({feeder.option});
        const ToolRun r = Scan(false);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(feeder.cause)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(Documents().isEmpty());
    }
}

TEST_P(EsclScanTest, AFeederThatStopsKeepsThePagesBefore) {
    const struct {
        const char* option;
        const char* cause;
    } faults[] = {
        {"--jam-after", "扫描仪卡纸，扫描已停止"},
        {"--door-open-after", "进纸器盖板打开，扫描已停止"},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.option);
        scanner_.Stop();
        QDir(home_ + "/Batchs/B1").removeRecursively();
        QDir().mkpath(home_ + "/Batchs/B1");
        StartScanner({"--sheets", "4", fault.option, "2"});
        const ToolRun r = Scan(false);
        ExpectDocument(r, {"P001", "P002"});
        if (!GetParam().reportsFaultAfterPages) {
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            continue;
        }
        EXPECT_EQ(r.code, 3) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(fault.cause)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("2 page(s) kept in " + r.out.trimmed())) << r.err.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, EsclScanTest, ::testing::Values(kAirscan, kEscl), DriverName);

// SANE 1.2.1's escl backend lists no paper source for a device without a
// glass, and its source option claims no room for a value; the source it is
// set to, the feeder, is still run as one: every sheet, not one page.
class FeederOnlyTest : public EsclScanTest {};

TEST_P(FeederOnlyTest, ItsFeederGivesEverySheet) {
    StartScanner({"--sheets", "2"});
    const ToolRun r = Scan(false);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ExpectDocument(r, {"P001", "P002"});
    // Choosing the feeder was not refused.
    QString log;
    const QDir logs(home_ + "/Log");
    for (const QString& name : logs.entryList(QDir::Files))
        log += QString::fromUtf8(ReadBytes(logs.filePath(name)));
    EXPECT_FALSE(log.contains("CAP_FEEDERENABLED")) << log.toStdString();
}

const Driver kEsclWithoutGlass{"escl", {"--formats", "image/jpeg"}, false};
INSTANTIATE_TEST_SUITE_P(Drivers, FeederOnlyTest, ::testing::Values(kEsclWithoutGlass), DriverName);

// A scanner that drops off the network in the middle of a run: the program
// goes on, stops the scan with the pages before, and names the scanner.
class VanishedScannerTest : public EsclScanTest {};

TEST_P(VanishedScannerTest, TheScanStopsWithThePagesBefore) {
    StartScanner({"--sheets", "4", "--vanish-after", "2"});
    const ToolRun r = Scan(false);
    ASSERT_TRUE(scanner_.Ended()) << "the test scanner did not vanish";
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(device_)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("2 page(s) kept in ")) << r.err.toStdString();
    ExpectDocument(r, {"P001", "P002"});
}

// SANE 1.2.1's escl backend reads through a null FILE when the page request
// fails, which ends the process that loaded it: the scanner helper, not the
// program.
INSTANTIATE_TEST_SUITE_P(Drivers, VanishedScannerTest, ::testing::Values(kAirscan, kEscl),
                         DriverName);

} // namespace
} // namespace ll::test
