/*
 * Reads single pages and their facts from image files and writes pages back. The first bytes of a
 * file, not its name, choose the reader: TIFF pages are found through a directory layout and
 * opened by libtiff at their offset, the other formats go through Leptonica after their claimed
 * size has been checked. ReadPage records the source in the image it returns, and LoadPage turns a
 * failure into a log entry and an empty image. When writing, the target's extension or the
 * caller's type decides the format, and non-TIFF files are written to a temporary file that then
 * replaces the target.
 */
#include "imaging/ImageFile.h"

#include "core/AppGlobals.h"
#include "core/AtomicFile.h"
#include "core/Log.h"
#include "imaging/PixOps.h"
#include "imaging/TiffFile.h"
#include "imaging/TiffIo.h"
#include "imaging/TiffRewriter.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <leptonica/allheaders.h>

namespace ll::imaging {

using detail::kDefaultDpi;
using detail::kMaxPagePixels;
using detail::TiffHandle;

namespace {

// A file that cannot be opened gives an empty array and a short file gives fewer bytes than asked
// for, so callers check the size or compare with startsWith.
QByteArray Head(const QString& file, int bytes) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.read(bytes) : QByteArray();
}

// GIF screen and first frame sizes, read from the blocks before any pixel
// data so an absurd header is refused before giflib allocates for it.
bool GifSize(const QString& file, int& w, int& h) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray d = f.read(1 << 20);
    auto u16 = [&d](int at) { return int(quint8(d[at])) | (int(quint8(d[at + 1])) << 8); };
    // Thirteen bytes cover the signature and the screen descriptor, so the fixed positions read
    // before the loop lie inside the data.
    if (d.size() < 13)
        return false;
    w = u16(6);
    h = u16(8);
    int pos = 13;
    // The low three bits n mean a colour table of 2^(n+1) entries of three bytes. With n = 7 that
    // is 768 bytes, and the first block starts at 781.
    if (quint8(d[10]) & 0x80)
        pos += 3 * (1 << ((quint8(d[10]) & 7) + 1));
    while (pos < d.size()) {
        quint8 kind = quint8(d[pos]);
        if (kind == 0x2C) {
            if (pos + 9 >= d.size())
                return false;
            // A frame may reach beyond the screen, so its far edge counts: left 10 and width 100
            // on a screen 50 wide give 110.
            w = std::max(w, u16(pos + 1) + u16(pos + 5));
            h = std::max(h, u16(pos + 3) + u16(pos + 7));
            return true;
        }
        // Anything that is neither a frame nor an extension ends the walk. The end marker 0x3B is
        // accepted with the screen size; an unknown block or a cut-off extension makes the file
        // damaged.
        if (kind != 0x21 || pos + 2 >= d.size())
            return kind == 0x3B;
        // Past the introducer and label come data blocks, each led by its length and closed by a
        // zero length. A block of 4 bytes moves pos by 5, and the last increment steps over the
        // zero.
        pos += 2;
        while (pos < d.size() && quint8(d[pos]) != 0)
            pos += quint8(d[pos]) + 1;
        ++pos;
    }
    // The blocks ran to the end of the bytes read before a frame turned up, so the screen size
    // stands as the answer.
    return true;
}

// PNG and BMP sizes straight from their headers: Leptonica refuses some
// absurd sizes itself, but we want to say why.
bool HeaderSize(const QString& file, ImageFormat format, std::int64_t& w, std::int64_t& h) {
    const QByteArray d = Head(file, 32);
    auto at = [&d](int i) { return std::uint32_t(quint8(d[i])); };
    if (format == ImageFormat::Png && d.size() >= 24) {
        // PNG stores its sizes with the high byte first. They stay unsigned on the way to 64 bits,
        // so a width with its top bit set shows up as huge instead of negative.
        w = (at(16) << 24) | (at(17) << 16) | (at(18) << 8) | at(19);
        h = (at(20) << 24) | (at(21) << 16) | (at(22) << 8) | at(23);
        return true;
    }
    if (format == ImageFormat::Bmp && d.size() >= 26) {
        // BMP sizes are signed with the low byte first, hence the cast through int32_t before
        // widening. The height is negated in 64 bits, where even -2147483648 has a positive
        // counterpart.
        w = std::int32_t(at(18) | (at(19) << 8) | (at(20) << 16) | (at(21) << 24));
        h = std::int32_t(at(22) | (at(23) << 8) | (at(24) << 16) | (at(25) << 24));
        h = h < 0 ? -h : h; // top-down bitmaps store a negative height
        return true;
    }
    // False means the header gave no size here, not that the file is bad; the caller goes on to
    // the library's own header reading.
    return false;
}

