/*
 * Turns the operator's page choice into the text list that PrintImages reads, sets up a QPrinter
 * and starts the job in the background. Leaving either dialog without accepting ends the command
 * before a job exists. A chooser set through SetPrinterChooser sits in one static function object
 * that ChoosePrinter looks up on each call, so it must be set before PrintDocument runs.
 */
#include "gui/viewer/PrintCommand.h"

#include "core/Progress.h"
#include "core/Result.h"
#include "gui/BackgroundTask.h"
#include "gui/GuiHooks.h"
#include "gui/viewer/FrmPrintSetting.h"
#include "gui/viewer/PrintImages.h"

#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <memory>

namespace ll::gui {
namespace {

PrinterChooser& Chooser() {
    static PrinterChooser chooser;
    return chooser;
}

bool ChoosePrinter(QPrinter& printer, QWidget* parent) {
    if (const PrinterChooser& chooser = Chooser())
        return chooser(printer, parent);
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    dialog.setWindowTitle(QStringLiteral("打印"));
    // The pages were chosen already; the dialog only picks the printer.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

void SetPrinterChooser(PrinterChooser chooser) {
    Chooser() = std::move(chooser);
}

void PrintDocument(QWidget* owner, const QString& sFileName, std::int16_t iPageCount,
                   std::int16_t iSelectedPage) {
    QString pages;
    {
        FrmPrintSetting dialog(sFileName, iSelectedPage, owner);
        dialog.InitForm(iPageCount);
        switch (dialog.mPrintType) {
        case FrmPrintSetting::PrintType::SelectedPage:
            // A single page travels as text too: page 7 becomes the list "7" and passes the same
            // check in ParsePrintPages as a typed one.
            pages = QString::number(iSelectedPage);
            break;
        case FrmPrintSetting::PrintType::ListedPages:
        case FrmPrintSetting::PrintType::All:
            pages = dialog.mPrintPages;
            break;
        case FrmPrintSetting::PrintType::Cancelled:
            return;
        }
    }
    // The printer goes with the job's end on the UI thread; the worker only
    // borrows it.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(QFileInfo(sFileName).completeBaseName());
    if (!ChoosePrinter(*printer, owner))
        return;
    // The worker lambda gets the raw pointer because a shared one could make the worker the last
    // holder, and the printer would then be destroyed off the UI thread.
    QPrinter* device = printer.get();
    RunInBackground<core::Result>(
        owner, QStringLiteral("正在打印..."),
        [device, sFileName, pages](const core::Progress& progress) {
            return PrintImages(*device, sFileName, pages, progress);
        },
        [printer](const core::Result& result) {
            // PrintImages returns a cancel as a failure without a message, so it is told apart by
            // its detail.
            if (result.detail() != core::kCancelledDetail)
                ShowFailure(result, MessageIcon::Critical);
        },
        true);
}

} // namespace ll::gui
