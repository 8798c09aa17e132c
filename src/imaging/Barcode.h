#pragma once

#include "imaging/Image.h"

#include <QRect>
#include <QString>
#include <vector>

namespace ll::imaging {

struct BarcodeResult {
    QString Text;   // the decoded content, as read
    QString Format; // symbology name, e.g. "Code128", "QRCode", "DataMatrix"
    QRect Box;      // bounding box of the symbol on the page, in pixels
};

// Every barcode on the page, 1-D and 2-D, of any symbology the reader knows
// (Aztec, Codabar, Code 39/93/128, DataBar, DataMatrix, EAN-8/13, ITF,
// MaxiCode, PDF417, QR and Micro QR, UPC-A/E). Symbols may be turned by any
// angle. Ordered as read on the page: top to bottom, then left to right.
// Empty when there is no image or nothing was found.
std::vector<BarcodeResult> ReadBarcodes(const Image& page);

// The page's barcode as a document record keeps it. Only when the page holds
// an image: a page that is not bilevel is first made black-and-white in
// place (ReduceTo1Bit 1, 0, 0); then the first barcode found (see
// ReadBarcodes for the order) is taken, trimmed of blanks at both ends and
// with every "+" removed ("12+34+" gives "1234"). Empty when none is found;
// a failure returns what was found so far and is not logged.
QString ReadPageBarcode(Image& page);

} // namespace ll::imaging
