/*
 * Takes one page through loading, reduction to one bit, the blank test and the barcode read. Both
 * tests work on the same reduced image, so the reduction has to come first. The steps sit in a
 * loop that goes round once, so that a break leads to the common ending, where the failure text
 * decides between the filled record and a log entry with a failed one.
 */
#include "imaging/PageAnalysis.h"

#include "core/AppGlobals.h"
#include "core/Log.h"
#include "imaging/Barcode.h"
#include "imaging/BlankPage.h"
#include "imaging/Cleanup.h"
#include "imaging/ImageFile.h"

namespace ll::imaging {

PageInfo GetPageInfoFromFile(const QString& file, int page, bool analyseBlank, bool readBarcode) {
    PageInfo info;
    if (!analyseBlank && !readBarcode)
        return info;
    int stage = 1;
    QString failure;
    // Each step either succeeds or sets `failure`; the first failure ends
    // the analysis with a fresh record.
    do {
        core::Expected<Image> read = ReadPage(file, page);
        if (!read || read->IsEmpty()) {
            // An empty image may come without an error text; the fixed wording keeps `failure`
            // filled, since an empty one counts as success below.
            failure =
                read.text().isEmpty() ? QStringLiteral("page could not be loaded") : read.text();
            break;
        }
        Image image = std::move(read).value();
        stage = 2;
        if (image.BitsPerPixel() != 1) {
            CleanupResult reduced = ReduceTo1Bit(image, 1, 1, 0);
            if (!reduced) {
                failure = reduced.Error;
                break;
            }
        }
        if (analyseBlank) {
            BlankTestResult blank = TestBlankPage(image, 50, 10, 5, false);
            if (!blank.Ok) {
                failure = blank.Error;
                break;
            }
            info.IsBlankPage = blank.Blank;
            info.RemarkValue = blank.Blank ? kBlankPageRemark : QString();
            stage = 3;
        }
        // A page found blank is still searched for a barcode.
        if (readBarcode) {
            stage = 32;
            info.BarcodeValue = ReadPageBarcode(image);
        }
        stage = 4;
    } while (false);
    if (failure.isEmpty())
        return info;
    core::WriteLog(QStringLiteral("mdlImageProcess-GetPageInfoFromFile-") + failure +
                       QStringLiteral(" Err=") + QString::number(stage),
                   core::AppTitle);
    PageInfo failed;
    failed.Failed = true;
    return failed;
}

} // namespace ll::imaging
