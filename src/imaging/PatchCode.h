#pragma once

#include "imaging/Barcode.h"
#include "imaging/Image.h"

#include <QRect>
#include <QString>
#include <vector>

namespace ll::imaging {

// The document separator codes printed on separator sheets: four parallel
// black bars, two wide and two narrow, whose order read from the sheet's
// edge inward names the code.
enum class PatchCode { None, Patch1, Patch2, Patch3, Patch4, Patch6, PatchT };

// "1", "2", "3", "4", "6" or "T"; empty for None.
QString PatchCodeName(PatchCode code);

struct PatchCodeResult {
    PatchCode Code = PatchCode::None;
    // Where it was read, in page pixels: the four bars, or the Code 39
    // symbol the code was read from instead.
    QRect Box;
    bool FromBarcode = false;
};

// The patch code on `page`, if any. The bars are found on bilevel, gray and
// colour pages turned by any quarter and skewed by a few degrees; widths are
// judged against each other, so a wrong resolution tag does not matter. Only
// a clean group of exactly four long bars (two wide, two narrow, narrow gaps)
// with paper on both sides across the bars counts (beyond the page edge, and
// a scanner's dark frame along it, count as paper); it is read from the page
// edge nearest to it, inward. Sheets carrying the code near several edges
// give the code read most often.
//
// Without bars, a Code 39 symbol reading PATCH1, PATCH2, PATCH3, PATCH4,
// PATCH6 or PATCHT gives the code: taken from `barcodes` when the caller
// already read the page's symbols, otherwise read here (ReadBarcodes).
PatchCodeResult ReadPatchCode(const Image& page,
                              const std::vector<BarcodeResult>* barcodes = nullptr);

} // namespace ll::imaging
