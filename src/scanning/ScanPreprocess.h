#pragma once

#include "imaging/Image.h"
#include "scanning/ScanSettings.h"

namespace ll::scanning {

// Cleans up one freshly scanned page by the profile, in place: black
// borders, deskew, despeckle, rotation, fixed margins, then the blank test.
// False means the page is blank and is to be dropped. No profile keeps the
// page untouched. A step that fails is logged and the page is kept with the
// steps done so far.
bool ScanImageProcessEx(imaging::Image& page, const ScanImageProcessSetting* profile);

// The angle for a rotation text of a profile (positive turns left); 0 for
// "不旋转", empty and any other text.
int RotationAngleForText(const QString& text);

} // namespace ll::scanning
