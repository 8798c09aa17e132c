/*
 * Moves page images between TIFF data and Leptonica images by way of libtiff. A handle opens a
 * file by path, a chosen directory through a view with a patched header, or a memory stream, and
 * its heap-held state keeps the first error libtiff reports. The read and write functions take the
 * raw TIFF pointer and work on its current directory, so the caller selects the directory
 * beforehand. Reading gathers the tags, refuses empty or oversized pages, then picks the G4
 * decoder, a strip decode or libtiff's RGBA reader. Writing brings the image to 1, 8 or 32 bits,
 * sets the tags, stores the pixel data and then writes the directory, in that order.
 */
#include "imaging/TiffIo.h"

#include "imaging/FaxG4.h"
#include "imaging/PixelKernels.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ll::imaging::detail {

// ---------------------------------------------------------------- handles

TiffHandle::State::~State() {
    // Close() sets tif to null, so a handle closed by hand is not closed again here. This body
    // runs before the members are destroyed, so a view held in io is still alive while TIFFClose
    // uses it.
    if (tif)
        TIFFClose(tif);
}

// Keeps the first message and drops later ones until the state is replaced, since follow-up errors
// would hide the cause. Text beyond 511 characters is cut off by vsnprintf.
int TiffHandle::OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* state = static_cast<State*>(user);
    if (state && state->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        state->error = (module && *module) ? std::string(module) + ": " + text : text;
    }
    // A return of 1 tells libtiff that the message is dealt with, so its global handler is not
    // called as well.
    return 1;
}

// Warnings (unknown tags, odd but readable values) are not worth a log line.
int TiffHandle::OnWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

namespace {

// The options come from libtiff's own allocator and must go back through its free function. They
// may be released as soon as the open call returns, because libtiff copies what it needs.
struct OptionsDeleter {
    void operator()(TIFFOpenOptions* o) const noexcept { TIFFOpenOptionsFree(o); }
};
using OptionsPtr = std::unique_ptr<TIFFOpenOptions, OptionsDeleter>;

// Short reads at the end are normal: with 10 bytes of data and pos at 8, a request for 4 copies 2
// and returns 2.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t size) {
    auto* s = static_cast<MemoryStream*>(h);
    // A seek may have left pos beyond the data; without this test the subtraction below would wrap
    // to a huge count.
    if (s->pos >= s->data.size() || size <= 0)
        return 0;
    auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), s->data.size() - s->pos);
    std::memcpy(buf, s->data.data() + s->pos, n);
    s->pos += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t size) {
    auto* s = static_cast<MemoryStream*>(h);
    if (size <= 0)
        return 0;
    // Grows the buffer just far enough for this write. Writes inside the existing data overwrite
    // it and leave the size alone, which libtiff needs when it goes back to patch directory
    // offsets.
    if (s->pos + size > s->data.size())
        s->data.resize(s->pos + size);
    std::memcpy(s->data.data() + s->pos, buf, static_cast<size_t>(size));
    s->pos += size;
    return size;
}

// Moves pos without touching the data, so a position past the end is accepted. A whence other than
// SEEK_CUR or SEEK_END counts from the start.
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<MemoryStream*>(h);
    std::int64_t base = whence == SEEK_CUR   ? static_cast<std::int64_t>(s->pos)
                        : whence == SEEK_END ? static_cast<std::int64_t>(s->data.size())
                                             : 0;
    // toff_t is unsigned; the signed cast turns a wrapped negative offset back into a step
    // backwards. A target before the start is refused and pos stays as it was.
    std::int64_t target = base + static_cast<std::int64_t>(off);
    if (target < 0)
        return static_cast<toff_t>(-1);
    s->pos = static_cast<std::uint64_t>(target);
    return s->pos;
}

// Shared by memory streams and directory views. Neither is released here: the stream belongs to
// the caller, and the view closes its descriptor in its destructor if it owns it.
int MemClose(thandle_t) {
    return 0;
}
toff_t MemSize(thandle_t h) {
    return static_cast<MemoryStream*>(h)->data.size();
}
// Returning 0 reports that mapping is not available, which makes libtiff fall back to the read
// callback.
int MemMap(thandle_t, void**, toff_t*) {
    return 0;
}
void MemUnmap(thandle_t, void*, toff_t) {}

// A file whose header names another directory as the first one.
struct DirectoryView {
    int fd = -1;
    // When false the descriptor is borrowed, and whoever passed it in must keep it open for as
    // long as the view is read.
    bool ownsFd = true;
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
    // Copy of the file's first bytes with the directory offset replaced. Reads below headerLen are
    // served from here, the rest from the file, which itself stays unchanged.
    std::uint8_t header[16] = {};
    // 8 bytes for a classic TIFF header, 16 for BigTIFF.
    std::uint64_t headerLen = 8;
    ~DirectoryView() {
        if (fd >= 0 && ownsFd)
            ::close(fd);
    }
};

