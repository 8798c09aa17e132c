#pragma once

#include "core/Progress.h"
#include "core/Result.h"

#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <vector>

class QPrinter;

// Printing the pages of a document file, one page per sheet, scaled to the
// sheet with its proportions kept.
namespace ll::gui {

// Sheet positions are in twips (1/1440 inch).
inline constexpr double kTwipsPerInch = 1440.0;
inline constexpr double kPrintMargin = 100.0;

// The pages a typed list names, in the order typed: page numbers separated
// by "," (the full-width "，" of a Chinese keyboard too), repetitions kept;
// an empty list means every page. The whole list is checked before anything
// is printed: every piece must be a whole number naming a page the document
// has. On failure *pages is left empty and the result's message says which
// piece is wrong.
core::Result ParsePrintPages(const QString& sPages, int pageCount, std::vector<int>* pages);

// Where a w x h pixel page goes on a sheet whose printable area is
// sheet.width() x sheet.height() twips: at (100, 100), width
// min(W, H * w / h) - 200 and height min(H, W * h / w) - 200. An empty
// rectangle when the page or the sheet has no size.
QRectF PrintArea(QSizeF sheet, QSize image);

// Prints the listed pages of sFileName (the list as ParsePrintPages reads
// it) on `printer`, each page on its own sheet. Meant to run off the UI
// thread: the printer must not be touched elsewhere while it runs. Checks
// the list before the first sheet; stops at the first printer or page
// error, ending the job, and at a cancel between pages. Failures are logged
// ("mdlImageProcess-PrintImages:") and carry a message for the operator.
core::Result PrintImages(QPrinter& printer, const QString& sFileName, const QString& sPages,
                         const core::Progress& progress = {});

} // namespace ll::gui
