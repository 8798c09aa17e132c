#include "imaging/Image.h"

#include "imaging/PixOps.h"

#include <leptonica/allheaders.h>

namespace ll::imaging {

namespace pixops {

// Leptonica reports problems on stderr, some of them harmless slips of its own
// (its background map fill reads one past its column list whenever a whole
// column of tiles is dark, as a scanner's black frame makes it). We report
// failures through our own results and the daily log instead.
void QuietLeptonica() {
    static const bool once = [] {
        leptSetStderrHandler([](const char*) {});
        return true;
    }();
    (void)once;
}

} // namespace pixops

void PixDeleter::operator()(Pix* pix) const noexcept {
    if (pix)
        pixDestroy(&pix);
}

Image::Image(PixPtr pix) : pix_(std::move(pix)) {
    pixops::QuietLeptonica();
}

Image::Image(const Image& other)
    : pix_(other.pix_ ? pixCopy(nullptr, other.pix_.get()) : nullptr),
      sourceFile_(other.sourceFile_), sourcePage_(other.sourcePage_) {}

Image& Image::operator=(const Image& other) {
    if (this != &other)
        *this = Image(other);
    return *this;
}

int Image::Width() const {
    return pix_ ? pixGetWidth(pix_.get()) : 0;
}
int Image::Height() const {
    return pix_ ? pixGetHeight(pix_.get()) : 0;
}

int Image::BitsPerPixel() const {
    if (!pix_)
        return 0;
    int depth = pixGetDepth(pix_.get());
    return depth == 32 ? 24 : depth;
}

int Image::XResolution() const {
    return pix_ ? pixGetXRes(pix_.get()) : 0;
}
int Image::YResolution() const {
    return pix_ ? pixGetYRes(pix_.get()) : 0;
}

void Image::SetResolution(int x, int y) {
    if (pix_)
        pixSetResolution(pix_.get(), x, y);
}

void Image::Clear() {
    pix_.reset();
    sourceFile_.clear();
    sourcePage_ = 0;
}

void Image::ResetPixels(PixPtr pix) {
    if (pix && pix_ && pixGetXRes(pix.get()) == 0 && pixGetYRes(pix.get()) == 0)
        pixCopyResolution(pix.get(), pix_.get());
    pix_ = std::move(pix);
}

} // namespace ll::imaging