// Joins the patched header and the file into one stream. In a classic file, a read of 12 bytes at
// position 4 takes 4 bytes from header and then 8 from file offset 8.
tmsize_t ViewRead(thandle_t h, void* buf, tmsize_t size) {
    auto* v = static_cast<DirectoryView*>(h);
    if (size <= 0 || v->pos >= v->size)
        return 0;
    const std::uint64_t want = std::min<std::uint64_t>(std::uint64_t(size), v->size - v->pos);
    auto* out = static_cast<std::uint8_t*>(buf);
    std::uint64_t done = 0;
    while (done < want) {
        const std::uint64_t at = v->pos + done;
        if (at < v->headerLen) {
            const std::uint64_t n = std::min(want - done, v->headerLen - at);
            std::memcpy(out + done, v->header + at, n);
            done += n;
            continue;
        }
        // pread takes an explicit offset, so the descriptor's own file position is neither used
        // nor moved, and views on a shared descriptor do not disturb each other. An interrupted
        // call is repeated.
        ssize_t got = ::pread(v->fd, out + done, want - done, off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        // On an error or an early end of file the bytes gathered so far are returned, and libtiff
        // sees a short read.
        if (got <= 0)
            break;
        done += std::uint64_t(got);
    }
    v->pos += done;
    return tmsize_t(done);
}

// The view is read-only, so a write is reported as failed.
tmsize_t ViewWrite(thandle_t, void*, tmsize_t) {
    return -1;
}

// Same rules as MemSeek: signed offsets, positions past the end allowed, and a negative target
// refused with pos unchanged.
toff_t ViewSeek(thandle_t h, toff_t off, int whence) {
    auto* v = static_cast<DirectoryView*>(h);
    std::int64_t base = whence == SEEK_CUR   ? std::int64_t(v->pos)
                        : whence == SEEK_END ? std::int64_t(v->size)
                                             : 0;
    std::int64_t target = base + std::int64_t(off);
    if (target < 0)
        return toff_t(-1);
    v->pos = std::uint64_t(target);
    return v->pos;
}

toff_t ViewSize(thandle_t h) {
    return static_cast<DirectoryView*>(h)->size;
}

} // namespace

// Both handlers receive the raw state pointer, so the state must live as long as the TIFF. It sits
// on the heap behind a unique_ptr, which keeps its address fixed when the handle is moved.
void TiffHandle::SetOpenOptions(TIFFOpenOptions* opts, State* state) {
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxTiffAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, &OnError, state);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, &OnWarning, state);
}

TiffHandle TiffHandle::OpenAtDirectory(const QString& path, std::uint64_t offset, bool bigEndian,
                                       bool bigTiff) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // The handle still gets a state, so error() and Close() can be called on it; no message is
        // recorded, as libtiff was never involved.
        TiffHandle handle;
        handle.state_ = std::make_unique<State>();
        return handle;
    }
    TiffHandle handle = OpenAtDirectory(fd, path, offset, bigEndian, bigTiff);
    // A view in io means the descriptor is in use, or was when libtiff rejected the file, so
    // ownership passes to the view and the descriptor closes with it. Without a view the other
    // overload stopped early, and the descriptor has to be closed here.
    if (auto* view = static_cast<DirectoryView*>(handle.state_->io.get()))
        view->ownsFd = true;
    else
        ::close(fd);
    return handle;
}

// Opens a file as if the directory at offset were its first one. The descriptor is only borrowed
// and must outlast the handle; name serves libtiff for its messages. bigEndian and bigTiff must
// match the file, because the rest of its header is kept as it is.
TiffHandle TiffHandle::OpenAtDirectory(int fd, const QString& name, std::uint64_t offset,
                                       bool bigEndian, bool bigTiff) {
    TiffHandle handle;
    handle.state_ = std::make_unique<State>();
    auto view = std::make_shared<DirectoryView>();
    view->fd = fd;
    view->ownsFd = false;
    struct stat st {};
    if (view->fd < 0 || ::fstat(view->fd, &st) != 0)
        return handle;
    view->size = std::uint64_t(st.st_size);
    view->headerLen = bigTiff ? 16 : 8;
    // A file too short to hold its header is turned away before libtiff is called.
    if (view->size < view->headerLen ||
        ::pread(view->fd, view->header, view->headerLen, 0) != ssize_t(view->headerLen))
        return handle;
    // Writes the offset in the file's byte order: 4 bytes at position 4, or 8 bytes at position 8
    // for BigTIFF. For offset 0x1234 in a classic file, little-endian puts 0x34 at byte 4 and 0x12
    // at byte 5; big-endian puts 0x34 at byte 7 and 0x12 at byte 6.
    const int width = bigTiff ? 8 : 4, at = bigTiff ? 8 : 4;
    for (int i = 0; i < width; ++i)
        view->header[at + (bigEndian ? width - 1 - i : i)] = std::uint8_t(offset >> (8 * i));
    // libtiff gets a bare pointer to the view, so the state has to share ownership to keep it
    // alive after this function returns.
    handle.state_->io = view;
    OptionsPtr opts(TIFFOpenOptionsAlloc());
    SetOpenOptions(opts.get(), handle.state_.get());
    handle.state_->tif =
        TIFFClientOpenExt(QFile::encodeName(name).constData(), "rm", view.get(), ViewRead,
                          ViewWrite, ViewSeek, MemClose, ViewSize, MemMap, MemUnmap, opts.get());
    return handle;
}

