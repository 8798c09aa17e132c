/*
 * Tests adding, editing and deleting scan profiles, from the panel's buttons through the modal
 * profile form to ScannerConfig.xml on disk. Before each test a known configuration is written to
 * a fresh folder. The test then prepares a function that acts as the operator inside the form, and
 * clicks the button, which returns only once the form has closed. What reached the file is checked
 * by reading its bytes or by releasing the shared settings helper, so that a new panel loads them
 * from scratch. The last test damages the file and checks that it is reported and left as it is.
 */
#include "GuiTestSupport.h"
#include "core/AppGlobals.h"
#include "core/Log.h"
#include "gui/scanpanel/FrmScanProfile.h"
#include "gui/scanpanel/ScanView.h"
#include "scanning/ScanSettingHelper.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace ll;

namespace {

// 甲 is filled in completely, while 乙 holds a single option, so a profile with most elements
// missing must load as well. The comment at the top and the Custom element mean nothing to the
// form and show whether saving keeps what it does not know. The XML declaration follows the
// opening quote directly, as nothing may stand before it.
const QByteArray kConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- the operator's notes -->
<Setting>
  <Scanners><Scanner><ShowScanner>0</ShowScanner><Pixel>0</Pixel><Resolution>75</Resolution>
    <Duplex>0</Duplex><AutoFeed>1</AutoFeed><PageSize>1</PageSize><LMargin>0</LMargin>
    <TMargin>0</TMargin><WMargin>2</WMargin><HMargin>2</HMargin></Scanner></Scanners>
  <甲>
    <ImageProcess>
      <AutoRotate>不旋转</AutoRotate><AutoDeskew>0</AutoDeskew><AutoClearBlack>1</AutoClearBlack>
      <AutoDespeckle>0</AutoDespeckle>
      <AutoCrop><Used>1</Used><Left>5</Left><Up>0</Up><Right>0</Right><Bottom>0</Bottom></AutoCrop>
      <AutoRemoveBlankPage>0</AutoRemoveBlankPage>
      <AutoMergePage><Used>1</Used><MergePage>0</MergePage></AutoMergePage>
      <AutoSplitPage><Used>0</Used><SplitNum>2</SplitNum><Direction>0</Direction></AutoSplitPage>
      <AutoSplitDoc><Used>1</Used><DocSplitType>2</DocSplitType><PageNums>0</PageNums>
        <BarcodeRename>1</BarcodeRename><RemoveBarcodePage>0</RemoveBarcodePage></AutoSplitDoc>
      <Custom>kept</Custom>
    </ImageProcess>
  </甲>
  <乙><ImageProcess><AutoDeskew>1</AutoDeskew></ImageProcess></乙>
</Setting>
)";

// Worked out on each call, as init() moves the application folder for every test.
QString ConfigPath() {
    return core::AppFolder + "/ScannerConfig.xml";
}

// An unreadable file gives no bytes, so a check for expected content fails.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole file. It is closed on return, so a form can read it straight away.
bool Write(const QByteArray& bytes) {
    QFile file(ConfigPath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) > 0;
}

// Clicks where the operator does: on the box or its text, not in the empty
// right part of a check box the layout stretched.
void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// In row order, so comparisons cover the sorting as well as the names.
QStringList Names(const QListWidget* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

// Closes a profile form that should never have been shown, for as long as
// it lives, so a wrong answer fails instead of waiting forever.
class UnexpectedForm {
public:
    // The timer also fires inside the event loop of a modal form, while the click that opened it
    // has not returned yet. Its slot holds `this`, so the guard must stay where it was made.
    UnexpectedForm() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* form =
                    qobject_cast<gui::FrmScanProfile*>(QApplication::activeModalWidget())) {
                shown = true;
                // Ends the form without saving, which lets the blocked click return to the test.
                form->reject();
            }
        });
        timer_.start(5);
    }
    bool shown = false;

private:
    QTimer timer_;
};

} // namespace

class ScanProfileTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    test::RecordedMessages messages_;

