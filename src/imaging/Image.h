#pragma once

#include <QString>
#include <memory>

// Leptonica's pixel container. Only the imaging layer sees its definition;
// everyone else holds pages as Image values.
struct Pix;

namespace ll::imaging {

struct PixDeleter {
    void operator()(Pix* pix) const noexcept;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// One page: its pixels with size, depth and resolution, and the file and
// page it came from. A value: copying copies the pixels, moving hands them
// over. Operations on it report their failures in their results.
class Image {
public:
    Image() = default;
    explicit Image(PixPtr pix);
    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;
    ~Image() = default;

    bool IsEmpty() const { return !pix_; }
    int Width() const;
    int Height() const;
    // 1 for bilevel pages, 8 for gray, 24 for colour (Leptonica keeps colour
    // in 32-bit words); other depths as stored.
    int BitsPerPixel() const;
    int XResolution() const;
    int YResolution() const;
    void SetResolution(int x, int y);

    const QString& SourceFile() const { return sourceFile_; }
    int SourcePage() const { return sourcePage_; }
    void SetSource(const QString& file, int page) {
        sourceFile_ = file;
        sourcePage_ = page;
    }

    // Drops pixels and source (the holder's "release").
    void Clear();

    // Imaging layer only: the pixels, still owned by this image.
    Pix* pix() const { return pix_.get(); }
    // Replaces the pixels, keeping the source; the resolution of the old
    // pixels is carried over when the new ones have none.
    void ResetPixels(PixPtr pix);
    // Gives up the pixels.
    PixPtr ReleasePixels() { return std::move(pix_); }

private:
    PixPtr pix_;
    QString sourceFile_;
    int sourcePage_ = 0;
};

} // namespace ll::imaging