TiffHandle TiffHandle::Open(const QString& path, const char* mode) {
    TiffHandle handle;
    handle.state_ = std::make_unique<State>();
    OptionsPtr opts(TIFFOpenOptionsAlloc());
    SetOpenOptions(opts.get(), handle.state_.get());
    handle.state_->tif = TIFFOpenExt(QFile::encodeName(path).constData(), mode, opts.get());
    return handle;
}

// The stream is not owned. It must outlive the handle, since closing a TIFF opened for writing can
// still write to it.
TiffHandle TiffHandle::OpenMemory(MemoryStream* stream, const char* mode) {
    TiffHandle handle;
    handle.state_ = std::make_unique<State>();
    OptionsPtr opts(TIFFOpenOptionsAlloc());
    SetOpenOptions(opts.get(), handle.state_.get());
    handle.state_->tif = TIFFClientOpenExt("memory", mode, stream, MemRead, MemWrite, MemSeek,
                                           MemClose, MemSize, MemMap, MemUnmap, opts.get());
    return handle;
}

QString TiffHandle::error() const {
    return state_ ? QString::fromLocal8Bit(state_->error.c_str()) : QString();
}

// Returns true when the data was flushed and no error has been recorded on this handle since it
// was opened, reads and writes included. A handle with nothing open, or one already closed, gives
// false.
bool TiffHandle::Close() {
    if (!state_ || !state_->tif)
        return false;
    // TIFFClose returns nothing, so flushing first is the way to learn whether the last writes
    // succeeded.
    bool ok = TIFFFlush(state_->tif) != 0;
    TIFFClose(state_->tif);
    state_->tif = nullptr;
    return ok && state_->error.empty();
}

// ---------------------------------------------------------------- reading

TiffPageFacts ReadPageFacts(TIFF* tif) {
    TiffPageFacts f;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
    // The Defaulted calls fill in the value the TIFF standard gives for a missing tag. Width and
    // height have no such default and keep what TiffPageFacts starts with.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &f.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &f.compression);
    // Without a photometric tag the layout decides: 1 bit is taken as min-is-white, three or more
    // samples as RGB, the rest as min-is-black.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric))
        f.photometric = f.bitsPerSample == 1     ? PHOTOMETRIC_MINISWHITE
                        : f.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB
                                                 : PHOTOMETRIC_MINISBLACK;
    float xres = 0, yres = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    auto toDpi = [unit](float r) {
        // Written as a negated comparison so that NaN also ends up at the default, as zero and
        // negative values do.
        if (!(r > 0) || unit == RESUNIT_NONE)
            return kDefaultDpi;
        // For example 118.11 pixels per centimetre times 2.54 gives 299.9994, which rounds to 300
        // dpi. Results outside 1 to 100000 are replaced by the default.
        double dpi = unit == RESUNIT_CENTIMETER ? r * 2.54 : r;
        return dpi >= 1 && dpi <= 100000 ? static_cast<int>(std::lround(dpi)) : kDefaultDpi;
    };
    f.xDpi = toDpi(xres);
    // A missing vertical resolution is taken from the horizontal one.
    f.yDpi = toDpi(yres > 0 ? yres : xres);
    return f;
}