// The two kinds of failure stay apart so a caller can tell a file with a zero or negative size
// (Corrupt) from one above the limit (TooLarge). A page of exactly kMaxPagePixels passes.
core::Result CheckSize(std::int64_t w, std::int64_t h) {
    if (w <= 0 || h <= 0)
        return core::Fail(core::FailKind::Corrupt, "image has no size");
    if (w * h > kMaxPagePixels)
        return core::Fail(core::FailKind::TooLarge,
                          QString("image of %1 x %2 pixels is too large").arg(w).arg(h));
    return {};
}

// Depth 1 (1 = black), 8 gray or 32 RGB, no colormap, no alpha, a resolution.
PixPtr Normalize(PixPtr pix) {
    if (!pix)
        return pix;
    // The colormap goes first, because the depth tests below would otherwise judge indices instead
    // of colours. A 1-bit page whose map is black and white stays bilevel; one in, say, red and
    // white becomes colour.
    if (PIXCMAP* cmap = pixGetColormap(pix.get())) {
        int type = REMOVE_CMAP_BASED_ON_SRC;
        if (pixGetDepth(pix.get()) == 1) {
            int blackwhite = 0;
            pixcmapIsBlackAndWhite(cmap, &blackwhite);
            if (blackwhite)
                type = REMOVE_CMAP_TO_BINARY;
        }
        pix.reset(pixRemoveColormap(pix.get(), type));
    }
    // Leptonica blends the transparent parts over white, so they look like paper.
    if (pix && pixGetDepth(pix.get()) == 32 && pixGetSpp(pix.get()) == 4)
        pix.reset(pixRemoveAlpha(pix.get()));
    if (pix) {
        int d = pixGetDepth(pix.get());
        if (d == 2 || d == 4 || d == 16)
            pix.reset(pixConvertTo8(pix.get(), 0));
        else if (d == 24)
            pix.reset(pixConvert24To32(pix.get()));
    }
    // Marks the fourth byte of each word as unused, so later steps do not take it for alpha.
    if (pix && pixGetDepth(pix.get()) == 32)
        pixSetSpp(pix.get(), 3);
    // One missing value replaces both, since a real resolution on one axis beside a default on the
    // other would distort the page.
    if (pix && (pixGetXRes(pix.get()) <= 0 || pixGetYRes(pix.get()) <= 0))
        pixSetResolution(pix.get(), kDefaultDpi, kDefaultDpi);
    return pix;
}

core::Expected<Image> ReadTiffPage(const QString& file, int page) {
    // We walk the directory chain ourselves and let libtiff jump straight to
    // the page, so page 1000 costs no more than page 1.
    detail::TiffLayout layout;
    core::Result chain;
    std::unique_ptr<detail::TiffBytes> bytes = detail::OpenTiffLayout(file, layout, chain);
    // Without a single listed page there is nothing to open. A broken chain is reported as the
    // cause for page 1 and up, while page 0 or below is out of range whatever state the file is
    // in.
    if (!bytes) {
        // No page is listed: told as for a page out of range.
        if (page >= 1 && !chain)
            return detail::Amended(chain.failure(), ": " + file);
        return core::Fail(core::FailKind::OutOfRange,
                          QString("page %1 is out of range (1 to 0) in %2").arg(page).arg(file));
    }
    return detail::ReadTiffPageAt(file, *bytes, layout, chain, page);
}

