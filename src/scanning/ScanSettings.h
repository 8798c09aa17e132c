#pragma once

#include <QString>
#include <cstdint>

namespace ll::scanning {

// The scanner options of ScannerConfig.xml (Setting/Scanners/Scanner).
struct ScannerSetting {
    std::int16_t Scanner_ShowScanner = 0;
    std::int16_t Scanner_Pixel = 0;
    std::int16_t Scanner_Resolution = 0;
    std::int16_t Scanner_Duplex = 0;
    std::int16_t Scanner_AutoFeed = 0;
    std::int16_t Scanner_PageSize = 0;
    float Scanner_LMargin = 0;
    float Scanner_TMargin = 0;
    float Scanner_WMargin = 0;
    float Scanner_HMargin = 0;
};

// One scan profile: an element of the file's root other than Scanners.
struct ScanImageProcessSetting {
    QString ScannerName; // the profile's element name
    QString ImageProcess_AutoRotate;
    bool ImageProcess_AutoDeskew = false;
    bool ImageProcess_AutoClearBlack = false;
    float ImageProcess_AutoClearBlack_BlackScale = 0;
    bool ImageProcess_AutoDespeckle = false;
    bool ImageProcess_AutoRemoveBlankPage = false;
    bool ImageProcess_AutoCrop_Used = false;
    std::int16_t ImageProcess_AutoCrop_Left = 0;
    std::int16_t ImageProcess_AutoCrop_Up = 0;
    std::int16_t ImageProcess_AutoCrop_Right = 0;
    std::int16_t ImageProcess_AutoCrop_Bottom = 0;
    bool ImageProcess_AutoMergePage_Used = false;
    std::int16_t ImageProcess_AutoMergePage_Type = 0; // 0 back below front, 1 beside
    bool ImageProcess_AutoSplitPage_Used = false;
    std::int16_t ImageProcess_AutoSplitPage_Num = 0;
    std::int16_t ImageProcess_AutoSplitPage_Direction = 0; // 0 top to bottom, 1 side by side
    bool ImageProcess_AutoSplitDoc_Used = false;
    std::int16_t ImageProcess_AutoSplitDoc_SplitType = 0; // 0 blank, 1 page count, 2 barcode
    std::int16_t ImageProcess_AutoSplitDoc_PageNums = 0;
    bool ImageProcess_AutoSplitDoc_BarcodeRename = false;
    bool ImageProcess_AutoSplitDoc_RemoveBarcodePage = false;
};

} // namespace ll::scanning