namespace {

// A page we can hold in memory: not empty, not beyond the pixel cap.
core::Result CheckPageSize(const TiffPageFacts& f) {
    if (f.width == 0 || f.height == 0)
        return core::Fail(core::FailKind::Corrupt, "page has no size");
    // One factor is widened first, as 70000 x 70000 would already wrap in 32 bits.
    if (std::int64_t(f.width) * f.height > kMaxPagePixels)
        return core::Fail(
            core::FailKind::TooLarge,
            QString("page of %1 x %2 pixels is too large").arg(f.width).arg(f.height));
    return {};
}

bool IsGray(std::uint16_t photometric) {
    return photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
}

// Strip-wise decode of the common layouts straight into the pix: bilevel,
// 8-bit gray, 8-bit RGB (and JPEG YCbCr, which libtiff hands over as RGB).
core::Result ReadStrips(TIFF* tif, const TiffPageFacts& f, Pix* pix) {
    std::uint32_t rowsPerStrip = f.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // A missing tag defaults to a huge value meaning one strip for the whole page, and a zero
    // would stall the row count. The clamp needs a height of at least 1, which CheckPageSize has
    // ensured.
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, f.height);
    tmsize_t lineBytes = TIFFScanlineSize(tif);
    if (lineBytes <= 0)
        return core::Fail(core::FailKind::Corrupt, "bad scanline size");
    const int depth = pixGetDepth(pix);
    const int wpl = pixGetWpl(pix);
    const std::size_t rowBytes = std::size_t(wpl) * 4;
    l_uint32* data = pixGetData(pix);
    // 1- and 8-bit strips are decoded straight into the page and spread out
    // to its row length there; colour needs a buffer to widen the pixels.
    const bool inPlace = depth != 32 && std::size_t(lineBytes) <= rowBytes;
    std::vector<std::uint8_t> buf;
    if (!inPlace)
        buf.resize(static_cast<size_t>(lineBytes) * rowsPerStrip + 4);
    // Leptonica stores black as 1 in bilevel images but as 0 in 8-bit gray, so opposite
    // photometric values need turning at the two depths.
    const bool invert = (depth == 1 && f.photometric == PHOTOMETRIC_MINISBLACK) ||
                        (depth == 8 && f.photometric == PHOTOMETRIC_MINISWHITE);
    // The bytes of a row that hold pixels; the rest of its last word is 0.
    const size_t bytes = depth == 1 ? (f.width + 7) / 8 : depth == 8 ? f.width : 0;
    // For an 8-bit row 10 pixels wide, rowBytes is 12 and bytes is 10, so the mask is 0xffff0000
    // and the last two bytes are cleared. Colour uses a full word per pixel and needs no mask.
    const l_uint32 lastWordMask = bytes ? 0xffffffffu << (8 * (rowBytes - bytes)) : 0xffffffffu;
    const tstrip_t strips = TIFFNumberOfStrips(tif);
    std::uint32_t covered = 0;
    for (tstrip_t s = 0; s < strips; ++s) {
        std::uint32_t row0 = s * rowsPerStrip;
        if (row0 >= f.height)
            break;
        std::uint32_t rows = std::min(rowsPerStrip, f.height - row0);
        tmsize_t want = lineBytes * rows;
        auto* strip =
            inPlace ? reinterpret_cast<std::uint8_t*>(data + std::size_t(row0) * wpl) : buf.data();
        // A short count is treated like a failure: a partly decoded strip fails the page.
        if (TIFFReadEncodedStrip(tif, s, strip, want) < want)
            return core::Fail(core::FailKind::Corrupt, "damaged strip data");
        covered = row0 + rows;
        // From the last row up, so that no row is overwritten before it moved.
        for (std::uint32_t r = rows; r-- > 0;) {
            // With 2-byte lines and 4-byte rows, row 1 moves from byte 2 to byte 4, where row 2
            // still lies if it has not been moved first.
            const std::uint8_t* src = strip + static_cast<size_t>(r) * lineBytes;
            l_uint32* line = data + static_cast<size_t>(row0 + r) * wpl;
            if (depth == 32) {
                for (std::uint32_t x = 0; x < f.width; ++x, src += 3)
                    line[x] = (l_uint32(src[0]) << 24) | (l_uint32(src[1]) << 16) |
                              (l_uint32(src[2]) << 8);
                continue;
            }
            if (inPlace) {
                // Source and target can overlap, as with 3-byte lines in 4-byte rows where row 1
                // goes from bytes 3-5 to 4-6, so memcpy would not do.
                std::memmove(line, src, size_t(lineBytes));
                src = reinterpret_cast<const std::uint8_t*>(line);
            }
            // Leptonica keeps 1- and 8-bit rows in 32-bit words, first
            // pixel in the most significant byte.
            kernels::WordsFromBytes(src, line, size_t(wpl), invert);
            // Clears bytes behind the last pixel, which may hold leftovers of moved rows or ones
            // made by the inversion.
            line[wpl - 1] &= lastWordMask;
        }
    }
    if (covered < f.height) // rows that no strip reached are 0, as in a new page
        std::memset(data + std::size_t(covered) * wpl, 0, (f.height - covered) * rowBytes);
    // The word mask clears whole bytes; a 10-pixel row still has 6 spare bits in its second byte,
    // and these are cleared here.
    if (depth == 1)
        pixSetPadBits(pix, 0);
    return {};
}

