#pragma once

#include "core/Result.h"
#include "imaging/Image.h"

#include <QString>

// Reading pages from image files and writing single images to files.
namespace ll::imaging {

// JPEG quality. The export's ratio choice names compression factors (none,
// 20, 40; a larger factor gives a smaller file). We map a factor to libjpeg
// quality as 100 - factor, with 15 as our own factor when none is set:
//   ratio 0 -> quality 85, ratio 1 -> quality 80, ratio 2 -> quality 60.
inline constexpr int kDefaultJpegFactor = 15;
inline constexpr int kDefaultJpegQuality = 100 - kDefaultJpegFactor;
int JpegQualityForRatio(int ratio);

enum class ImageFormat { Unknown, Tiff, Jpeg, Png, Bmp, Gif };

// What a file's header says about one page, without decoding its pixels.
struct ImageInfo {
    ImageFormat format = ImageFormat::Unknown;
    int pageCount = 0;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0; // bits per sample x samples per pixel (24 for RGB)
    int xDpi = 0;         // 0 when the file records none
    int yDpi = 0;
    int compression = 0; // TIFF compression tag value; 0 for other formats
};

// Format by the file's first bytes (not its name).
ImageFormat DetectImageFormat(const QString& file);

// Header facts of page `page` (1-based), or why the file or page cannot be
// read.
core::Expected<ImageInfo> GetImageInfo(const QString& file, int page);

// Page `page` (1-based) of a TIFF, JPEG, PNG, BMP or GIF file, or why it
// cannot be read (NotFound, UnknownFormat, Corrupt, OutOfRange, TooLarge).
// Pixels come back 1 bit (1 = black), 8-bit gray or 32-bit RGB; a file
// without a resolution gets 200 dpi. Pages larger than 250 megapixels are
// refused from the header, before anything is allocated.
core::Expected<Image> ReadPage(const QString& file, int page);
// The same for callers that only need the page: empty when it cannot be
// read, and the cause is logged.
Image LoadPage(const QString& file, int page);

// True when the text after the target's last "." is "jpg" in any letter case.
bool HasJpgExtension(const QString& target);

// Writes a page by the encoding rules for saves: with compress on, 1-bit pages
// become CCITT G4 TIFF and deeper pages JPEG-compressed TIFF (colour as
// YCbCr) or, for a ".jpg" target, a JFIF file; with compress off an
// uncompressed TIFF. With append, a TIFF page is added to the end of an
// existing TIFF (a JFIF target is simply written).
core::Result WriteImageFile(const QString& target, const Image& image, bool compress,
                            int jpegQuality, bool append);

// Single-image formats for the "save as" kinds that are not TIFF.
enum class OtherFileType { Jpeg, Bmp, Gif };
core::Result WriteOtherImageFile(const QString& target, const Image& image, OtherFileType type,
                                 int jpegQuality = kDefaultJpegQuality);

} // namespace ll::imaging
