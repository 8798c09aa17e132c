#pragma once

#include <QString>

namespace ll::imaging {

// Values of Image::ImagError() and of ImagingStatus::code. 0 is success.
enum ImagingErrorCode : int {
    kImagOk = 0,
    kImagFileNotFound = 1,   // no such file, or it cannot be opened
    kImagUnknownFormat = 2,  // not an image file we read (includes zero-byte files)
    kImagCorrupt = 3,        // truncated or damaged data
    kImagPageOutOfRange = 4, // page number below 1 or beyond the file's count
    kImagTooLarge = 5,       // header claims more pixels than we accept
    kImagWriteFailed = 6,    // the target could not be written or renamed
    kImagBadArgument = 7,    // empty image, empty rectangle, bad depth and the like
    kImagNotOurFormat = 8,   // e.g. appending to a PDF or TIFF we cannot extend
};

// Outcome of an imaging call: a code and a sentence for the log.
struct ImagingStatus {
    int code = kImagOk;
    QString description;

    bool ok() const { return code == kImagOk; }
    explicit operator bool() const { return ok(); }

    static ImagingStatus Ok() { return {}; }
    static ImagingStatus Fail(int c, const QString& text) { return {c, text}; }
};

} // namespace ll::imaging
