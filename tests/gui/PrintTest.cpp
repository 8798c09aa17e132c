/*
 * Exercises printing of a multi-page TIFF on several levels: parsing the typed page list,
 * computing the printed rectangle, the settings dialog, and the viewer command that ties them
 * together. The end-to-end tests write a three-page fixture, let the print code write a PDF into a
 * temporary folder, render that PDF back to pictures and compare the black area with an
 * independently computed rectangle. Printer choice and message boxes are replaced by hooks, so
 * handlers have to be in place before the call that opens a dialog. A fresh folder and message
 * recorder are set up for each data row, which keeps rows independent.
 */
#include "GuiTestSupport.h"
#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Progress.h"
#include "gui/GuiHooks.h"
#include "gui/viewer/FrmPrintSetting.h"
#include "gui/viewer/ImageView.h"
#include "gui/viewer/PageTile.h"
#include "gui/viewer/PrintCommand.h"
#include "gui/viewer/PrintImages.h"
#include "imaging/Geometry.h"
#include "imaging/TiffFile.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <vector>

using namespace ll;

// Lets the vector be a column of the test tables, whose cells are stored by meta type and fetched
// back with QFETCH.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// Page shapes of the fixture document, told apart on paper by their
// proportions: tall, wide, square (all black, so the printed area shows).
const QSize kShapes[] = {{1000, 2000}, {2000, 1000}, {1200, 1200}};

// Page n of the file has the shape kShapes[n - 1]; CheckSheets relies on that order. A failing
// QVERIFY leaves only this helper, so the calling test runs on, though it is already marked as
// failed.
void WriteShapesDocument(const QString& file) {
    // Pages are appended, so a leftover file would keep its old pages in front and shift every
    // page number.
    core::FileDelete(file);
    for (QSize shape : kShapes)
        QVERIFY(imaging::AppendTiffPage(
                    file, imaging::BlankCanvas(shape.width(), shape.height(), 1, qRgb(0, 0, 0)))
                    .ok());
}

// A4 with 10 mm margins: the printable area is 190 x 277 mm, in twips
// 190 / 25.4 * 1440 = 10771.65 by 277 / 25.4 * 1440 = 15703.94.
void UsePdfFile(QPrinter& printer, const QString& file) {
    // The printer writes a file instead of using a device, which makes the result the same on
    // machines without a printer. The layout is fixed here because ExpectedOnA4 has the same paper
    // and margins built in.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
}

// A file that is missing or cannot be opened reads as empty, so PdfPageCount gives 0 for it rather
// than failing.
QByteArray ReadAll(const QString& file) {
    QFile pdf(file);
    return pdf.open(QIODevice::ReadOnly) ? pdf.readAll() : QByteArray();
}

// Counts page objects in the raw bytes, without a PDF library. This depends on the page
// dictionaries being stored uncompressed. Latin-1 maps each byte to one character, so binary
// streams in between do no harm.
int PdfPageCount(const QString& file) {
    // The lookahead rejects a following letter, so "/Type /Pages", the node of the page tree, is
    // not counted as a sheet.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    return int(QString::fromLatin1(ReadAll(file)).count(page));
}

// The sheets of a PDF as pictures, 72 pixels per inch (1 pixel = 20 twips).
QList<QImage> RenderPdf(const QString& file) {
    // An absent pdftoppm or a failed run gives an empty list; CheckSheets turns that into a
    // failure naming the tool.
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty())
        return {};
    // The pictures land beside the PDF under its name plus ".sheet", so they disappear with the
    // temporary folder.
    const QString prefix = file + QStringLiteral(".sheet");
    if (QProcess::execute(pdftoppm, {"-r", "72", "-gray", file, prefix}) != 0)
        return {};
    QList<QImage> sheets;
    const QFileInfo info(prefix);
    // pdftoppm appends the page number, padded with zeros to a common width, so sorting by name
    // yields sheet order even past nine pages.
    for (const QString& name :
         info.dir().entryList({info.fileName() + "-*.pgm"}, QDir::Files, QDir::Name))
        sheets << QImage(info.dir().filePath(name));
    return sheets;
}