// Sets pixels [from, to) of a row of 32-bit words, first pixel in the most
// significant bit.
void SetSpan(l_uint32* line, std::uint32_t from, std::uint32_t to) {
    // An empty span must leave before to - 1 is formed, which would wrap when to is 0.
    if (from >= to)
        return;
    const std::uint32_t first = from >> 5, last = (to - 1) >> 5;
    // head keeps the bits from the first pixel on, tail those up to the last. For the span 3 to
    // 40, head is 0x1fffffff in word 0 and tail is 0xff000000 in word 1.
    const l_uint32 head = 0xffffffffu >> (from & 31), tail = 0xffffffffu << (31 - ((to - 1) & 31));
    // Within a single word both limits apply: the span 4 to 8 gives 0x0fffffff & 0xff000000 =
    // 0x0f000000.
    if (first == last) {
        line[first] |= head & tail;
        return;
    }
    line[first] |= head;
    for (std::uint32_t w = first + 1; w < last; ++w)
        line[w] = 0xffffffffu;
    line[last] |= tail;
}

// A G4 page decoded by our own decoder, its runs written straight into the
// pix. False when the page is not plain G4 in strips of our fill order; the
// pix is then to be read by libtiff.
bool ReadG4Strips(TIFF* tif, const TiffPageFacts& f, Pix* pix) {
    std::uint16_t fill = FILLORDER_MSB2LSB;
    std::uint32_t options = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
    TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &options);
    std::uint64_t* sizes = nullptr;
    // The byte counts are needed to read raw strips. The array belongs to libtiff and must not be
    // freed.
    if (f.compression != COMPRESSION_CCITTFAX4 || fill != FILLORDER_MSB2LSB ||
        (options & GROUP4OPT_UNCOMPRESSED) || !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &sizes) ||
        !sizes)
        return false;
    std::uint32_t rowsPerStrip = f.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, f.height);
    // Rounded up, so 100 rows in strips of 30 make 4 strips. Requiring at least that many below
    // also keeps the index into sizes within bounds.
    const std::size_t strips = (std::size_t(f.height) + rowsPerStrip - 1) / rowsPerStrip;
    if (TIFFNumberOfStrips(tif) < strips)
        return false;
    const int wpl = pixGetWpl(pix);
    l_uint32* data = pixGetData(pix);
    // Rows are coded white first; where black is stored as 0, coded white
    // is black.
    const bool startsBlack = f.photometric == PHOTOMETRIC_MINISBLACK;
    std::uint32_t y = 0;
    // Each change is a column where the colour flips. With width 10 and changes 3 and 7, columns 3
    // to 6 are set; if startsBlack, columns 0 to 2 and 7 to 9 are set instead. Every call advances
    // y, which runs on across strips, so rows must arrive once each and from the top down.
    const auto fillRow = [&](const std::vector<std::int32_t>& changes) {
        l_uint32* line = data + std::size_t(y++) * wpl;
        std::fill(line, line + wpl, 0);
        bool black = startsBlack;
        std::uint32_t at = 0;
        for (std::int32_t change : changes) {
            // Changes at or past the right edge end the row. The unsigned cast sends negative
            // values the same way.
            if (std::uint32_t(change) >= f.width)
                break;
            if (black)
                SetSpan(line, at, std::uint32_t(change));
            black = !black;
            at = std::uint32_t(change);
        }
        if (black)
            SetSpan(line, at, f.width);
    };
    std::vector<std::uint8_t> raw;
    for (std::size_t s = 0; s < strips; ++s) {
        // An empty strip or one above the allocation cap is left to libtiff, before raw is resized
        // to it.
        if (sizes[s] == 0 || sizes[s] > std::uint64_t(kMaxTiffAlloc))
            return false;
        raw.resize(std::size_t(sizes[s]));
        if (TIFFReadRawStrip(tif, tstrip_t(s), raw.data(), tmsize_t(raw.size())) !=
            tmsize_t(raw.size()))
            return false;
        const std::uint32_t rows = std::min<std::uint32_t>(rowsPerStrip, f.height - y);
        // Rows of earlier strips stay in the pix when this fails; ReadStrips then overwrites or
        // clears them.
        if (!DecodeG4(raw.data(), raw.size(), f.width, rows, fillRow))
            return false;
    }
    return true;
}

