/*
 * Cleans one scanned page in memory by the profile's switches and decides whether it is kept.
 * ScanImageProcessEx changes the page in place through a fixed chain: black border, deskew,
 * despeckle, rotation, crop and finally the blank test, each working on what the previous one
 * left. Its answer is false only for a page found blank. An error is logged through Failed and
 * ends the chain with the page kept, so trouble in a step does not cost the operator a sheet.
 */
#include "scanning/ScanPreprocess.h"

#include "core/AppGlobals.h"
#include "core/Log.h"
#include "imaging/BlankPage.h"
#include "imaging/Cleanup.h"
#include "imaging/Geometry.h"

namespace ll::scanning {

namespace {

// Returns true so that a caller can log and leave in one statement; the true means "keep the
// page", not success.
bool Failed(const QString& description) {
    core::WriteLog(QStringLiteral("mdlImageProcess-ScanImageProcessEx Err:") + description,
                   core::AppTitle);
    return true; // the page is kept
}

} // namespace

// Turns to the left are positive and turns to the right negative. A text that matches none of the
// four, the empty one included, gives 0 and so no rotation.
int RotationAngleForText(const QString& text) {
    if (text == QStringLiteral("向右旋转90度"))
        return -90;
    if (text == QStringLiteral("向左旋转90度"))
        return 90;
    if (text == QStringLiteral("向右旋转180度"))
        return -180;
    if (text == QStringLiteral("向左旋转180度"))
        return 180;
    return 0;
}

// Steps completed before an error keep their effect, while those after it are skipped: a failed
// crop leaves the page deskewed but not tested for blankness.
bool ScanImageProcessEx(imaging::Image& page, const ScanImageProcessSetting* profile) {
    if (!profile)
        return true;
    if (page.IsEmpty())
        return Failed(QStringLiteral("no page"));

    // The depth is read before each step, so a page keeps the branch of its own depth.
    if (profile->ImageProcess_AutoClearBlack) {
        const auto result = page.BitsPerPixel() == 1 ? imaging::RemoveBlackBorderBilevel(page)
                                                     : imaging::RemoveBlackBorder(page, 0.3, 1);
        if (!result)
            return Failed(result.Error);
    }
    if (profile->ImageProcess_AutoDeskew) {
        const auto result = page.BitsPerPixel() == 1
                                ? imaging::DeskewBilevel(page, 0.2, 50, 0xFFFFFF, false, 80)
                                : imaging::Deskew(page, 0);
        if (!result)
            return Failed(result.Error);
    }
    // Operators who tick despeckle expect it to act; on the straightened
    // page, before margins are measured.
    if (profile->ImageProcess_AutoDespeckle) {
        const auto result = imaging::Despeckle(page);
        if (!result)
            return Failed(result.Error);
    }
    if (const int angle = RotationAngleForText(profile->ImageProcess_AutoRotate); angle != 0) {
        if (!imaging::Rotate(page, angle))
            return Failed(QStringLiteral("rotation by %1 degrees failed").arg(angle));
    }
    if (profile->ImageProcess_AutoCrop_Used) {
        const int left = profile->ImageProcess_AutoCrop_Left;
        const int top = profile->ImageProcess_AutoCrop_Up;
        // Margins are measured on the page as already rotated, so left means the left of the
        // turned page. A width of 2000 with margins 20 and 30 leaves 1950.
        const int width = page.Width() - left - profile->ImageProcess_AutoCrop_Right;
        const int height = page.Height() - top - profile->ImageProcess_AutoCrop_Bottom;
        // Margins that meet or overlap would give an empty or negative area, so the page is kept
        // uncropped.
        if (width <= 0 || height <= 0)
            return Failed(QStringLiteral("margins %1,%2,%3,%4 leave nothing of a %5x%6 page")
                              .arg(left)
                              .arg(top)
                              .arg(profile->ImageProcess_AutoCrop_Right)
                              .arg(profile->ImageProcess_AutoCrop_Bottom)
                              .arg(page.Width())
                              .arg(page.Height()));
        if (!imaging::Crop(page, left, top, width, height))
            return Failed(QStringLiteral("crop failed"));
    }
    // Tested last, so borders, specks and margins already removed do not count as content.
    if (profile->ImageProcess_AutoRemoveBlankPage) {
        const imaging::BlankTestResult blank = imaging::TestBlankPage(page, 20, 10, 5, false);
        if (!blank.Ok)
            return Failed(blank.Error);
        if (blank.Blank)
            return false;
    }
    return true;
}

} // namespace ll::scanning