// Where the dark pixels of a sheet are.
QRect DarkArea(const QImage& sheet) {
    // Starts as a null rectangle, which uniting with the first dark pixel replaces. The result is
    // the bounding box of the dark pixels, so one stray dark pixel would widen it, and a blank
    // sheet gives width and height 0.
    QRect area;
    for (int y = 0; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x)
            if (qGray(sheet.pixel(x, y)) < 128)
                area |= QRect(x, y, 1, 1);
    return area;
}

// The printed area of a page of shape `shape` on the A4 sheet above, in
// points from the paper's corner: the 10 mm margin (28.35 pt) plus 100
// twips (5 pt), then min(W, H w/h) - 200 by min(H, W h/w) - 200 twips.
QRectF ExpectedOnA4(QSize shape) {
    // For the tall page 1000 x 2000 the height limits: H w/h = 7851.97, so the width is (7851.97 -
    // 200) / 20 = 382.6 pt and the height (15703.94 - 200) / 20 = 775.2 pt. For the wide page 2000
    // x 1000 the width limits: 528.6 pt by (5385.83 - 200) / 20 = 259.3 pt.
    const double W = 10771.65, H = 15703.94, w = shape.width(), h = shape.height();
    const double margin = 10 / 25.4 * 72;
    return {margin + 5, margin + 5, (std::min(W, H * w / h) - 200) / 20,
            (std::min(H, W * h / w) - 200) / 20};
}

bool Near(const QRect& actual, const QRectF& expected) {
    // Rendering snaps edges to whole pixels, so an exact match is impossible. At 72 pixels per
    // inch 1.5 pixels are about 0.5 mm, far less than the differences between the three shapes.
    const double tolerance = 1.5;
    return std::abs(actual.left() - expected.left()) <= tolerance &&
           std::abs(actual.top() - expected.top()) <= tolerance &&
           std::abs(actual.width() - expected.width()) <= tolerance &&
           std::abs(actual.height() - expected.height()) <= tolerance;
}

// Joins the contents of the files in the log folder, so callers need not know a log's file name.
// With no folder the result is empty and a contains() check on it fails.
QString LogText() {
    QString text;
    QDir folder(core::AppFolder + "/" + core::kLogFolderName);
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

} // namespace

// QTest runs each private slot as a test, once per row of the slot of the same name ending in
// _data, with init and cleanup around every row. The helpers above the slots section are not run
// as tests.
class PrintTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Tests compare the whole recorded list, not just look for one text, so an extra message fails
    // them too.
    test::RecordedMessages messages_;

    // Valid only once init has created dir_. The name is just a path; tests that need the document
    // call WriteShapesDocument first.
    QString Doc() const { return dir_->filePath("D1.tif"); }
    QString Pdf(const QString& name = "out.pdf") const { return dir_->filePath(name); }

    // Checks a printed PDF: one sheet per listed page (1-based into
    // kShapes), each page where the placement rule puts it.
    void CheckSheets(const QString& pdf, const QList<int>& pages) {
        // Checked on the PDF itself before rendering, so a wrong number of sheets is reported as
        // such and not as a rendering problem. Callers put CheckSheets last, because a failure in
        // here returns only from this helper.
        QCOMPARE(PdfPageCount(pdf), pages.size());
        // Scanned text prints without JPEG smudges.
        QVERIFY(!ReadAll(pdf).contains("/DCTDecode"));
        // The size comparison that follows also guards the loop, which indexes sheets by the
        // positions in pages.
        const QList<QImage> sheets = RenderPdf(pdf);
        QVERIFY2(sheets.size() == pages.size(), "pdftoppm (poppler-utils) renders the PDF");
        for (int i = 0; i < pages.size(); ++i) {
            const QRect dark = DarkArea(sheets[i]);
            const QRectF expected = ExpectedOnA4(kShapes[pages[i] - 1]);
            QVERIFY2(Near(dark, expected), qPrintable(QStringLiteral("sheet %1: %2,%3 %4x%5")
                                                          .arg(i + 1)
                                                          .arg(dark.x())
                                                          .arg(dark.y())
                                                          .arg(dark.width())
                                                          .arg(dark.height())));
        }
    }