// Everything else (palettes, 2/4/16 bit, tiles, planar, CMYK, old-style
// JPEG, orientations) goes through libtiff's RGBA reader.
core::Result ReadViaRgba(TIFF* tif, const TiffPageFacts& f, PixPtr& out) {
    std::vector<std::uint32_t> raster;
    raster.resize(static_cast<size_t>(f.width) * f.height);
    // The orientation argument makes rows come top first instead of libtiff's usual bottom first.
    // The final 0 asks libtiff to carry on after decoding errors where it can.
    if (!TIFFReadRGBAImageOriented(tif, f.width, f.height, raster.data(), ORIENTATION_TOPLEFT, 0))
        return core::Fail(core::FailKind::Corrupt, "page data cannot be decoded");
    const bool gray = IsGray(f.photometric);
    // Bilevel gray stays at 1 bit and other gray becomes 8 bits; palettes and the remaining colour
    // spaces become 32-bit colour.
    const int depth = (gray && f.bitsPerSample == 1) ? 1 : gray ? 8 : 32;
    PixPtr pix(pixCreate(f.width, f.height, depth));
    if (!pix)
        return core::Fail(core::FailKind::TooLarge, "out of memory for the page");
    const int wpl = pixGetWpl(pix.get());
    l_uint32* data = pixGetData(pix.get());
    for (std::uint32_t y = 0; y < f.height; ++y) {
        const std::uint32_t* src = raster.data() + static_cast<size_t>(y) * f.width;
        l_uint32* line = data + static_cast<size_t>(y) * wpl;
        for (std::uint32_t x = 0; x < f.width; ++x) {
            std::uint32_t p = src[x];
            unsigned a = TIFFGetA(p);
            // Transparent parts show as white paper.
            auto over = [a](unsigned c) { return (c * a + 255 * (255 - a)) / 255; };
            unsigned r = over(TIFFGetR(p)), g = over(TIFFGetG(p)), b = over(TIFFGetB(p));
            if (depth == 1) {
                // The weights add up to 1000, so gray stays within 0 to 255. Pure red gives 76,
                // which is below 128 and sets the bit, 1 being black in Leptonica.
                if ((r * 299 + g * 587 + b * 114) / 1000 < 128)
                    SET_DATA_BIT(line, x);
            } else if (depth == 8) {
                SET_DATA_BYTE(line, x, (r * 299 + g * 587 + b * 114) / 1000);
            } else {
                line[x] = (l_uint32(r) << 24) | (l_uint32(g) << 16) | (l_uint32(b) << 8);
            }
        }
    }
    out = std::move(pix);
    return {};
}

} // namespace

// Sets out on success and leaves it untouched on failure, so a caller never receives a
// half-decoded page.
core::Result ReadTiffDirectory(TIFF* tif, PixPtr& out) {
    TiffPageFacts f = ReadPageFacts(tif);
    if (core::Result size = CheckPageSize(f); !size)
        return size;
    std::uint16_t planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    const bool simpleLayout = !TIFFIsTiled(tif) && planar == PLANARCONFIG_CONTIG &&
                              orientation == ORIENTATION_TOPLEFT &&
                              f.compression != COMPRESSION_OJPEG;
    // A depth of 0 stands for a layout the strip reader does not handle and sends the page to the
    // RGBA reader.
    int depth = 0;
    if (simpleLayout) {
        if (f.samplesPerPixel == 1 && IsGray(f.photometric) &&
            (f.bitsPerSample == 1 || f.bitsPerSample == 8))
            depth = f.bitsPerSample;
        else if (f.samplesPerPixel == 3 && f.bitsPerSample == 8 &&
                 (f.photometric == PHOTOMETRIC_RGB ||
                  (f.photometric == PHOTOMETRIC_YCBCR && f.compression == COMPRESSION_JPEG)))
            depth = 32;
    }
    core::Result status;
    if (depth) {
        // Has to be set before ReadStrips asks for the scanline size: in this mode libtiff
        // converts to RGB and counts 3 bytes per pixel.
        if (f.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // Gray rows are written whole by ReadStrips; the G4 reader sets
        // only the black runs of a cleared page.
        PixPtr pix(depth == 8 ? pixCreateNoInit(f.width, f.height, depth)
                              : pixCreate(f.width, f.height, depth));
        if (!pix)
            return core::Fail(core::FailKind::TooLarge, "out of memory for the page");
        // G4 is tried first on bilevel pages; on false the same pix is read again from the start
        // by ReadStrips. When the G4 reader succeeds, status keeps its initial value, which counts
        // as success.
        if (!(depth == 1 && ReadG4Strips(tif, f, pix.get())))
            status = ReadStrips(tif, f, pix.get());
        if (status)
            out = std::move(pix);
    } else {
        status = ReadViaRgba(tif, f, out);
    }
    if (status)
        pixSetResolution(out.get(), f.xDpi, f.yDpi);
    return status;
}

// ---------------------------------------------------------------- writing

PixPtr NormalizeForWrite(Pix* pix) {
    // A clone is the same image with a higher reference count. If no conversion replaces it, the
    // resolution set below lands on the caller's image too.
    PixPtr p(pixClone(pix));
    if (pixGetColormap(p.get()))
        p.reset(pixRemoveColormap(p.get(), REMOVE_CMAP_BASED_ON_SRC));
    if (!p)
        return p;
    int d = pixGetDepth(p.get());
    if (d == 2 || d == 4 || d == 16)
        p.reset(pixConvertTo8(p.get(), 0));
    else if (d == 24)
        p.reset(pixConvert24To32(p.get()));
    if (p && pixGetXRes(p.get()) <= 0)
        pixSetResolution(p.get(), kDefaultDpi, kDefaultDpi);
    return p;
}

namespace {

// The tags of a page as we write it. G4, JPEG and Deflate pages are one
// strip, so a PDF can take their data as it is.
void SetPageTags(TIFF* tif, std::uint32_t w, std::uint32_t h, int depth, TiffCodec codec,
                 int jpegQuality, float xRes, float yRes) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, depth == 1 ? 1 : 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, depth == 32 ? 3 : 1);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The compression comes before the JPEG tags, because libtiff knows those tags only once the
    // codec is chosen.
    TIFFSetField(tif, TIFFTAG_COMPRESSION,
                 codec == TiffCodec::G4        ? COMPRESSION_CCITTFAX4
                 : codec == TiffCodec::Jpeg    ? COMPRESSION_JPEG
                 : codec == TiffCodec::Deflate ? COMPRESSION_ADOBE_DEFLATE
                                               : COMPRESSION_NONE);
    // Bilevel pages are min-is-white to match Leptonica's 1 for black, so their bits need no
    // turning. JPEG colour is stored as YCbCr, while the colour mode below lets the writer hand
    // over RGB rows.
    std::uint16_t photometric = depth == 1                 ? PHOTOMETRIC_MINISWHITE
                                : depth == 8               ? PHOTOMETRIC_MINISBLACK
                                : codec == TiffCodec::Jpeg ? PHOTOMETRIC_YCBCR
                                                           : PHOTOMETRIC_RGB;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    if (codec == TiffCodec::Jpeg) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(jpegQuality, 1, 100));
        if (photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    // TIFFDefaultStripSize works from the scanline size, so width, bit depth, samples and planar
    // layout have to be set by now.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                 codec == TiffCodec::None ? TIFFDefaultStripSize(tif, 0) : h);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, xRes);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, yRes);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "Ledgerline");
}

