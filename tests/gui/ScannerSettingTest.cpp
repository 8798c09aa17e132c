/*
 * Drives the scanner settings dialog with real key and mouse events, first by itself over a
 * scripted device and then as opened from the scan panel, and judges it by its widgets, the
 * configuration file, the log and the recorded messages. A test writes the file first, then builds
 * the dialog or panel, waits for the device probe, acts, and reads the file back from disk. The
 * application folder, the shared scan settings and the message recorder are global state, so they
 * are set up before each test and released after it.
 */
#include "GuiTestSupport.h"
#include "core/AppGlobals.h"
#include "core/Log.h"
#include "gui/scanpanel/FrmScannerSetting.h"
#include "gui/scanpanel/ScanView.h"
#include "scanning/ConfigXml.h"
#include "scanning/SaneTestEnvironment.h"
#include "scanning/ScanSettingHelper.h"
#include "scanning/ScannerConfig.h"
#include "scanning/ScriptedScanner.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ll;

namespace {

// Scanner options with a custom frame, an element the dialog does not know
// and a profile, the options in an order of their own.
QByteArray Config(const QString& pixel = "1", const QString& pageSize = "14",
                  const QString& autoFeed = "1") {
    // Tests alter this text by replacing whole elements, such as the Resolution element with 75 in
    // it. QByteArray::replace changes nothing and says nothing when the pattern is not found, so a
    // change of spelling or default here has to be carried into those calls.
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- site note -->\n<Setting>"
            "<Scanners><Scanner><HMargin>11.5</HMargin><WMargin>8</WMargin>"
            "<TMargin>0.25</TMargin><LMargin>0.5</LMargin><PageSize>" +
            pageSize + "</PageSize><AutoFeed>" + autoFeed +
            "</AutoFeed><Duplex>0</Duplex><Resolution>75</Resolution><Pixel>" + pixel +
            "</Pixel><ShowScanner>0</ShowScanner><Vendor>kept</Vendor></Scanner></Scanners>"
            "<发票><ImageProcess><AutoDeskew>1</AutoDeskew></ImageProcess></发票></Setting>\n")
        .toUtf8();
}

// Parses the file on disk afresh at each call, so it shows what was really saved and not what the
// dialog holds. The marker text keeps a file that cannot be parsed apart from an option that is
// empty.
QString Option(const QString& name) {
    const QDomDocument document = test::ReadConfigDom(scanning::ScannerConfig::Path());
    if (document.isNull())
        return "<unreadable>";
    return test::DomText(document, "Setting/Scanners/Scanner/" + name);
}

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// The order is left, top, right, bottom, unlike the file, which has HMargin, WMargin, TMargin,
// LMargin. WMargin is shown as the right edge and HMargin as the bottom one, so the default file
// gives 0.5, 0.25, 8, 11.5.
QStringList Area(const gui::FrmScannerSetting& d) {
    return {d.txtLeft->text(), d.txtTop->text(), d.txtRight->text(), d.txtBottom->text()};
}

// The spy sees only signals sent after it is made, so call this straight after show(), before
// anything else runs the event loop. The second wait lets work still running behind the signal end
// before the widgets are read.
bool WaitForProbe(gui::FrmScannerSetting& dialog) {
    QSignalSpy probed(&dialog, &gui::FrmScannerSetting::DeviceProbed);
    return probed.wait(60000) && test::WaitForBackgroundWork();
}

} // namespace

class ScannerSettingTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    // Stands in for the message boxes, which would otherwise wait for a user. Tests call Install()
    // again halfway to start from an empty list, so that they can compare the whole list with one
    // expected message.
    test::RecordedMessages messages_;

    // Returns nothing because QVERIFY leaves its function with a plain return. The shared settings
    // are released last, so that the next user takes them from the new bytes and not from what was
    // loaded before.
    static void WriteConfig(const QByteArray& bytes) {
        QFile file(scanning::ScannerConfig::Path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        scanning::SharedScanSettingHelper::Release();
    }
    // A file that cannot be opened gives an empty array, the same as an empty file. Comparisons of
    // before and after therefore mean something only where the file is known to exist.
    static QByteArray ConfigBytes() {
        QFile file(scanning::ScannerConfig::Path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QString LogText() {
        QFile log(core::DailyLogPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

private slots:
    void initTestCase() { test::EnsureSaneTestConfig(); }
    // The folder is set before any test asks for the configuration or log path. Assigning a new
    // QTemporaryDir deletes the one of the test before, so no file is carried over.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        core::SetAppFolder(dir_->path());
        messages_.Install();
    }
    // Qt Test runs this after a failed test too, so neither the shared settings nor the recorder
    // leaks into the next one.
    void cleanup() {
        scanning::SharedScanSettingHelper::Release();
        messages_.Remove();
    }

    // A stored resolution the device does not list is shown among its
    // values, marked, and saved back as it was.
    void aStoredResolutionOutsideTheDevicesListIsShownMarked() {
        WriteConfig(
            Config().replace("<Resolution>75</Resolution>", "<Resolution>250</Resolution>"));
        test::ScriptedScanner device;
        gui::FrmScannerSetting dialog(device, {});
        QVERIFY(dialog.Init());
        dialog.show();
        QVERIFY(WaitForProbe(dialog));
        // The scripted device lists only 75 unless told otherwise. The star belongs to the shown
        // text alone: "250 *" on screen is still 250 in the file after saving.
        QCOMPARE(Items(dialog.cboResolution), (QStringList{"75", "250 *"}));
        QCOMPARE(dialog.cboResolution->currentText(), QString("250 *"));
        QTest::mouseClick(dialog.btnAllSave, Qt::LeftButton);
        QCOMPARE(Option("Resolution"), QString("250"));
    }

    void offersWhatTheDeviceHasAndSavesTheChoices() {
        WriteConfig(Config());
        test::ScriptedScanner device;
        // Device traits are set before the dialog exists, because the probe reads them to decide
        // which controls to enable.
        device.duplex = false;
        gui::FrmScannerSetting dialog(device, {});
        QVERIFY(dialog.Init());
        dialog.show();
        QVERIFY(WaitForProbe(dialog));
        QVERIFY(messages_.texts.isEmpty());

        // The device's own names and resolutions; what it lacks is greyed.
        QVERIFY(dialog.FrameScannerPer->isEnabled());
        QCOMPARE(Items(dialog.cboPixel), (QStringList{"Black & White", "Grayscale"}));
        // The stored Pixel value is the index into this list: 1 selects Grayscale here, and
        // choosing index 0 further down is saved as 0.
        QCOMPARE(dialog.cboPixel->currentIndex(), 1);
        QCOMPARE(Items(dialog.cboResolution), QStringList{"75"});
        QCOMPARE(dialog.cboResolution->currentText(), QString("75"));
        QVERIFY(!dialog.chkDuplex->isEnabled());
        QVERIFY(dialog.chkADF->isEnabled());
        QVERIFY(dialog.chkADF->isChecked());
        // PageSize 14 read before the margins in the file still shows them.
        QCOMPARE(dialog.cboPageSize->currentText(), QString("自定义"));
        QCOMPARE(Area(dialog), (QStringList{"0.5", "0.25", "8", "11.5"}));

        // A listed size starts at the origin and fills in its own width and height in inches, here
        // 8.27 by 11.69. Going back to index 14 brings back the frame from the file, so trying out
        // a size does not lose it.
        dialog.cboPageSize->setCurrentIndex(1);
        QCOMPARE(Area(dialog), (QStringList{"0", "0", "8.27", "11.69"}));
        dialog.cboPageSize->setCurrentIndex(14);
        QCOMPARE(Area(dialog), (QStringList{"0.5", "0.25", "8", "11.5"}));
        // Typing an edge over a listed size makes the area custom.
        dialog.cboPageSize->setCurrentIndex(2);
        // Selecting the text first makes the typed keys replace the old edge instead of being
        // added to it. The other three edges stay those of size 2, which is where the 5.83 in the
        // saved WMargin comes from.
        dialog.txtBottom->selectAll();
        QTest::keyClicks(dialog.txtBottom, "7.5");
        QCOMPARE(dialog.cboPageSize->currentIndex(), 14);
        QCOMPARE(Area(dialog), (QStringList{"0", "0", "5.83", "7.5"}));

        dialog.chkShowScanDlg->setChecked(true);
        dialog.chkADF->setChecked(false);
        dialog.cboPixel->setCurrentIndex(0);
        // The dialog was opened with show() and not exec(), so the click returns here and result()
        // can be read while the object still lives.
        QTest::mouseClick(dialog.btnAllSave, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        // Covers changed options, such as AutoFeed from 1 to 0, together with untouched ones.
        // Vendor, which the dialog has no control for, shows that saving edits the existing
        // document rather than writing a new one.
        const struct {
            const char* name;
            const char* value;
        } expected[] = {
            {"ShowScanner", "1"}, {"Pixel", "0"},     {"Resolution", "75"}, {"Duplex", "0"},
            {"AutoFeed", "0"},    {"PageSize", "14"}, {"LMargin", "0"},     {"TMargin", "0"},
            {"WMargin", "5.83"},  {"HMargin", "7.5"}, {"Vendor", "kept"},
        };
        for (const auto& e : expected)
            QCOMPARE(Option(e.name), QString(e.value));
        const QString text = QString::fromUtf8(ConfigBytes());
        QVERIFY(text.contains("<!-- site note -->"));
        QVERIFY(text.contains("<AutoDeskew>1</AutoDeskew>"));
    }

    void withoutADeviceOnlyTheDialogFlagIsSaved() {
        WriteConfig(Config());
        test::ScriptedScanner device;
        // The device refuses to open, so the probe ends in the message and the log entry checked
        // below, and the frame with the device options stays disabled.
        device.opens = false;
        gui::FrmScannerSetting dialog(device, {});
        QVERIFY(dialog.Init());
        dialog.show();
        QVERIFY(WaitForProbe(dialog));
        QCOMPARE(
            messages_.texts,
            QStringList{"当前型号扫描仪，如果需要设置扫描仪参数，请勾上[显示扫描仪对话框]！扫描"
                        "开始前，系统会自动弹出扫描仪对话框给用户设置!"});
        QCOMPARE(messages_.captions, QStringList{"扫描设置"});
        QVERIFY(LogText().contains("InitScannerProFile-扫描仪打开失败"));
        QVERIFY(!dialog.FrameScannerPer->isEnabled());
        // The stored options are still in sight.
        QCOMPARE(dialog.cboResolution->currentText(), QString("75"));
        QCOMPARE(Area(dialog), (QStringList{"0.5", "0.25", "8", "11.5"}));

        dialog.chkShowScanDlg->setChecked(true);
        // Text that is no number would stop a save when a device is present. Here it must not,
        // because without a device the area and the page size are not written at all.
        dialog.txtLeft->setText("left");
        dialog.cboPageSize->setCurrentIndex(1);
        QTest::mouseClick(dialog.btnAllSave, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QByteArray expected = Config();
        expected.replace("<ShowScanner>0</ShowScanner>", "<ShowScanner>1</ShowScanner>");
        // Both sides are parsed and printed again by the same code, so the comparison is about
        // elements and values and not about how the file was laid out. ShowScanner is the one
        // value allowed to differ.
        QDomDocument want, got;
        QVERIFY(want.setContent(expected));
        QVERIFY(got.setContent(ConfigBytes()));
        QCOMPARE(got.toString(), want.toString());
    }

    // Bad or missing values are said and logged; the dialog works on.
    void badFilesAndValuesAreReportedNotFatal() {
        // A missing file and a broken one make Init() fail, so that dialog is never shown. Values
        // that cannot be used still let it open, and there the message is compared after the
        // probe, which must add none of its own.
        const struct {
            QByteArray file; // empty: no file
            bool opens;
            const char* message;
        } cases[] = {
            {{}, false, "找不到扫描仪配置文件！"},
            {"<Setting><Scanners>", false, "扫描仪配置文件已损坏！"},
            {Config("colour", "99"), true, "不能正确加载扫描预设置项，请重新设置扫描仪参数。"},
        };
        for (const auto& c : cases) {
            // Without this the case that has no file would find one left by an earlier step.
            QFile::remove(scanning::ScannerConfig::Path());
            if (!c.file.isEmpty())
                WriteConfig(c.file);
            messages_.Install();
            test::ScriptedScanner device;
            gui::FrmScannerSetting dialog(device, {});
            QCOMPARE(dialog.Init(), c.opens);
            if (c.opens) {
                dialog.show();
                QVERIFY(WaitForProbe(dialog));
            }
            QCOMPARE(messages_.texts, QStringList{QString::fromUtf8(c.message)});
            QCOMPARE(messages_.captions, QStringList{"扫描设置"});
        }
        // The bad Pixel selects nothing, PageSize beyond the list neither;
        // the rest is loaded and the stored frame shown.
        test::ScriptedScanner device;
        // Reads the file the last case left on disk, the one with Pixel "colour" and PageSize 99,
        // so that case has to stay last in the table.
        gui::FrmScannerSetting dialog(device, {});
        QVERIFY(dialog.Init());
        dialog.show();
        QVERIFY(WaitForProbe(dialog));
        QVERIFY(LogText().contains("LoadScannerProFile-Err:Pixel: \"colour\""));
        QCOMPARE(dialog.cboPixel->currentIndex(), -1);
        QCOMPARE(dialog.cboPageSize->currentIndex(), -1);
        QCOMPARE(dialog.cboResolution->currentText(), QString("75"));
        QVERIFY(dialog.chkADF->isChecked());
        QCOMPARE(Area(dialog), (QStringList{"0.5", "0.25", "8", "11.5"}));

        // Letters in the area are refused at saving, where they can be mended.
        const QByteArray before = ConfigBytes();
        // Starts a new list, since opening this dialog has already recorded the message about the
        // bad values.
        messages_.Install();
        dialog.txtRight->setText("wide");
        QTest::mouseClick(dialog.btnAllSave, Qt::LeftButton);
        QCOMPARE(messages_.texts, QStringList{"扫描区域的各项值必须是数字."});
        QVERIFY(dialog.isVisible());
        QCOMPARE(ConfigBytes(), before);
        // "退出" saves nothing.
        QTest::mouseClick(dialog.btnExit, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(ConfigBytes(), before);
    }

    // The panel and the dialog list the device's own resolutions, a stored
    // value outside them marked in its place in both.
    void thePanelAndTheDialogListTheDevicesResolutions() {
        // The device lists 75, 150 and 400. A stored 150 is among them and gets no mark, while 250
        // is put in by value between 150 and 400 and marked.
        const struct {
            const char* stored;
            QStringList listed;
            const char* chosen;
        } cases[] = {
            {"150", {"75", "150", "400"}, "150"},
            {"250", {"75", "150", "250 *", "400"}, "250 *"},
        };
        for (const auto& c : cases) {
            WriteConfig(Config().replace("<Resolution>75</Resolution>",
                                         QByteArray("<Resolution>") + c.stored + "</Resolution>"));
            // The panel takes ownership of the device, so its resolutions have to be set before it
            // is moved in.
            auto device = std::make_unique<test::ScriptedScanner>();
            device->resolutions = {75, 150, 400};
            gui::ScanView panel(nullptr, std::move(device));
            panel.resize(1000, 700);
            panel.show();
            panel.SetShowScanProfile(true);
            QCOMPARE(Items(panel.cboResolution), c.listed);
            QCOMPARE(panel.cboResolution->currentText(), QString(c.chosen));

            QStringList inDialog;
            QString chosenInDialog;
            // Registered before the click, because the click opens a modal dialog and returns only
            // once that is closed. Results are copied out and compared afterwards: the dialog may
            // be gone by then, and a QCOMPARE in here would leave only the lambda.
            test::OnModal(test::IsA<gui::FrmScannerSetting>, [&](QWidget* w) {
                auto* dialog = static_cast<gui::FrmScannerSetting*>(w);
                // Waits for the save button instead of the probe signal, which may already have
                // been sent when this runs. On a timeout the copies stay empty and the comparisons
                // below fail, while the exit click still closes the dialog so the test cannot
                // hang.
                if (QTest::qWaitFor([&] { return dialog->btnAllSave->isEnabled(); }, 60000) &&
                    test::WaitForBackgroundWork()) {
                    inDialog = Items(dialog->cboResolution);
                    chosenInDialog = dialog->cboResolution->currentText();
                }
                QTest::mouseClick(dialog->btnExit, Qt::LeftButton);
            });
            QTest::mouseClick(panel.btnScannerSetting, Qt::LeftButton);
            QCOMPARE(inDialog, c.listed);
            QCOMPARE(chosenInDialog, QString(c.chosen));
            // Back from the dialog the panel asks the device again.
            QCOMPARE(Items(panel.cboResolution), c.listed);
        }
    }

    // The panel's "更多设置" opens the dialog over the panel's device; a
    // preview comes from the demonstration scanner, and what is saved is
    // what the panel offers afterwards.
    void morePreviewsFromTheDeviceAndThePanelTakesTheSavedOptions() {
        // A small frame of 2 by 3 inches at the origin, with the feeder off, makes the numbers
        // easy to follow: half its width is 1 inch.
        WriteConfig(Config("1", "14", "0")
                        .replace("<WMargin>8</WMargin>", "<WMargin>2</WMargin>")
                        .replace("<HMargin>11.5</HMargin>", "<HMargin>3</HMargin>")
                        .replace("<LMargin>0.5</LMargin>", "<LMargin>0</LMargin>")
                        .replace("<TMargin>0.25</TMargin>", "<TMargin>0</TMargin>"));
        gui::ScanView panel;
        panel.resize(1000, 700);
        panel.show();
        panel.SetShowScanProfile(true);
        QVERIFY2(panel.lblCurrentScannerName->text().startsWith("test"),
                 qPrintable(panel.lblCurrentScannerName->text()));
        QCOMPARE(panel.cboResolution->currentText(), QString("75"));
        QVERIFY(panel.btnScannerSetting->isEnabled());

        QImage preview;
        bool shown = false;
        test::OnModal(test::IsA<gui::FrmScannerSetting>, [&](QWidget* w) {
            auto* dialog = static_cast<gui::FrmScannerSetting*>(w);
            // Rejecting ends the modal loop when something does not arrive in time. The preview is
            // then still null, and the checks after the click report it.
            if (!QTest::qWaitFor([&] { return dialog->btnAllSave->isEnabled(); }, 60000) ||
                !test::WaitForBackgroundWork())
                return dialog->reject();
            // Made before the click, so that a preview which finishes quickly is not missed.
            QSignalSpy finished(dialog, &gui::FrmScannerSetting::PreviewFinished);
            QTest::mouseClick(dialog->btnTestScan, Qt::LeftButton);
            if (!finished.wait(60000) || !test::WaitForBackgroundWork())
                return dialog->reject();
            preview = dialog->PreviewPicture();
            shown = !dialog->Img->pixmap().isNull();
            // A rectangle dragged over the left half of the picture.
            const QPixmap picture = dialog->Img->pixmap();
            // The picture sits centred in the label, so half of the spare room on each side leads
            // to its top left corner. With a box 300 wide and a picture 200 wide, that is 50
            // pixels in.
            const QRect box = dialog->Img->contentsRect();
            const QPoint corner(box.x() + (box.width() - picture.width()) / 2,
                                box.y() + (box.height() - picture.height()) / 2);
            QTest::mousePress(dialog->Img, Qt::LeftButton, {}, corner);
            QTest::mouseMove(dialog->Img,
                             corner + QPoint(picture.width() / 4, picture.height() / 2));
            // Both end pixels count as part of the rectangle, hence the minus one. On a picture
            // 200 wide the drag runs from column 0 to 99, which is 100 pixels or half of the 2
            // inches, and so gives a WMargin of 1.
            QTest::mouseRelease(dialog->Img, Qt::LeftButton, {},
                                corner + QPoint(picture.width() / 2 - 1, picture.height() - 1));
            // Chosen only after the preview, which was therefore scanned at the stored 75. The 150
            // has to show up in the file, the panel and the shared settings.
            dialog->cboResolution->setCurrentText("150");
            QTest::mouseClick(dialog->btnAllSave, Qt::LeftButton);
        });
        QTest::mouseClick(panel.btnScannerSetting, Qt::LeftButton);
        QVERIFY(messages_.texts.isEmpty());
        QVERIFY(!preview.isNull());
        QVERIFY(shown);
        // The stored frame, 2 by 3 inches, at the preview's resolution.
        QVERIFY2(std::abs(double(preview.width()) / preview.height() - 2.0 / 3) < 0.02,
                 qPrintable(QString("%1x%2").arg(preview.width()).arg(preview.height())));
        QCOMPARE(preview.format(), QImage::Format_Grayscale8); // the stored mode
        QCOMPARE(Option("Resolution"), QString("150"));
        // The dragged rectangle is the area: 自定义, the frame's left half.
        QCOMPARE(Option("PageSize"), QString("14"));
        // (The page's own size, to the device's line: within 0.02 inch.)
        const std::pair<const char*, double> edges[] = {
            {"LMargin", 0}, {"TMargin", 0}, {"WMargin", 1}, {"HMargin", 3}};
        for (const auto& [edge, inches] : edges)
            QVERIFY2(std::abs(Option(edge).toDouble() - inches) <= 0.02,
                     qPrintable(QString(edge) + "=" + Option(edge)));
        QCOMPARE(panel.cboResolution->currentText(), QString("150"));
        // No Release() comes before this, so saving itself must have brought the shared settings
        // up to date.
        QCOMPARE(
            scanning::SharedScanSettingHelper::Get().CurrentScannerSetting().Scanner_Resolution,
            std::int16_t(150));

        // The toolbar's key opens the same dialog; "退出" leaves the file.
        const QByteArray before = ConfigBytes();
        bool opened = false;
        test::OnModal(test::IsA<gui::FrmScannerSetting>, [&](QWidget* w) {
            auto* dialog = static_cast<gui::FrmScannerSetting*>(w);
            opened = QTest::qWaitFor([&] { return dialog->btnAllSave->isEnabled(); }, 60000) &&
                     test::WaitForBackgroundWork();
            QTest::mouseClick(dialog->btnExit, Qt::LeftButton);
        });
        // The action too returns only after the dialog has closed, so the handler above has to be
        // in place first. The flag proves that a dialog really came up, as an unchanged file alone
        // would also fit an action that did nothing.
        panel.Button("ScannerConfig")->trigger();
        QVERIFY(opened);
        QVERIFY(messages_.texts.isEmpty());
        QCOMPARE(ConfigBytes(), before);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(ScannerSettingTest)
#include "ScannerSettingTest.moc"
