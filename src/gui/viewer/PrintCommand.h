#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QPrinter;
class QWidget;

namespace ll::gui {

// The viewer's print command: asks which pages ("打印设置"), then which
// printer (the default one chosen), and prints in the background with
// progress and a cancel button, so the window stays alive through a long
// document. A printer error ends the job and is shown.
void PrintDocument(QWidget* owner, const QString& sFileName, std::int16_t iPageCount,
                   std::int16_t iSelectedPage);

// Chooses the printer in place of the print dialog (tests print to a PDF
// file); false cancels. An empty function restores the dialog.
using PrinterChooser = std::function<bool(QPrinter& printer, QWidget* parent)>;
void SetPrinterChooser(PrinterChooser chooser);

} // namespace ll::gui