core::Result WriteG4Strip(TIFF* tif, const std::vector<std::uint8_t>& g4) {
    // A raw strip skips libtiff's encoder, so the bytes must already be G4 data for the tags set
    // before. Strip 0 holds the whole page. The const_cast is there because libtiff takes a
    // non-const pointer.
    if (TIFFWriteRawStrip(tif, 0, const_cast<std::uint8_t*>(g4.data()), tmsize_t(g4.size())) !=
        tmsize_t(g4.size()))
        return core::Fail(core::FailKind::WriteFailed, "page data cannot be written");
    // Completes this page and begins a fresh directory, so another page can follow in the same
    // file.
    if (!TIFFWriteDirectory(tif))
        return core::Fail(core::FailKind::WriteFailed, "page directory cannot be written");
    return {};
}

} // namespace

core::Result WriteTiffDirectory(TIFF* tif, Pix* source, TiffCodec codec, int jpegQuality) {
    PixPtr p = NormalizeForWrite(source);
    if (!p)
        return core::Fail(core::FailKind::BadArgument, "image cannot be prepared for writing");
    Pix* pix = p.get();
    const int depth = pixGetDepth(pix);
    if (depth != 1 && depth != 8 && depth != 32)
        return core::Fail(core::FailKind::BadArgument, "unsupported bit depth");
    // The requested codec bends to the depth: a 1-bit page asked for as JPEG or Deflate is written
    // as G4, and a gray or colour page asked for as G4 is written as JPEG. None is respected at
    // any depth.
    if (depth == 1 && codec != TiffCodec::None)
        codec = TiffCodec::G4;
    if (depth > 1 && codec == TiffCodec::G4)
        codec = TiffCodec::Jpeg;
    const std::uint32_t w = pixGetWidth(pix), h = pixGetHeight(pix);
    SetPageTags(tif, w, h, depth, codec, jpegQuality, float(pixGetXRes(pix)),
                float(pixGetYRes(pix) > 0 ? pixGetYRes(pix) : pixGetXRes(pix)));

    const int wpl = pixGetWpl(pix);
    const l_uint32* data = pixGetData(pix);
    if (codec == TiffCodec::G4) {
        // Leptonica's 32-bit words, first pixel in the most significant bit,
        // become bytes in that order.
        std::vector<std::uint8_t> rows(std::size_t(wpl) * 4 * h);
        for (std::size_t i = 0; i < std::size_t(wpl) * h; ++i) {
            // On a little-endian machine a word of 0x80000000, its first pixel black, is swapped
            // so that it lies in memory as 80 00 00 00.
            const std::uint32_t word = __builtin_bswap32(data[i]);
            std::memcpy(rows.data() + 4 * i, &word, 4);
        }
        return WriteG4Strip(tif, EncodeG4(rows.data(), std::size_t(wpl) * 4, w, h));
    }

    // Depends on the tags set above, so it cannot be moved ahead of SetPageTags.
    tmsize_t lineBytes = TIFFScanlineSize(tif);
    const size_t need = depth == 1 ? (w + 7) / 8 : depth == 8 ? w : size_t(w) * 3;
    if (lineBytes < tmsize_t(need))
        return core::Fail(core::FailKind::WriteFailed, "bad scanline size");
    // BytesFromWords is given whole words: an 8-bit row of 10 pixels has 10 line bytes but 3
    // words, so 12 bytes are needed.
    std::vector<std::uint8_t> row(std::max(static_cast<size_t>(lineBytes), size_t(wpl) * 4), 0);
    // Width 10 leaves 2 pixels in the last byte and gives 0xc0; width 16 shifts by 0 and gives
    // 0xff.
    const std::uint8_t lastMask = std::uint8_t(0xff << ((8 - w % 8) % 8));
    for (std::uint32_t y = 0; y < h; ++y) {
        const l_uint32* line = data + static_cast<size_t>(y) * wpl;
        if (depth == 1) {
            for (size_t i = 0; i < need; ++i)
                row[i] = std::uint8_t(line[i >> 2] >> (24 - 8 * (i & 3)));
            row[need - 1] &= lastMask;
        } else if (depth == 8) {
            kernels::BytesFromWords(line, row.data(), size_t(wpl));
        } else {
            std::uint8_t* d = row.data();
            for (std::uint32_t x = 0; x < w; ++x) {
                l_uint32 v = line[x];
                *d++ = std::uint8_t(v >> 24);
                *d++ = std::uint8_t(v >> 16);
                *d++ = std::uint8_t(v >> 8);
            }
        }
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0)
            return core::Fail(core::FailKind::WriteFailed, "page data cannot be written");
    }
    if (!TIFFWriteDirectory(tif))
        return core::Fail(core::FailKind::WriteFailed, "page directory cannot be written");
    return {};
}