core::Expected<Image> ReadOtherPage(const QString& file, ImageFormat format, int page) {
    if (page != 1)
        return core::Fail(core::FailKind::OutOfRange,
                          QString("page %1 is out of range (1 to 1) in %2").arg(page).arg(file));
    pixops::QuietLeptonica();
    const QByteArray name = QFile::encodeName(file);
    std::int64_t claimedW = 0, claimedH = 0;
    // This first check uses the sizes as the file states them, before Leptonica sees the file; the
    // second one below uses what GifSize or Leptonica reports and covers the formats HeaderSize
    // does not read.
    if (HeaderSize(file, format, claimedW, claimedH)) {
        if (const core::Result size = CheckSize(claimedW, claimedH); !size)
            return detail::Amended(size.failure(), " (" + file + ")");
    }
    int w = 0, h = 0;
    if (format == ImageFormat::Gif) {
        // Zero sizes are how an unreadable header reaches CheckSize, which then answers Corrupt.
        // The same is done below when pixReadHeader returns nonzero, its sign of failure.
        if (!GifSize(file, w, h))
            w = h = 0;
    } else {
        int fmt = 0, bps = 0, spp = 0, cmap = 0;
        if (pixReadHeader(name.constData(), &fmt, &w, &h, &bps, &spp, &cmap))
            w = h = 0;
    }
    if (const core::Result size = CheckSize(w, h); !size)
        return detail::Amended(size.failure(), " (" + file + ")");
    PixPtr pix;
    if (format == ImageFormat::Jpeg) {
        // A warning from libjpeg means missing or damaged data (a truncated
        // file decodes as a gray lower part); such a page is refused.
        int warnings = 0;
        // The arguments ask for no colormap and a reduction of 1, which is full size.
        pix.reset(pixReadJpeg(name.constData(), 0, 1, &warnings, 0));
        if (pix && warnings > 0)
            pix.reset();
    } else {
        pix.reset(pixRead(name.constData()));
    }
    // Normalize passes null through, so the one test after it covers both a failed read and a
    // failed conversion.
    pix = Normalize(std::move(pix));
    if (!pix)
        return core::Fail(core::FailKind::Corrupt, "damaged image file: " + file);
    return Image(std::move(pix));
}

// Whatever kind of failure the replacement reports, callers get WriteFailed with the target's name
// and the original text.
core::Result RenameOver(const QString& temp, const QString& target) {
    if (const core::Result renamed = core::ReplaceWithTempFile(temp, target); !renamed)
        return core::Fail(core::FailKind::WriteFailed,
                          "cannot replace " + target + ": " + renamed.text());
    return {};
}

} // namespace

// Ratio 1 gives quality 80 and ratio 2 gives 60; any other number, zero and negatives included,
// gives the default.
int JpegQualityForRatio(int ratio) {
    switch (ratio) {
    case 1:
        return 100 - 20;
    case 2:
        return 100 - 40;
    default:
        return kDefaultJpegQuality;
    }
}

namespace detail {

// Expects layout and chain to come from the same walk over bytes. Pages count from 1, directories
// from 0. The result has no source set; ReadPage adds that for its own callers.
core::Expected<Image> ReadTiffPageAt(const QString& file, const TiffBytes& bytes,
                                     const TiffLayout& layout, const core::Result& chain,
                                     int page) {
    const int count = layout.pageCount();
    if (page < 1 || page > count) {
        // If the walk broke off after 3 pages, page 5 may well exist behind the damage, so the
        // damage is reported instead of a range of 1 to 3. With an intact chain the page is simply
        // out of range.
        if (!chain && page >= 1)
            return Amended(chain.failure(), ": " + file);
        return core::Fail(
            core::FailKind::OutOfRange,
            QString("page %1 is out of range (1 to %2) in %3").arg(page).arg(count).arg(file));
    }
    // Opened through the descriptor held by bytes, so the offset is used on the same open file the
    // layout describes. bytes must therefore outlive this call's reading.
    TiffHandle tif = TiffHandle::OpenAtDirectory(bytes.fd(), file, layout.directoryOffset(page - 1),
                                                 layout.bigEndian(), layout.bigTiff());
    if (!tif)
        return core::Fail(
            core::FailKind::Corrupt,
            QString("page %1 of %2 cannot be read: %3").arg(page).arg(file, tif.error()));
    PixPtr pix;
    core::Result status = ReadTiffDirectory(tif.get(), pix);
    // libtiff can report an error and still deliver pixels, so a page that seemed to read well is
    // refused when the handle recorded one.
    if (status && tif.hadError())
        status = core::Fail(core::FailKind::Corrupt, "damaged TIFF page: " + tif.error());
    if (!status) {
        core::Failure failure = status.failure();
        // A failure without words of its own borrows libtiff's message; file and page are then
        // added to either.
        if (failure.text().isEmpty())
            failure.detail = tif.error();
        return Amended(failure, QString(" (%1, page %2)").arg(file).arg(page));
    }
    return Image(std::move(pix));
}

} // namespace detail

