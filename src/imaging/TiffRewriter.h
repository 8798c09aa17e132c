#pragma once

// Internal to the imaging layer: TIFF pages copied at the byte level. A page
// is its directory entries plus its strips or tiles; copying rewrites the
// entries (with new data offsets) and moves the compressed data with
// copy_file_range, so untouched pages are never decoded or even read into
// our memory.

#include "core/Result.h"
#include "imaging/Image.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace ll::imaging::detail {

// A TIFF's bytes: an open file or a buffer.
class TiffBytes {
public:
    static std::unique_ptr<TiffBytes> OpenFile(const QString& path);
    static std::unique_ptr<TiffBytes> FromMemory(std::vector<std::uint8_t> data);
    ~TiffBytes();
    TiffBytes(const TiffBytes&) = delete;
    TiffBytes& operator=(const TiffBytes&) = delete;

    bool Read(std::uint64_t offset, void* out, std::size_t size) const;
    std::uint64_t size() const { return size_; }
    int fd() const { return fd_; }
    const std::uint8_t* memory() const { return memory_.empty() ? nullptr : memory_.data(); }

private:
    TiffBytes() = default;
    int fd_ = -1;
    std::vector<std::uint8_t> memory_;
    std::uint64_t size_ = 0;
};

// One directory entry, its value in little-endian order.
struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::vector<std::uint8_t> value;
};

// One page as found in a file.
struct TiffPageLayout {
    std::vector<TiffEntry> entries; // without data offsets and sizes
    bool tiled = false;
    std::vector<std::uint64_t> dataOffsets;
    std::vector<std::uint64_t> dataSizes;
    std::uint16_t compression = 1;
    std::uint16_t bitsPerSample = 1;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t photometric = 0xffff; // none recorded
    std::uint16_t predictor = 1;
    std::uint16_t fillOrder = 1;
    std::uint16_t orientation = 1;
    std::uint16_t planar = 1;
    std::uint32_t group4Options = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rowsPerStrip = 0xffffffff;
    // The page cannot be copied as it is (old-style JPEG keeps its data behind
    // offsets of its own; big-endian samples wider than a byte would change
    // meaning in our little-endian output).
    bool needsReencode = false;
    // The page is in our own layout: one strip, and G4 min-is-white
    // (bilevel), JPEG (gray or colour) or Deflate without predictor (8-bit
    // gray or RGB).
    bool passthroughReady = false;
};

// Whether the page is in our own passthrough layout (see above).
bool IsPassthroughReady(const TiffPageLayout& page);

// Whether a compressed export (TIFF or PDF) at `jpegQuality` takes the page's
// stored data as it is: G4 pages always, JPEG pages at the default quality
// only. Deflate pages are how lossless pages are kept, not what an export
// asks for: like any page of 2 or more bits they leave as JPEG.
bool ExportTakesStoredData(const TiffPageLayout& page, int jpegQuality);

// The directory chain of a TIFF.
class TiffLayout {
public:
    // Reads the header and walks the chain (loops and offsets outside the file
    // end the walk with an error).
    core::Result Open(const TiffBytes& bytes);
    int pageCount() const { return int(ifds_.size()); }
    bool bigEndian() const { return bigEndian_; }
    bool bigTiff() const { return bigTiff_; }
    std::uint64_t directoryOffset(int index) const { return ifds_[std::size_t(index)]; }
    core::Result ReadPage(const TiffBytes& bytes, int index, TiffPageLayout& page) const;

private:
    bool bigEndian_ = false;
    bool bigTiff_ = false;
    std::vector<std::uint64_t> ifds_;
};

// Opens the file and its directory chain. The chain of the file read last is
// kept (keyed by inode, size and change times), so calls for page after page
// of one document walk it once. `status` is the walk's result; pages before
// a damaged part of the chain are still listed.
std::unique_ptr<TiffBytes> OpenTiffLayout(const QString& path, TiffLayout& layout,
                                          core::Result& status);

// Pages in the file, counted from the directory chain; -1 when the file is
// not a TIFF or its chain is damaged before the first page.
int CountTiffDirectories(const QString& path);

// Page `page` (1-based) of an opened TIFF, decoded (see ReadPage); `chain`
// is the walk's result, told for a page beyond a damaged part. The file is
// read through `bytes` and not opened again.
core::Expected<Image> ReadTiffPageAt(const QString& file, const TiffBytes& bytes,
                                     const TiffLayout& layout, const core::Result& chain, int page);

// Writes a little-endian classic TIFF page by page.
class TiffRewriter {
public:
    TiffRewriter() = default;
    ~TiffRewriter();
    TiffRewriter(const TiffRewriter&) = delete;
    TiffRewriter& operator=(const TiffRewriter&) = delete;

    core::Result Open(const QString& path);
    // Opens an existing little-endian classic TIFF (its bytes and chain as
    // read) to add pages behind its end. Each page's data and directory are
    // written before the one pointer that links it in, so the old pages stay
    // a complete document until then.
    core::Result OpenForAppend(const QString& path, const TiffBytes& bytes,
                               const TiffLayout& layout);
    core::Result AddPage(const TiffBytes& source, const TiffPageLayout& page);
    // Flushes and closes; the file is complete only when this succeeds.
    core::Result Finish();
    // After a failed append: the old last page ends the chain again and the
    // added bytes are cut off.
    void UndoAppend();

private:
    bool WriteAt(const void* data, std::size_t size, std::uint64_t at);
    bool CopyRange(const TiffBytes& source, std::uint64_t from, std::uint64_t size);
    // `what` and what the system said about the last failed call.
    core::Result WriteFailed(const QString& what) const;

    int fd_ = -1;
    std::uint64_t pos_ = 0;
    std::uint64_t nextPointerAt_ = 4; // where the next directory's offset goes
    int pages_ = 0;
    int error_ = 0; // errno of the last failed write
    // Set by OpenForAppend: the file, its old length and its old last link.
    QString appendPath_;
    std::uint64_t appendFrom_ = 0;
    std::uint64_t oldLastLinkAt_ = 0;
};

} // namespace ll::imaging::detail

#include "imaging/TiffIo.h"

namespace ll::imaging::detail {

// One page encoded in memory, ready for TiffRewriter::AddPage.
struct EncodedPage {
    std::unique_ptr<TiffBytes> bytes;
    TiffPageLayout page;
};

// Encodes the pixels as WriteTiffDirectory does.
core::Result EncodePage(Pix* pix, TiffCodec codec, int jpegQuality, EncodedPage& encoded);

// A page of G4 data (see WriteG4Directory), ready to add.
core::Result EncodeG4Page(const std::vector<std::uint8_t>& g4, std::uint32_t width,
                          std::uint32_t height, int xDpi, int yDpi, EncodedPage& encoded);

// Encodes the pixels (as WriteTiffDirectory does) and adds them as a page.
core::Result AddEncodedPage(TiffRewriter& out, Pix* pix, TiffCodec codec, int jpegQuality);

} // namespace ll::imaging::detail