private slots:
    // Points the application folder at the new temporary directory, where LogText then looks for
    // the logs, so a log line found by a test stems from that same row.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        core::SetAppFolder(dir_->path());
        messages_.Install();
    }

    // Runs after failed tests as well. The chooser must be dropped here because the installed
    // lambdas capture locals of the test by reference, and those are gone once it returns.
    void cleanup() {
        gui::SetPrinterChooser({});
        test::RecordedMessages::Remove();
    }

    // Refused rows expect an empty page vector. The rows also separate two kinds of refusal: a
    // whole number outside the document is a page it lacks, while a sign, a fraction or a range is
    // not a page number at all.
    void pageList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<std::vector<int>>("pages");
        QTest::addColumn<QString>("refusal"); // part of the message; empty: accepted
        QTest::newRow("empty: every page") << "" << 4 << std::vector<int>{1, 2, 3, 4} << "";
        QTest::newRow("order as typed") << "3,1" << 5 << std::vector<int>{3, 1} << "";
        QTest::newRow("repetition prints twice") << "2,2" << 5 << std::vector<int>{2, 2} << "";
        QTest::newRow("spaces and full-width comma")
            << " 1 , 3，4 " << 5 << std::vector<int>{1, 3, 4} << "";
        // A leading zero is accepted and read as decimal, so "05" is page 5.
        QTest::newRow("last page") << "05" << 5 << std::vector<int>{5} << "";
        QTest::newRow("beyond the document") << "1,9" << 5 << std::vector<int>{} << "文档没有第9页";
        QTest::newRow("page zero") << "0" << 5 << std::vector<int>{} << "文档没有第0页";
        // The value exceeds a 32-bit int, yet it must be refused as a page the document lacks,
        // with the digits as typed and not a wrapped number.
        QTest::newRow("huge number")
            << "99999999999" << 5 << std::vector<int>{} << "文档没有第99999999999页";
        QTest::newRow("negative") << "-1" << 5 << std::vector<int>{} << "“-1”不是有效的页码";
        QTest::newRow("fraction") << "1.5" << 5 << std::vector<int>{} << "“1.5”不是有效的页码";
        QTest::newRow("range is no number")
            << "1-3" << 5 << std::vector<int>{} << "“1-3”不是有效的页码";
        QTest::newRow("empty entry") << "1,,3" << 5 << std::vector<int>{} << "不能为空";
        QTest::newRow("trailing comma") << "1,3," << 5 << std::vector<int>{} << "不能为空";
        // An empty list normally means every page, so a document of 0 pages would yield an empty
        // job; it has to be refused instead.
        QTest::newRow("no pages at all") << "" << 0 << std::vector<int>{} << "没有可打印的页";
    }
    void pageList() {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(std::vector<int>, pages);
        QFETCH(QString, refusal);
        // The 42 is a marker: the parser must replace what the vector held, both when it accepts
        // the list and when it refuses it. Appending would leave 42 in front.
        std::vector<int> parsed{42};
        const core::Result result = gui::ParsePrintPages(text, count, &parsed);
        QCOMPARE(result.ok(), refusal.isEmpty());
        QCOMPARE(parsed, pages);
        if (!refusal.isEmpty())
            QVERIFY2(result.message().contains(refusal), qPrintable(result.message()));
    }

    // Sheet and area are in twips. The image is scaled to fit the sheet with its proportions kept,
    // then 200 is taken off each dimension and the area starts at 100, 100.
    void placement_data() {
        QTest::addColumn<QSizeF>("sheet");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRectF>("area");
        // Taller in proportion than the sheet: H - 200 high, H w / h - 200 wide.
        QTest::newRow("taller than the sheet")
            << QSizeF(12000, 16000) << QSize(1000, 4000) << QRectF(100, 100, 3800, 15800);
        // The width limits: 12000 - 200 = 11800 wide, and 12000 * 1000 / 4000 - 200 = 2800 high.
        QTest::newRow("wider than the sheet")
            << QSizeF(12000, 16000) << QSize(4000, 1000) << QRectF(100, 100, 11800, 2800);
        QTest::newRow("proportions of the sheet")
            << QSizeF(12000, 16000) << QSize(300, 400) << QRectF(100, 100, 11800, 15800);
        QTest::newRow("square on a portrait sheet")
            << QSizeF(12000, 16000) << QSize(500, 500) << QRectF(100, 100, 11800, 11800);
        QTest::newRow("square on a landscape sheet")
            << QSizeF(16000, 12000) << QSize(500, 500) << QRectF(100, 100, 11800, 11800);
        // A page without width or height has no proportions to scale by, so the expected area is
        // empty.
        QTest::newRow("empty page") << QSizeF(12000, 16000) << QSize(0, 500) << QRectF();
        // 150 - 200 would be negative; the rule calls for an empty area, not a rectangle with
        // negative size.
        QTest::newRow("sheet smaller than the margins")
            << QSizeF(150, 150) << QSize(500, 500) << QRectF();
    }
    void placement() {
        QFETCH(QSizeF, sheet);
        QFETCH(QSize, image);
        QFETCH(QRectF, area);
        QCOMPARE(gui::PrintArea(sheet, image), area);
    }

    void printsEachListedPageOnItsOwnSheet_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("all pages") << "" << QList<int>{1, 2, 3};
        QTest::newRow("typed order and repetition") << "3,1,3" << QList<int>{3, 1, 3};
    }
    void printsEachListedPageOnItsOwnSheet() {
        QFETCH(QString, list);
        QFETCH(QList<int>, pages);
        WriteShapesDocument(Doc());
        QPrinter printer(QPrinter::HighResolution);
        UsePdfFile(printer, Pdf());
        // Collects the reported fractions; the last one must be 1, so that a finished job also
        // shows as finished. Success is checked first, before back() is called on the vector.
        std::vector<double> reported;
        core::Progress progress;
        progress.report = [&reported](double fraction, const QString&) {
            reported.push_back(fraction);
        };
        const core::Result result = gui::PrintImages(printer, Doc(), list, progress);
        QVERIFY2(result.ok(), qPrintable(result.text()));
        QCOMPARE(reported.back(), 1.0);
        CheckSheets(Pdf(), pages);
    }

    void aWrongListPrintsNoSheet() {
        WriteShapesDocument(Doc());
        QPrinter printer(QPrinter::HighResolution);
        UsePdfFile(printer, Pdf());
        // Pages 1 and 2 exist, only 9 does not. Since no PDF may appear, the whole list has to be
        // checked before the printer is started, not page by page while printing.
        const core::Result result = gui::PrintImages(printer, Doc(), "1,2,9");
        QVERIFY(!result.ok());
        QVERIFY(result.message().contains("文档没有第9页"));
        QVERIFY(!QFile::exists(Pdf()));
        QVERIFY(LogText().contains("mdlImageProcess-PrintImages:page 9 is not in a document of 3"));
    }

    void aPrinterErrorEndsTheJobAndSaysSo() {
        WriteShapesDocument(Doc());
        gui::ImageView view;
        view.LoadImage(Doc(), 1);
        QVERIFY(test::Settle(view));
        // Returning true accepts the printer, but its output path lies in a folder that does not
        // exist, so the job fails at its start, after the dialogs are done.
        gui::SetPrinterChooser([this](QPrinter& printer, QWidget*) {
            UsePdfFile(printer, dir_->filePath("no such folder/out.pdf"));
            return true;
        });
        test::OnModal(test::IsA<gui::FrmPrintSetting>, [](QWidget* w) {
            auto* dialog = static_cast<gui::FrmPrintSetting*>(w);
            dialog->optPrintType[2]->setChecked(true);
            QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        });
        // Both hooks are installed beforehand because the command opens its dialog from within
        // this call. The job then runs in the background, so messages and log are read only after
        // the wait.
        view.PrintImage();
        QVERIFY(test::WaitForBackgroundWork());
        QCOMPARE(messages_.texts, QStringList{"打印机无法开始打印，打印已取消。"});
        QCOMPARE(messages_.captions, QStringList{core::AppTitle});
        QVERIFY(
            LogText().contains("mdlImageProcess-PrintImages:the print job could not be started"));
    }

    void cancelStopsBeforeTheNextPage() {
        WriteShapesDocument(Doc());
        QPrinter printer(QPrinter::HighResolution);
        UsePdfFile(printer, Pdf());
        std::atomic<bool> cancel = false;
        core::Progress progress;
        progress.cancel = &cancel;
        // The operator presses 取消 while the first sheet is under way.
        progress.report = [&cancel](double, const QString&) { cancel = true; };
        const core::Result result = gui::PrintImages(printer, Doc(), "2,3", progress);
        // The flag is set by the first report, so the sheet for page 2 is still completed and page
        // 3 is not begun. A cancelled job is recognised by its detail, and its empty message means
        // there is nothing to tell the operator. The PDF must still be a valid file with one
        // sheet.
        QCOMPARE(result.detail(), core::kCancelledDetail);
        QVERIFY(result.message().isEmpty());
        CheckSheets(Pdf(), {2});
    }

    // In rows with a refusal the type and pages columns are mere fillers, because the test returns
    // before comparing them.
    void settingDialog_data() {
        QTest::addColumn<int>("option"); // -1: none chosen
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("pages");
        QTest::addColumn<QString>("refusal"); // the message; the dialog stays
        QTest::newRow("nothing chosen: current page") << -1 << "" << false << 0 << ""
                                                      << "";
        // The typed list must be ignored unless option 1 is chosen; the "all pages" row checks the
        // same with "7".
        QTest::newRow("current page") << 0 << "1,2" << false << 0 << ""
                                      << "";
        QTest::newRow("listed pages, trimmed") << 1 << " 3,1 " << false << 1 << "3,1"
                                               << "";
        QTest::newRow("all pages") << 2 << "7" << false << 2 << ""
                                   << "";
        // Cancelling leaves type -1 and no pages, even though a valid list was typed.
        QTest::newRow("cancel") << 1 << "3" << true << -1 << ""
                                << "";
        QTest::newRow("empty list")
            << 1 << "  " << false << 0 << ""
            << "打印方式选择为<指定页码>时，请输入要打印的相关页码(页码间用逗号分割)!";
        QTest::newRow("page the document lacks") << 1 << "2,13" << false << 0 << ""
                                                 << "文档没有第13页(总页数:12)!";
        QTest::newRow("no number") << 1 << "2,a" << false << 0 << ""
                                   << "“a”不是有效的页码，页码应为整数!";
    }
    void settingDialog() {
        QFETCH(int, option);
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        QFETCH(int, type);
        QFETCH(QString, pages);
        QFETCH(QString, refusal);
        // No document is written in this test: the page count comes from SetPageCount, and 12 is
        // what the title and the refusal texts must show.
        gui::FrmPrintSetting dialog(Doc(), 4);
        dialog.SetPageCount(12);
        QCOMPARE(dialog.windowTitle(), QString("打印设置"));
        QCOMPARE(dialog.Frame1->title(), QString("打印图像(总页数:12)"));
        QCOMPARE(dialog.optPrintType[1]->text(), QString("指定页码(页码间用逗号分割)"));
        for (QRadioButton* opt : dialog.optPrintType)
            QVERIFY(!opt->isChecked());
        // Shown without a modal loop, so the test can go on to fill in the fields and click
        // directly.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.txtPrintPages->setText(typed);
        if (option >= 0)
            dialog.optPrintType[size_t(option)]->setChecked(true);
        QTest::mouseClick(cancel ? dialog.cmdCancle : dialog.cmdOK, Qt::LeftButton);
        // A refusal must leave the dialog open for correction, with one message under the dialog's
        // own title.
        if (!refusal.isEmpty()) {
            QCOMPARE(messages_.texts, QStringList{refusal});
            QCOMPARE(messages_.captions, QStringList{"打印设置"});
            QVERIFY(dialog.isVisible());
            return;
        }
        QVERIFY(messages_.texts.isEmpty());
        QVERIFY(!dialog.isVisible());
        QCOMPARE(int(dialog.mPrintType), type);
        QCOMPARE(dialog.mPrintPages, pages);
    }

    // The viewer's command from the dialog to the paper: "当前页" is the
    // document's selected page even when another tile is active.
    void viewerPrintsTheChosenPages_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("current page") << 0 << "" << QList<int>{2};
        QTest::newRow("listed pages") << 1 << "3,1" << QList<int>{3, 1};
        QTest::newRow("all pages") << 2 << "" << QList<int>{1, 2, 3};
    }
    void viewerPrintsTheChosenPages() {
        QFETCH(int, option);
        QFETCH(QString, typed);
        QFETCH(QList<int>, pages);
        WriteShapesDocument(Doc());
        gui::ImageView view;
        view.resize(900, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.LoadImage(Doc(), 2);
        QVERIFY(test::Settle(view));
        // Clicking the second tile makes it the active one while the document's selection stays on
        // page 2. The two comparisons after the click pin down that starting point; without it the
        // "current page" row would prove nothing.
        view.SetViewMode(2);
        QTest::mouseClick(view.ImgView[1], Qt::LeftButton);
        QCOMPARE(view.ActiveTile(), 1);
        QCOMPARE(view.SelectedPageNum(), 2);

        // Filled inside the dialog handler but compared after the job, since a failed check in the
        // lambda would leave only the lambda. If the dialog never opens, the string stays empty
        // and the comparison fails.
        QString frame;
        gui::SetPrinterChooser([this](QPrinter& printer, QWidget*) {
            UsePdfFile(printer, Pdf());
            return true;
        });
        test::OnModal(test::IsA<gui::FrmPrintSetting>, [&](QWidget* w) {
            auto* dialog = static_cast<gui::FrmPrintSetting*>(w);
            frame = dialog->Frame1->title();
            dialog->optPrintType[size_t(option)]->setChecked(true);
            dialog->txtPrintPages->setText(typed);
            QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        });
        view.PrintImage();
        // The PDF is complete only once the background job has ended; reading it earlier could
        // find a partial file.
        QVERIFY(test::WaitForBackgroundWork());
        QCOMPARE(frame, QString("打印图像(总页数:3)"));
        QVERIFY2(messages_.texts.isEmpty(), qPrintable(messages_.texts.join('|')));
        CheckSheets(Pdf(), pages);
    }

    void previewShowsTheChosenSheets_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("sheets");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("current page") << 0 << "" << 1 << "";
        // Repeated pages count as separate sheets, so the list with 3 in it twice previews as 4.
        QTest::newRow("listed pages") << 1 << "3,1,3,2" << 4 << "";
        QTest::newRow("all pages") << 2 << "" << 3 << "";
        QTest::newRow("wrong list: no preview") << 1 << "4" << 0 << "文档没有第4页(总页数:3)!";
    }
    void previewShowsTheChosenSheets() {
        QFETCH(int, option);
        QFETCH(QString, typed);
        QFETCH(int, sheets);
        QFETCH(QString, refusal);
        WriteShapesDocument(Doc());
        gui::FrmPrintSetting dialog(Doc(), 2);
        dialog.SetPageCount(3);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.optPrintType[size_t(option)]->setChecked(true);
        dialog.txtPrintPages->setText(typed);
        // Stays 0 if no preview opens, which is the expected value for the refused list.
        int shown = 0;
        if (sheets > 0)
            test::OnModal(test::IsA<QPrintPreviewDialog>, [&shown](QWidget* w) {
                // Reads the page count while the preview is open, then rejects it so that its
                // modal loop ends and control comes back to the test.
                shown = w->findChild<QPrintPreviewWidget*>()->pageCount();
                static_cast<QDialog*>(w)->reject();
            });
        QTest::mouseClick(dialog.cmdPreview, Qt::LeftButton);
        QCOMPARE(shown, sheets);
        QCOMPARE(messages_.texts, refusal.isEmpty() ? QStringList() : QStringList{refusal});
        // The settings dialog must remain open after a closed preview as well as after a refusal,
        // so that the operator can still print or change the choice.
        QVERIFY(dialog.isVisible());
    }

    void cancelledDialogPrintsNothing() {
        WriteShapesDocument(Doc());
        gui::ImageView view;
        view.LoadImage(Doc(), 1);
        QVERIFY(test::Settle(view));
        bool chosen = false;
        // The assignment is also the return value: the hook notes that it was called and accepts
        // the printer.
        gui::SetPrinterChooser([&chosen](QPrinter&, QWidget*) { return chosen = true; });
        bool asked = false;
        test::OnModal(test::IsA<gui::FrmPrintSetting>, [&asked](QWidget* w) {
            asked = true;
            QTest::mouseClick(static_cast<gui::FrmPrintSetting*>(w)->cmdCancle, Qt::LeftButton);
        });
        view.PrintImage();
        // Proves that the settings dialog really appeared; otherwise the two negative checks after
        // it would pass without testing anything.
        QVERIFY(asked);
        QVERIFY(!chosen);
        QVERIFY(!gui::BackgroundTask::Running());
    }
};

// Supplies main with an application object, which widgets need. The moc output is included below
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(PrintTest)
#include "PrintTest.moc"