ImageFormat DetectImageFormat(const QString& file) {
    const QByteArray h = Head(file, 8);
    // A plain literal ends at its first zero byte, so the signatures with a zero inside them are
    // given with their length. "II*\0" is thus compared by its first three characters. The forms
    // with a plus sign are BigTIFF.
    if (h.startsWith("II*\0") || h.startsWith(QByteArray("MM\0*", 4)) ||
        h.startsWith(QByteArray("II+\0", 4)) || h.startsWith(QByteArray("MM\0+", 4)))
        return ImageFormat::Tiff;
    if (h.startsWith("\xFF\xD8\xFF"))
        return ImageFormat::Jpeg;
    if (h.startsWith("\x89PNG"))
        return ImageFormat::Png;
    if (h.startsWith("BM"))
        return ImageFormat::Bmp;
    if (h.startsWith("GIF8"))
        return ImageFormat::Gif;
    return ImageFormat::Unknown;
}

core::Expected<ImageInfo> GetImageInfo(const QString& file, int page) {
    ImageInfo info;
    info.format = DetectImageFormat(file);
    if (info.format == ImageFormat::Tiff) {
        // As for reading a page: the chain is walked once per file (and
        // kept), libtiff opens straight at the page, so the facts of a late
        // page of a long document cost no more than the first's.
        detail::TiffLayout layout;
        core::Result chain;
        const std::unique_ptr<detail::TiffBytes> bytes =
            detail::OpenTiffLayout(file, layout, chain);
        info.pageCount = bytes ? layout.pageCount() : 0;
        // A file with no listed page at all counts as damaged, whichever page was asked for;
        // otherwise the page number is at fault.
        if (page < 1 || page > info.pageCount)
            return core::Fail(info.pageCount > 0 ? core::FailKind::OutOfRange
                                                 : core::FailKind::Corrupt,
                              QString("page %1 not in %2").arg(page).arg(file));
        TiffHandle tif = TiffHandle::OpenAtDirectory(file, layout.directoryOffset(page - 1),
                                                     layout.bigEndian(), layout.bigTiff());
        if (!tif)
            return core::Fail(core::FailKind::Corrupt, "damaged TIFF: " + tif.error());
        detail::TiffPageFacts f = detail::ReadPageFacts(tif.get());
        float xres = 0;
        // The file's own horizontal resolution tag decides for both axes: if it is absent or not
        // positive, both are reported as 0, so a caller can tell an unstated resolution from a
        // stated one.
        bool hasRes = TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) && xres > 0;
        info.width = int(f.width);
        info.height = int(f.height);
        // Three samples of 8 bits give 24, the same figure Image::BitsPerPixel gives for colour.
        info.bitsPerPixel = f.bitsPerSample * f.samplesPerPixel;
        info.xDpi = hasRes ? f.xDpi : 0;
        info.yDpi = hasRes ? f.yDpi : 0;
        info.compression = f.compression;
        return info;
    }
    // A missing or unreadable file also comes out as Unknown, because Head returned nothing, so
    // the file system is asked which failure to report.
    if (info.format == ImageFormat::Unknown)
        return core::Fail(QFileInfo(file).isFile() ? core::FailKind::UnknownFormat
                                                   : core::FailKind::NotFound,
                          "not an image file: " + file);
    info.pageCount = 1;
    if (page != 1)
        return core::Fail(core::FailKind::OutOfRange,
                          QString("page %1 not in %2").arg(page).arg(file));
    pixops::QuietLeptonica();
    int fmt = 0, bps = 0, spp = 0, cmap = 0;
    if (info.format == ImageFormat::Gif) {
        if (!GifSize(file, info.width, info.height))
            return core::Fail(core::FailKind::Corrupt, "damaged GIF: " + file);
        // GIF pixels are indices of at most 8 bits, so 8 is reported whatever the size of the
        // colour table.
        info.bitsPerPixel = 8;
        return info;
    }
    if (pixReadHeader(QFile::encodeName(file).constData(), &fmt, &info.width, &info.height, &bps,
                      &spp, &cmap))
        return core::Fail(core::FailKind::Corrupt, "damaged image file: " + file);
    info.bitsPerPixel = bps * spp;
    return info;
}