// Stores a page that is already G4 coded, without decoding it. The data must match the given size
// and use white for 0, as SetPageTags declares it min-is-white. The quality of 0 has no effect for
// this codec.
core::Result WriteG4Directory(TIFF* tif, const std::vector<std::uint8_t>& g4, std::uint32_t width,
                              std::uint32_t height, int xDpi, int yDpi) {
    SetPageTags(tif, width, height, 1, TiffCodec::G4, 0, float(xDpi),
                float(yDpi > 0 ? yDpi : xDpi));
    return WriteG4Strip(tif, g4);
}

// Reads a bilevel page as packed rows of (width + 7) / 8 bytes with 1 for black. For other layouts
// it succeeds with bilevel false and rows untouched, so callers must check both the result and the
// flag.
core::Result ReadBilevelRows(TIFF* tif, TiffPageFacts& f, std::vector<std::uint8_t>& rows,
                             bool& bilevel) {
    f = ReadPageFacts(tif);
    std::uint16_t planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    bilevel = !TIFFIsTiled(tif) && planar == PLANARCONFIG_CONTIG &&
              orientation == ORIENTATION_TOPLEFT && f.compression != COMPRESSION_OJPEG &&
              f.samplesPerPixel == 1 && f.bitsPerSample == 1 && IsGray(f.photometric);
    if (!bilevel)
        return {};
    if (core::Result size = CheckPageSize(f); !size)
        return size;
    const std::size_t stride = (std::size_t(f.width) + 7) / 8;
    // The strips are decoded side by side into rows, which works only if libtiff's line length
    // equals the stride.
    if (TIFFScanlineSize(tif) != tmsize_t(stride))
        return core::Fail(core::FailKind::Corrupt, "bad scanline size");
    std::uint32_t rowsPerStrip = f.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, f.height);
    // Whole 64-bit words, so that the colours can be turned a word at a time.
    rows.assign((stride * f.height + 7) / 8 * 8, 0);
    const tstrip_t strips = TIFFNumberOfStrips(tif);
    for (tstrip_t s = 0; s < strips; ++s) {
        const std::uint32_t row0 = s * rowsPerStrip;
        if (row0 >= f.height)
            break;
        const std::uint32_t n = std::min(rowsPerStrip, f.height - row0);
        const tmsize_t want = tmsize_t(stride) * n;
        if (TIFFReadEncodedStrip(tif, s, rows.data() + stride * row0, want) < want)
            return core::Fail(core::FailKind::Corrupt, "damaged strip data");
    }
    // Turns whole words, so spare bits at row ends, the rounding bytes and rows without a strip
    // are flipped along with the pixels.
    if (f.photometric == PHOTOMETRIC_MINISBLACK) {
        for (std::size_t i = 0; i < rows.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, rows.data() + i, 8);
            word = ~word;
            std::memcpy(rows.data() + i, &word, 8);
        }
    }
    return {};
}

} // namespace ll::imaging::detail