private slots:
    // The file is in place before a test makes its panel, which lists the profiles right away.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        core::SetAppFolder(dir_->path());
        QVERIFY(Write(kConfig));
        messages_.Install();
    }
    // The shared helper keeps what it has read, so it is dropped before the next test writes its
    // own file.
    void cleanup() {
        scanning::SharedScanSettingHelper::Release();
        messages_.Remove();
    }

    // "添加": the form proposes a name, every tab's controls reach the file,
    // and the new profile is listed now and after a restart.
    void addedProfileIsListedAndSurvivesARestart() {
        // Filled while the form is open and compared after it has closed. A failing check inside
        // the function would only leave that function, with the form still waiting.
        struct Seen {
            QString name, selected, title;
            bool nameFocused = false, cropGreyed = false, cropEnabled = false;
            int rotate = 0;
            QString typedCrop;
            QStringList tabs, tips;
            QList<int> tabCycle;
        } seen;
        {
            gui::ScanView panel;
            QCOMPARE(Names(panel.lstScanProFile), QStringList({"甲", "乙"}));
            // Starts on the second profile, so that the return to the first after saving can be
            // seen.
            panel.lstScanProFile->setCurrentRow(1);
            test::OnModal(test::IsA<gui::FrmScanProfile>, [&seen](QWidget* w) {
                auto* form = static_cast<gui::FrmScanProfile*>(w);
                seen.title = form->windowTitle();
                seen.name = form->txtScanProfileName->text();
                seen.selected = form->txtScanProfileName->selectedText();
                // Asks the form for its own focus child, which does not depend on the desktop
                // making the window active.
                seen.nameFocused = form->focusWidget() == form->txtScanProfileName;
                seen.rotate = form->cboRotate->currentIndex();
                for (int i = 0; i < form->tbsOptions->count(); ++i) {
                    seen.tabs << form->tbsOptions->tabText(i);
                    seen.tips << form->tbsOptions->tabToolTip(i);
                }
                seen.cropGreyed = !form->FrameCrop->isEnabled();
                Click(form->chkCrop);
                seen.cropEnabled = form->FrameCrop->isEnabled();
                form->txtCrop[0]->clear();
                // The letter and the dash are dropped, leaving "12", which is found again as the
                // left crop after the restart.
                QTest::keyClicks(form->txtCrop[0], "1x2-"); // digits only
                seen.typedCrop = form->txtCrop[0]->text();
                // Entry 2 is stored by its text, "向左旋转90度", not by its number.
                form->cboRotate->setCurrentIndex(2);
                Click(form->chkDespeckle);

                // Ctrl+Tab is sent to a text box, yet has to turn the tabs. The three presses go
                // from tab 0 to 1, 2 and back to 0.
                QTest::keyClick(form->txtCrop[0], Qt::Key_Tab, Qt::ControlModifier);
                seen.tabCycle << form->tbsOptions->currentIndex();
                Click(form->chkSplitPage);
                form->txtSplitNum->clear();
                QTest::keyClicks(form->txtSplitNum, "3");
                Click(form->optSplit[1]);
                // Ticked without choosing a kind of merge; the type is then stored as 1.
                Click(form->chkMergePage);

                QTest::keyClick(form->txtSplitNum, Qt::Key_Tab, Qt::ControlModifier);
                seen.tabCycle << form->tbsOptions->currentIndex();
                Click(form->chkSplitDoc);
                Click(form->optSplitType[1]);
                form->txtPageNums->clear();
                QTest::keyClicks(form->txtPageNums, "5");

                QTest::keyClick(form->txtPageNums, Qt::Key_Tab, Qt::ControlModifier);
                seen.tabCycle << form->tbsOptions->currentIndex();
                Click(form->btnSave);
            });
            panel.btnAddProfile->click();

            QCOMPARE(seen.title, QString("扫描预设置"));
            QCOMPARE(seen.name, QString("新预处理1"));
            QCOMPARE(seen.selected, seen.name);
            QVERIFY(seen.nameFocused);
            // A new profile starts with no rotation chosen at all, rather than with the first
            // entry.
            QCOMPARE(seen.rotate, -1);
            QCOMPARE(seen.tabs, QStringList({"常用设置", "页处理", "文档处理"}));
            QCOMPARE(seen.tips, QStringList({"设置常规扫描处理选项", "扫描页的分割和合并处理选项",
                                             "文档自动分割处理选项"}));
            QVERIFY(seen.cropGreyed);
            QVERIFY(seen.cropEnabled);
            QCOMPARE(seen.typedCrop, QString("12"));
            QCOMPARE(seen.tabCycle, QList<int>({1, 2, 0}));
            QVERIFY2(messages_.texts.isEmpty(), qPrintable(messages_.texts.join('\n')));
            // Listed at once, and the first profile is selected again.
            QCOMPARE(Names(panel.lstScanProFile), QStringList({"甲", "乙", "新预处理1"}));
            QCOMPARE(panel.SelectedProfile()->ScannerName, QString("甲"));
        }
        // Saving must change the document in place; writing it anew from the known fields would
        // lose the operator's comment.
        QVERIFY(ReadAll(ConfigPath()).contains("<!-- the operator's notes -->"));

        // A restart reads the file from scratch.
        scanning::SharedScanSettingHelper::Release();
        gui::ScanView restarted;
        QCOMPARE(Names(restarted.lstScanProFile), QStringList({"甲", "乙", "新预处理1"}));
        restarted.lstScanProFile->setCurrentRow(2);
        const scanning::ScanImageProcessSetting* p = restarted.SelectedProfile();
        QVERIFY(p);
        QCOMPARE(p->ImageProcess_AutoRotate, QString("向左旋转90度"));
        // Despeckle was ticked in the form and deskew was not, so a mix-up of the two would show
        // here.
        QVERIFY(p->ImageProcess_AutoDespeckle && !p->ImageProcess_AutoDeskew);
        QVERIFY(p->ImageProcess_AutoCrop_Used);
        QCOMPARE(p->ImageProcess_AutoCrop_Left, std::int16_t(12));
        QVERIFY(p->ImageProcess_AutoSplitPage_Used);
        QCOMPARE(p->ImageProcess_AutoSplitPage_Num, std::int16_t(3));
        QCOMPARE(p->ImageProcess_AutoSplitPage_Direction, std::int16_t(1));
        QVERIFY(p->ImageProcess_AutoMergePage_Used);
        QCOMPARE(p->ImageProcess_AutoMergePage_Type, std::int16_t(1)); // none chosen
        QVERIFY(p->ImageProcess_AutoSplitDoc_Used);
        QCOMPARE(p->ImageProcess_AutoSplitDoc_SplitType, std::int16_t(1));
        QCOMPARE(p->ImageProcess_AutoSplitDoc_PageNums, std::int16_t(5));
    }

    // "设置" shows the stored profile with its name fixed; "添加" refuses a
    // taken name and stays open.
    void editShowsTheProfileAndAddRefusesATakenName() {
        gui::ScanView panel;
        struct {
            bool nameEnabled = true, crop = false, cropEnabled = false, merge0 = false,
                 barcode = false, name = false;
            QString left, rotate;
        } edit;
        test::OnModal(test::IsA<gui::FrmScanProfile>, [&edit](QWidget* w) {
            auto* form = static_cast<gui::FrmScanProfile*>(w);
            edit.nameEnabled = form->txtScanProfileName->isEnabled();
            edit.name = form->txtScanProfileName->text() == "甲";
            edit.rotate = form->cboRotate->currentText();
            edit.crop = form->chkCrop->isChecked();
            edit.cropEnabled = form->FrameCrop->isEnabled();
            edit.left = form->txtCrop[0]->text();
            // The stored number picks the button: MergePage 0 is the first merge button,
            // DocSplitType 2 the third split button.
            edit.merge0 = form->optMergePage[0]->isChecked();
            edit.barcode = form->optSplitType[2]->isChecked() && form->chkBarcodeName->isChecked();
            // Turns on an option stored as 0, the only change made before saving.
            Click(form->chkDeskew);
            Click(form->btnSave);
        });
        panel.btnSettingProfile->click();
        QVERIFY(!edit.nameEnabled);
        QVERIFY(edit.name);
        QCOMPARE(edit.rotate, QString("不旋转"));
        QVERIFY(edit.crop && edit.cropEnabled); // loaded ticks enable the frame too
        QCOMPARE(edit.left, QString("5"));
        QVERIFY(edit.merge0);
        QVERIFY(edit.barcode);
        const QByteArray edited = ReadAll(ConfigPath());
        // An element the form does not know survives the edit.
        QVERIFY(edited.contains("<Custom>kept</Custom>"));
        QVERIFY(panel.SelectedProfile()->ImageProcess_AutoDeskew);
        // Still the 0 from the file, so saving an edit does not put the default of a new profile
        // in its place.
        QCOMPARE(panel.SelectedProfile()->ImageProcess_AutoMergePage_Type, std::int16_t(0));

        // What the file holds goes back unchanged, even where the boxes
        // would not let the operator type it.
        {
            // Never shown; the fields go in and come straight back out.
            gui::FrmScanProfile form;
            scanning::ScanProfileFields odd;
            odd.CropLeft = "123456";
            odd.SplitNum = "2 pages";
            odd.PageNums = "-3";
            form.ShowFields(odd);
            QCOMPARE(form.Fields(), odd);
        }

        QStringList refused;
        bool stayed = false;
        test::OnModal(test::IsA<gui::FrmScanProfile>, [&](QWidget* w) {
            auto* form = static_cast<gui::FrmScanProfile*>(w);
            // 乙 is in the file already, so saving must refuse it.
            form->txtScanProfileName->setText("乙");
            Click(form->btnSave);
            // Copied right after the refusal, so later messages cannot alter what is compared.
            refused = messages_.texts;
            stayed = form->isVisible();
            // The blanks around the name are cut off before it is stored, and the list shows plain
            // "丙".
            form->txtScanProfileName->setText("  丙 ");
            Click(form->btnSave);
        });
        panel.btnAddProfile->click();
        QCOMPARE(refused, QStringList({"扫描预设置项的名称没效，请修改。"}));
        QVERIFY(stayed);
        QCOMPARE(Names(panel.lstScanProFile), QStringList({"甲", "乙", "丙"}));
    }

    // A broken file: said and logged, the form not shown, nothing written;
    // also when the file breaks while the form is open.
    void brokenFileIsReportedAndNeverOverwritten() {
        gui::ScanView panel;
        // Without its closing root tag the text is no longer well-formed XML. The panel was made
        // while the file was still good, so it knows both profiles and its buttons can be used.
        const QByteArray broken = QByteArray(kConfig).replace("</Setting>", "");
        QVERIFY(Write(broken));
        {
            // Lives in a block of its own, so its timer is gone before a later step opens the form
            // on purpose.
            UnexpectedForm guard;
            panel.btnAddProfile->click();
            panel.btnSettingProfile->click();
            QVERIFY(!guard.shown);
        }
        // One message for each of the two buttons.
        QCOMPARE(messages_.texts,
                 QStringList({"扫描仪配置文件已损坏！", "扫描仪配置文件已损坏！"}));
        QCOMPARE(messages_.captions, QStringList({"扫描预设置", "扫描预设置"}));
        Click(panel.btnDeleteProfile);
        QCOMPARE(messages_.texts.value(2),
                 QString("删除扫描预设置项时，系统发生错误！请退出重新操作。"));
        // The failed deletion must not take the profile off the list either.
        QCOMPARE(Names(panel.lstScanProFile), QStringList({"甲", "乙"}));
        const QString log = QString::fromUtf8(ReadAll(core::DailyLogPath()));
        // The log names the step that failed, loading or deleting, which the message box texts
        // leave out.
        QVERIFY2(log.contains("扫描预设置:LoadScanProfile-Err:") &&
                     log.contains("扫描预设置:mnuDelete_Click-Err:"),
                 qPrintable(log));

        // Broken behind the open form's back: the save is refused, the form
        // stays with the operator's values.
        QVERIFY(Write(kConfig));
        // Starts a new list, so that value(0) below is the message from the refused save.
        messages_.Install();
        bool stayed = false;
        test::OnModal(test::IsA<gui::FrmScanProfile>, [&](QWidget* w) {
            auto* form = static_cast<gui::FrmScanProfile*>(w);
            // Done while the form is open, so loading succeeded and only the save meets the broken
            // file.
            Write(broken);
            Click(form->btnSave);
            stayed = form->isVisible();
            Click(form->btnExit);
        });
        panel.btnAddProfile->click();
        QVERIFY(stayed);
        QCOMPARE(messages_.texts.value(0), QString("扫描仪配置文件已损坏！"));
        // Byte for byte what was written, so the refused save neither mended nor emptied the file.
        QCOMPARE(ReadAll(ConfigPath()), broken);
    }
};

QTEST_MAIN(ScanProfileTest)
#include "ScanProfileTest.moc"