core::Expected<Image> ReadPage(const QString& file, int page) {
    const ImageFormat format = DetectImageFormat(file);
    // Tested before the format, so that a missing file is called not found rather than not an
    // image.
    if (!QFileInfo(file).isFile())
        return core::Fail(core::FailKind::NotFound, "file not found: " + file);
    if (format == ImageFormat::Unknown)
        return core::Fail(core::FailKind::UnknownFormat, "not an image file: " + file);
    core::Expected<Image> image =
        format == ImageFormat::Tiff ? ReadTiffPage(file, page) : ReadOtherPage(file, format, page);
    if (image)
        image->SetSource(file, page);
    return image;
}

Image LoadPage(const QString& file, int page) {
    core::Expected<Image> image = ReadPage(file, page);
    if (!image) {
        core::WriteLog("LoadPage-" + image.text(), core::AppTitle);
        return {};
    }
    // Moving the value out hands over the pixels; returning it from an lvalue would copy the whole
    // page.
    return std::move(image).value();
}

bool HasJpgExtension(const QString& target) {
    // A partial export file is written as the file it becomes.
    const QString name = core::PartFileTarget(target);
    // The comparison is with the last extension and ignores case: scan.JPG matches, while
    // scan.jpeg and a name without a dot do not.
    const qsizetype dot = name.lastIndexOf('.');
    return dot >= 0 && name.mid(dot + 1).compare("jpg", Qt::CaseInsensitive) == 0;
}

core::Result WriteImageFile(const QString& target, const Image& image, bool compress,
                            int jpegQuality, bool append) {
    if (image.IsEmpty())
        return core::Fail(core::FailKind::BadArgument, "no image to save");
    if (target.isEmpty())
        return core::Fail(core::FailKind::BadArgument, "no target file");
    // All three conditions are needed: a bilevel page, or one to be stored uncompressed, is
    // written as TIFF even under a .jpg name. A JPEG holds a single page, so append has no say
    // here and an existing target is replaced.
    if (compress && image.BitsPerPixel() > 1 && HasJpgExtension(target))
        return WriteOtherImageFile(target, image, OtherFileType::Jpeg, jpegQuality);
    TiffWriteOptions options{compress, jpegQuality};
    return append ? AppendTiffPage(target, image, options) : WriteTiffFile(target, image, options);
}

core::Result WriteOtherImageFile(const QString& target, const Image& image, OtherFileType type,
                                 int jpegQuality) {
    if (image.IsEmpty())
        return core::Fail(core::FailKind::BadArgument, "no image to save");
    pixops::QuietLeptonica();
    PixPtr pix = detail::NormalizeForWrite(image.pix());
    // JPEG has no bilevel form, so such a page is widened to 8-bit gray.
    if (pix && type == OtherFileType::Jpeg && pixGetDepth(pix.get()) == 1)
        pix.reset(pixConvertTo8(pix.get(), 0));
    if (!pix)
        return core::Fail(core::FailKind::BadArgument, "image cannot be prepared for writing");
    // Being beside the target, the temporary file can take its place by a rename within one
    // directory, and the old file stays whole until the new one is complete.
    const QString temp = core::CreateTempFileBeside(target);
    if (temp.isEmpty())
        return core::Fail(core::FailKind::WriteFailed, "no temporary file beside " + target);
    const QByteArray name = QFile::encodeName(temp);
    // Starts as failed, so a type that no case handles ends in the error below instead of putting
    // an empty file over the target.
    int failed = 1;
    switch (type) {
    case OtherFileType::Jpeg:
        // Quality outside 1 to 100 is pulled to the nearer end: 0 becomes 1 and 150 becomes 100.
        failed = pixWriteJpeg(name.constData(), pix.get(), std::clamp(jpegQuality, 1, 100), 0);
        break;
    case OtherFileType::Bmp:
        failed = pixWrite(name.constData(), pix.get(), IFF_BMP);
        break;
    case OtherFileType::Gif:
        failed = pixWrite(name.constData(), pix.get(), IFF_GIF);
        break;
    }
    // The target has not been touched at this point, so removing the temporary file leaves the
    // directory as it was.
    if (failed) {
        QFile::remove(temp);
        return core::Fail(core::FailKind::WriteFailed, "cannot write " + target);
    }
    return RenameOver(temp, target);
}

} // namespace ll::imaging
