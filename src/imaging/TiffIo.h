#pragma once

// Internal to the imaging layer: owned libtiff handles and the page codecs
// that sit directly on libtiff. Never include this from outside src/imaging.

#include "core/Result.h"
#include "imaging/Image.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <tiffio.h>
#include <vector>

namespace ll::imaging::detail {

// The same failure with `more` (a file name, a page) added to its cause.
inline core::Failure Amended(core::Failure failure, const QString& more) {
    failure.detail += more;
    return failure;
}

// Largest page we decode (width x height). An A0 sheet at 400 dpi fits; a
// header that claims more is refused before anything is allocated.
inline constexpr std::int64_t kMaxPagePixels = 250'000'000;
// Largest single block libtiff may allocate for us (a strip, a tile, a tag).
inline constexpr std::int64_t kMaxTiffAlloc = 1'100'000'000;

// Resolution given to pages whose file records none: the common document
// scanning resolution, so page sizes in a PDF come out plausible.
inline constexpr int kDefaultDpi = 200;

// Growable byte buffer that libtiff can read from and write to.
struct MemoryStream {
    std::vector<std::uint8_t> data;
    std::uint64_t pos = 0;
};

// One open TIFF with its own error sink: libtiff messages are collected for
// the log instead of going to stderr.
class TiffHandle {
public:
    TiffHandle() = default;
    // mode as for TIFFOpen ("r", "w", "a"; "w8" for BigTIFF).
    static TiffHandle Open(const QString& path, const char* mode);
    static TiffHandle OpenMemory(MemoryStream* stream, const char* mode);
    // Opens the file for reading with the directory at `offset` as its first:
    // libtiff then reads that page without walking the chain before it.
    static TiffHandle OpenAtDirectory(const QString& path, std::uint64_t offset, bool bigEndian,
                                      bool bigTiff);
    // The same on a file its caller holds open (`fd`, read with pread and
    // never closed here), so that pages of a document opened once are read
    // without opening it again. `name` only names it in messages.
    static TiffHandle OpenAtDirectory(int fd, const QString& name, std::uint64_t offset,
                                      bool bigEndian, bool bigTiff);

    TIFF* get() const { return state_ ? state_->tif : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    // The first error libtiff reported on this handle (empty when none).
    QString error() const;
    bool hadError() const { return state_ && !state_->error.empty(); }
    void clearError() {
        if (state_)
            state_->error.clear();
    }
    // Flushes and closes; false when libtiff reported an error at any time.
    bool Close();

private:
    struct State {
        std::shared_ptr<void> io; // client I/O state, outlives the TIFF
        TIFF* tif = nullptr;
        std::string error;
        ~State();
    };
    static int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap);
    static int OnWarning(TIFF*, void*, const char*, const char*, va_list);
    // The allocation cap and the handlers that report into `state`.
    static void SetOpenOptions(TIFFOpenOptions* opts, State* state);
    std::unique_ptr<State> state_;
};

// Basic facts of the current directory.
struct TiffPageFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitsPerSample = 1;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    std::uint16_t compression = COMPRESSION_NONE;
    int xDpi = kDefaultDpi;
    int yDpi = kDefaultDpi;
};
TiffPageFacts ReadPageFacts(TIFF* tif);

// Decodes the current directory. The result is 1 bit (1 = black), 8 bit gray
// or 32 bit RGB, with the file's resolution.
core::Result ReadTiffDirectory(TIFF* tif, PixPtr& out);

enum class TiffCodec { None, G4, Jpeg, Deflate };

// Writes the pixels as a new directory of `tif` (1 bit: None, or G4 for any
// other codec; deeper: None, Jpeg with colour as YCbCr, or Deflate without
// predictor). G4, JPEG and Deflate pages are one strip, our passthrough
// layout. jpegQuality 1..100.
core::Result WriteTiffDirectory(TIFF* tif, Pix* pix, TiffCodec codec, int jpegQuality);

// Writes G4 data (as EncodeG4 makes it) of a page of `width` x `height`
// pixels as a new one-strip directory, with the tags WriteTiffDirectory
// gives a bilevel page.
core::Result WriteG4Directory(TIFF* tif, const std::vector<std::uint8_t>& g4, std::uint32_t width,
                              std::uint32_t height, int xDpi, int yDpi);

// Reads a bilevel page laid out in strips from the top left as packed rows
// of (width + 7) / 8 bytes, first pixel in the most significant bit, 1 for
// black whatever the page's photometric. Any other page sets `bilevel` to
// false and reads nothing. `facts` are the page's.
core::Result ReadBilevelRows(TIFF* tif, TiffPageFacts& facts, std::vector<std::uint8_t>& rows,
                             bool& bilevel);

// Pixels prepared for writing: colormap removed, depth 1, 8 or 32.
PixPtr NormalizeForWrite(Pix* pix);

} // namespace ll::imaging::detail
