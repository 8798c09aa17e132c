/*
 * Turns scanned pages into PDF files, either whole new files or one page added behind the end of a
 * file written here before. Each page first becomes a PdfImage by the cheapest way that works:
 * stored TIFF data taken as it is, else the image decoded and encoded again. PdfOut then writes it
 * as three objects and remembers their offsets for the cross-reference table. NewPdf wraps PdfOut
 * for new files, where Finish must come last because the page list and the table need the final
 * counts. Appending reads the old trailer first and continues its object numbers.
 */
#include "imaging/PdfWriter.h"

#include "core/AtomicFile.h"
#include "core/OrderedWork.h"
#include "imaging/PdfTextLayer.h"
#include "imaging/TiffDocument.h"
#include "imaging/TiffIo.h"
#include "imaging/TiffRewriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <leptonica/allheaders.h>
#include <vector>

namespace ll::imaging {

using detail::TiffHandle;

namespace {

// An image XObject ready to be written.
struct PdfImage {
    int width = 0;
    int height = 0;
    int bitsPerComponent = 8;
    // Points at a string literal, so nothing owns or frees it; it must stay a literal if more
    // colour spaces are added.
    const char* colorSpace = "/DeviceGray";
    QByteArray filter; // "/Filter ... /DecodeParms ..." or empty
    QByteArray decode; // "/Decode [1 0]" or empty
    // The bytes of the image stream exactly as they go into the file: encoded data when filter is
    // set, otherwise rows packed to whole bytes without further padding.
    std::vector<std::uint8_t> data;
    // The resolution affects only the page size that WritePage works out, not the pixels; a value
    // of zero or less falls back to the default there.
    double xDpi = detail::kDefaultDpi;
    double yDpi = detail::kDefaultDpi;
    // Words laid invisibly over the image; null or empty: none.
    std::shared_ptr<const OcrPageText> text;
};

// The buffer that pixWriteMemJpeg hands over comes from leptonica's allocator, so it has to go
// back through lept_free and not delete.
struct LeptFree {
    void operator()(l_uint8* p) const noexcept { lept_free(p); }
};

// The single strip of a G4 TIFF page as PDF CCITT data; false when the page
// is not laid out so that its data can be taken as it is.
bool G4FromTiff(TIFF* tif, PdfImage& img) {
    // Serves two callers: pages of a source file, and the TIFF that PdfImageFromPix encodes in
    // memory. When it returns false, img may already hold some bytes in data, which the fallback
    // in PdfImageFromPix overwrites.
    detail::TiffPageFacts f = detail::ReadPageFacts(tif);
    std::uint16_t fill = FILLORDER_MSB2LSB, orientation = ORIENTATION_TOPLEFT;
    // Stays 0 when the tag is absent, since TIFFGetField then leaves the variable alone.
    std::uint32_t options = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &options);
    // The PDF stream is one run of coded data read from the top left, so several strips, tiles or
    // another orientation mean the page has to be decoded. The product is taken in 64 bits, as
    // width times height may not fit in 32.
    if (f.compression != COMPRESSION_CCITTFAX4 || f.bitsPerSample != 1 || f.samplesPerPixel != 1 ||
        TIFFIsTiled(tif) || TIFFNumberOfStrips(tif) != 1 || orientation != ORIENTATION_TOPLEFT ||
        (options & GROUP4OPT_UNCOMPRESSED) ||
        (f.photometric != PHOTOMETRIC_MINISWHITE && f.photometric != PHOTOMETRIC_MINISBLACK) ||
        std::int64_t(f.width) * f.height > detail::kMaxPagePixels)
        return false;
    // The array belongs to the TIFF handle and must not be freed. Its first entry comes from the
    // file, so it is checked against the allocation limit before the buffer is sized by it.
    std::uint64_t* sizes = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &sizes) || !sizes || sizes[0] == 0 ||
        sizes[0] > std::uint64_t(detail::kMaxTiffAlloc))
        return false;
    img.data.resize(sizes[0]);
    tmsize_t got = TIFFReadRawStrip(tif, 0, img.data.data(), tmsize_t(sizes[0]));
    if (got <= 0)
        return false;
    // The read may give fewer bytes than the directory promised; the buffer shrinks to what came,
    // so that /Length matches real data.
    img.data.resize(size_t(got));
    // A raw read returns the bits in their stored order, while the PDF filter expects the most
    // significant bit first. A stored byte 0x01 becomes 0x80 here.
    if (fill == FILLORDER_LSB2MSB)
        TIFFReverseBits(img.data.data(), got);
    img.width = int(f.width);
    img.height = int(f.height);
    img.bitsPerComponent = 1;
    img.colorSpace = "/DeviceGray";
    // Coded black runs are the 1 bits; in a MINISWHITE page those are black.
    img.filter = QByteArray("/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns ") +
                 QByteArray::number(img.width) + " /Rows " + QByteArray::number(img.height) + " >>";
    // The filter turns coded black into 0, which is black in DeviceGray. In a MINISBLACK page the
    // coded black runs stand for white, so the values are swapped; the else branch also clears an
    // older setting.
    img.decode = f.photometric == PHOTOMETRIC_MINISBLACK ? "/Decode [1 0]" : "";
    img.xDpi = f.xDpi;
    img.yDpi = f.yDpi;
    return true;
}

// Declared ahead because PdfImageFromTiffPage, which comes first, falls back on it.
core::Result PdfImageFromPix(Pix* source, bool compress, int quality, PdfImage& img);

// The resolution of a page from its directory entries (as ReadPageFacts
// gives it).
void DpiFromLayout(const detail::TiffPageLayout& page, PdfImage& img) {
    double x = 0, y = 0;
    // Inches, the TIFF default when a page has no resolution unit.
    int unit = 2;
    for (const detail::TiffEntry& e : page.entries) {
        auto rational = [&e]() -> double {
            // Type 5 is a TIFF rational: two 32-bit words, numerator then denominator. Any other
            // type or a short value counts as no resolution.
            if (e.type != 5 || e.value.size() < 8)
                return 0;
            // Puts a word together from its low byte up. The bytes 2C 01 00 00 give 300, and with
            // a second word of 1 the rational is 300.
            auto word = [&e](int at) {
                return std::uint32_t(e.value[at]) | std::uint32_t(e.value[at + 1]) << 8 |
                       std::uint32_t(e.value[at + 2]) << 16 | std::uint32_t(e.value[at + 3]) << 24;
            };
            // A zero denominator gives 0, which toDpi later turns into the default.
            return word(4) ? double(word(0)) / word(4) : 0;
        };
        // Tags 282 and 283 are the horizontal and vertical resolution, 296 their unit.
        if (e.tag == 282)
            x = rational();
        else if (e.tag == 283)
            y = rational();
        else if (e.tag == 296 && !e.value.empty())
            unit = e.value[0];
    }
    // Made after the loop because it copies the unit, and the unit's tag comes behind both
    // resolutions in a directory sorted by tag.
    auto toDpi = [unit](double r) -> double {
        if (!(r > 0) || unit == 1)
            return detail::kDefaultDpi;
        // Unit 3 is the centimetre: 118.11 dots per centimetre times 2.54 is 299.9994, which
        // rounds to 300. Results outside 1 to 100000 are replaced by the default.
        const double dpi = unit == 3 ? r * 2.54 : r;
        return dpi >= 1 && dpi <= 100000 ? double(std::lround(dpi)) : detail::kDefaultDpi;
    };
    img.xDpi = toDpi(x);
    // A page that gives only a horizontal resolution is taken to have square pixels.
    img.yDpi = toDpi(y > 0 ? y : x);
}

// A page in our passthrough layout as PDF image data, read as it is stored:
// G4 as CCITT data, JPEG (with its tables put in front) as DCT data. JPEG
// pages pass only at the default quality; an export that asks for stronger
// compression has them encoded again, and Deflate pages always (a compressed
// PDF holds its deeper pages as JPEG).
bool PassthroughImage(const detail::TiffBytes& bytes, const detail::TiffPageLayout& page,
                      int quality, PdfImage& img, QString* key) {
    // Every return of false comes before the first write to img, so the caller can go on with the
    // same img after a refusal.
    if (!detail::ExportTakesStoredData(page, quality) ||
        page.dataSizes[0] > std::uint64_t(detail::kMaxTiffAlloc))
        return false;
    std::vector<std::uint8_t> strip(std::size_t(page.dataSizes[0]));
    if (!bytes.Read(page.dataOffsets[0], strip.data(), strip.size()))
        return false;
    // The key is worked out from the stored bytes, so this has to come before strip is moved into
    // img.data.
    if (key)
        *key = detail::PageKeyOf(page, strip.data(), strip.size());
    img.width = int(page.width);
    img.height = int(page.height);
    img.bitsPerComponent = page.compression == 4 ? 1 : 8;
    img.colorSpace = page.samplesPerPixel == 3 ? "/DeviceRGB" : "/DeviceGray";
    DpiFromLayout(page, img);
    // No decode array is set on this way, so coded black runs come out black.
    if (page.compression == 4) {
        img.filter = "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " +
                     QByteArray::number(img.width) + " /Rows " + QByteArray::number(img.height) +
                     " >>";
        img.data = std::move(strip);
        return true;
    }
    // JPEG, the only other kind an export takes as it is.
    const std::vector<std::uint8_t>* tables = nullptr;
    // Tag 347 holds the JPEG tables that the page's stream leaves out. The pointer refers into
    // page.entries, which outlives its use here.
    for (const detail::TiffEntry& e : page.entries)
        if (e.tag == 347)
            tables = &e.value;
    // Tables (SOI, tables, EOI) and an abbreviated stream (SOI, frame,
    // EOI) make one interchange stream: the tables' EOI and the
    // stream's SOI go.
    if (tables && tables->size() >= 4 && strip.size() >= 4 && (*tables)[0] == 0xff &&
        (*tables)[1] == 0xd8 && strip[0] == 0xff && strip[1] == 0xd8) {
        // With tables of 574 bytes ending in EOI and a strip of 10000 bytes, 572 bytes of tables
        // are followed by 9998 bytes of strip, 10570 in all. Tables that lack the closing EOI are
        // kept whole.
        std::size_t keep = tables->size();
        if ((*tables)[keep - 2] == 0xff && (*tables)[keep - 1] == 0xd9)
            keep -= 2;
        img.data.reserve(keep + strip.size() - 2);
        img.data.assign(tables->begin(), tables->begin() + std::ptrdiff_t(keep));
        img.data.insert(img.data.end(), strip.begin() + 2, strip.end());
    } else {
        // Without usable tables the strip goes in unchanged, as a stream that carries its own.
        img.data = std::move(strip);
    }
    // A decoder takes three components for YCbCr unless told otherwise, so RGB samples would come
    // out in wrong colours without the parameter added below.
    img.filter = "/Filter /DCTDecode";
    // Samples stored as RGB, not YCbCr: no colour transform.
    if (page.samplesPerPixel == 3 && page.photometric == 2)
        img.filter += " /DecodeParms << /ColorTransform 0 >>";
    return true;
}

// Page `page` (0-based) of a TIFF as PDF image data: passed through where
// the layout allows, decoded and encoded otherwise. `key`: set to the page's
// key where its data was read as it is stored (left as it is otherwise).
core::Result PdfImageFromTiffPage(const QString& source, const detail::TiffBytes& bytes,
                                  const detail::TiffLayout& layout, int page, bool compress,
                                  int quality, PdfImage& img, QString* key = nullptr) {
    // Tries three ways, from cheap to costly: the stored bytes by the page's own layout, then the
    // raw G4 strip through libtiff, then a full decode. Without compress the first two are
    // skipped, because both deliver encoded data.
    detail::TiffPageLayout facts;
    core::Result status = layout.ReadPage(bytes, page, facts);
    if (!status)
        return status;
    if (compress && PassthroughImage(bytes, facts, quality, img, key))
        return {};
    // Opens the page straight at its directory offset instead of walking the chain, through the
    // descriptor already open where there is one and by path otherwise.
    TiffHandle tif =
        bytes.fd() >= 0
            ? TiffHandle::OpenAtDirectory(bytes.fd(), source, layout.directoryOffset(page),
                                          layout.bigEndian(), layout.bigTiff())
            : TiffHandle::OpenAtDirectory(source, layout.directoryOffset(page), layout.bigEndian(),
                                          layout.bigTiff());
    if (!tif)
        return core::Fail(core::FailKind::Corrupt,
                          QString("page %1 of %2 cannot be read").arg(page + 1).arg(source));
    if (compress && G4FromTiff(tif.get(), img))
        return {};
    PixPtr pix;
    status = detail::ReadTiffDirectory(tif.get(), pix);
    return status ? PdfImageFromPix(pix.get(), compress, quality, img) : status;
}

// The way for any decoded image. The result is G4 for 1-bit images and JPEG for deeper ones when
// compress is set, else plain samples.
core::Result PdfImageFromPix(Pix* source, bool compress, int quality, PdfImage& img) {
    // The code below tells apart only the depths 1, 8 and 32 of the normalised copy; source itself
    // is not written to.
    PixPtr pix = detail::NormalizeForWrite(source);
    if (!pix)
        return core::Fail(core::FailKind::BadArgument, "image cannot be prepared for writing");
    const int depth = pixGetDepth(pix.get());
    const int w = pixGetWidth(pix.get()), h = pixGetHeight(pix.get());
    img.width = w;
    img.height = h;
    img.xDpi = pixGetXRes(pix.get());
    // A missing vertical resolution follows the horizontal one. If both are 0, WritePage puts in
    // the default.
    img.yDpi = pixGetYRes(pix.get()) > 0 ? pixGetYRes(pix.get()) : img.xDpi;
    img.colorSpace = depth == 32 ? "/DeviceRGB" : "/DeviceGray";
    img.bitsPerComponent = depth == 1 ? 1 : 8;
    if (compress && depth == 1) {
        // G4 data is made by writing a one-page TIFF into memory and taking its strip out again
        // with G4FromTiff, so the encoder has to produce a single strip.
        detail::MemoryStream stream;
        {
            // The inner block ends the writer's life before the stream is read. Close must succeed
            // first, since the encoder's last data and the directory may be written only then.
            TiffHandle out = TiffHandle::OpenMemory(&stream, "w");
            core::Result st = out ? detail::WriteTiffDirectory(out.get(), pix.get(),
                                                               detail::TiffCodec::G4, quality)
                                  : core::Fail(core::FailKind::WriteFailed, "G4 encoder");
            if (!st || !out.Close())
                return st ? core::Fail(core::FailKind::WriteFailed, "G4 encoding failed") : st;
        }
        // The writer leaves the position behind its data; the reader has to start at the
        // beginning.
        stream.pos = 0;
        TiffHandle in = TiffHandle::OpenMemory(&stream, "r");
        if (!in || !G4FromTiff(in.get(), img))
            return core::Fail(core::FailKind::WriteFailed, "G4 encoding failed");
        // G4FromTiff has just filled in the resolution read back from the temporary TIFF; the
        // image's own values are put back over it.
        img.xDpi = pixGetXRes(pix.get());
        img.yDpi = pixGetYRes(pix.get()) > 0 ? pixGetYRes(pix.get()) : img.xDpi;
        return {};
    }
    if (compress) {
        l_uint8* raw = nullptr;
        size_t size = 0;
        // Leptonica returns 0 for success, so any other value is a failure. The quality is held to
        // 1 to 100, whatever the caller asks for.
        if (pixWriteMemJpeg(&raw, &size, pix.get(), std::clamp(quality, 1, 100), 0) || !raw)
            return core::Fail(core::FailKind::WriteFailed, "JPEG encoding failed");
        std::unique_ptr<l_uint8, LeptFree> owned(raw);
        img.data.assign(raw, raw + size);
        img.filter = "/Filter /DCTDecode";
        return {};
    }
    const int wpl = pixGetWpl(pix.get());
    const l_uint32* data = pixGetData(pix.get());
    // Leptonica pads rows to 32-bit words, PDF rows only to whole bytes. A row of 10 pixels takes
    // 2 bytes at depth 1, 10 at depth 8 and 30 at depth 32, where the fourth byte of each pixel is
    // dropped.
    const size_t rowBytes = depth == 1 ? size_t(w + 7) / 8 : depth == 8 ? size_t(w) : size_t(w) * 3;
    img.data.resize(rowBytes * size_t(h));
    std::uint8_t* d = img.data.data();
    for (int y = 0; y < h; ++y) {
        const l_uint32* line = data + size_t(y) * wpl;
        if (depth == 32) {
            for (int x = 0; x < w; ++x) {
                *d++ = std::uint8_t(line[x] >> 24);
                *d++ = std::uint8_t(line[x] >> 16);
                *d++ = std::uint8_t(line[x] >> 8);
            }
        } else {
            // Picks bytes from the top of each word by shifting, so the result does not depend on
            // the machine's byte order. Byte 5 of a row is in word 1, shifted right by 16.
            for (size_t i = 0; i < rowBytes; ++i)
                *d++ = std::uint8_t(line[i >> 2] >> (24 - 8 * (i & 3)));
        }
    }
    // Our 1 bits are black; PDF gray 1 is white.
    if (depth == 1)
        img.decode = "/Decode [1 0]";
    return {};
}

// The result of fclose is lost here, which is why PdfOut::Close flushes and checks before it lets
// the file go.
struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// Writes objects and remembers where each starts.
class PdfOut {
public:
    // startOffset is the position in the file of the first byte to be written: 0 for a new file,
    // the old length when appending. The offsets in the cross-reference table count from it.
    bool Open(const QString& path, const char* mode, std::uint64_t startOffset) {
        file_.reset(std::fopen(QFile::encodeName(path).constData(), mode));
        offset_ = startOffset;
        if (!file_)
            error_ = errno;
        return file_ != nullptr;
    }
    bool ok() const { return ok_ && file_ != nullptr; }
    // What the system said when opening or writing failed first.
    QString why() const {
        return error_ ? QString::fromLocal8Bit(std::strerror(error_))
                      : QStringLiteral("write error");
    }
    std::uint64_t offset() const { return offset_; }

    // After the first failure further calls do nothing, so callers can write a whole page and ask
    // ok() or Close() once. The first error stays the one that why() reports.
    void Put(const void* data, size_t size) {
        if (!ok() || size == 0)
            return;
        if (std::fwrite(data, 1, size, file_.get()) != size) {
            ok_ = false;
            error_ = errno;
        }
        offset_ += size;
    }
    void Put(const QByteArray& text) { Put(text.constData(), size_t(text.size())); }

    void BeginObject(int number) {
        // Objects may be begun in any order: the list grows to the highest number seen, and NewPdf
        // writes object 2 last.
        if (offsets_.size() <= size_t(number))
            offsets_.resize(size_t(number) + 1, 0);
        // Noted before the header goes out, as a cross-reference entry must point at the object's
        // number.
        offsets_[size_t(number)] = offset_;
        Put(QByteArray::number(number) + " 0 obj\n");
    }
    void EndObject() { Put(QByteArray("endobj\n")); }
    // Meant for numbers already begun; the index is not checked.
    std::uint64_t OffsetOf(int number) const { return offsets_[size_t(number)]; }

    // Image, content and page objects for one page; returns the page object.
    // With a text font (its object number), the page's words go over the
    // image invisibly.
    int WritePage(const PdfImage& img, int firstNumber, int fontObj = 0) {
        // Uses exactly three numbers from firstNumber on. Callers advance by three and rely on the
        // page object being the last.
        const int imageObj = firstNumber, contentObj = firstNumber + 1, pageObj = firstNumber + 2;
        BeginObject(imageObj);
        QByteArray dict = "<< /Type /XObject /Subtype /Image /Width " +
                          QByteArray::number(img.width) + " /Height " +
                          QByteArray::number(img.height) + " /ColorSpace " + img.colorSpace +
                          " /BitsPerComponent " + QByteArray::number(img.bitsPerComponent);
        if (!img.filter.isEmpty())
            dict += " " + img.filter;
        if (!img.decode.isEmpty())
            dict += " " + img.decode;
        dict += " /Length " + QByteArray::number(qulonglong(img.data.size())) + " >>\nstream\n";
        Put(dict);
        Put(img.data.data(), img.data.size());
        Put(QByteArray("\nendstream\n"));
        EndObject();

        // Pixels become points at 72 to the inch: 2480 pixels at 300 dpi make 595.2 points. Each
        // axis uses its own resolution, so pages with unequal ones keep their proportions.
        const double wpt = img.width * 72.0 / (img.xDpi > 0 ? img.xDpi : detail::kDefaultDpi);
        const double hpt = img.height * 72.0 / (img.yDpi > 0 ? img.yDpi : detail::kDefaultDpi);
        const QByteArray W = QByteArray::number(wpt, 'f', 3), H = QByteArray::number(hpt, 'f', 3);
        // An image fills a unit square in PDF, so the matrix stretches it to the page. The q and Q
        // around it keep that scale from reaching the words that follow.
        QByteArray content = "q " + W + " 0 0 " + H + " 0 0 cm /Im1 Do Q\n";
        // The font and the /Text entry are named in the resources only if this gives something, so
        // a page without words refers to no font.
        const QByteArray words = fontObj && img.text
                                     ? detail::TextLayerContent(*img.text, wpt, hpt, "F1")
                                     : QByteArray();
        content += words;
        BeginObject(contentObj);
        Put("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
            "endstream\n");
        EndObject();

        BeginObject(pageObj);
        Put("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + W + " " + H +
            "] /Resources << /XObject << /Im1 " + QByteArray::number(imageObj) + " 0 R >>" +
            (words.isEmpty() ? QByteArray()
                             : " /Font << /F1 " + QByteArray::number(fontObj) + " 0 R >>") +
            " /ProcSet [/PDF /ImageB /ImageC" + (words.isEmpty() ? "" : " /Text") +
            "] >> /Contents " + QByteArray::number(contentObj) + " 0 R >>\n");
        EndObject();
        return pageObj;
    }

    // Object 2 is the page list that each page names as its parent. ReadOurPdf matches this exact
    // order of keys, so the two have to change together.
    void WritePages(const QByteArray& kids, int count) {
        BeginObject(2);
        Put("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>\n");
        EndObject();
    }

    // One xref section for the objects in [first, last] plus object 2, then
    // the trailer.
    void WriteXrefAndTrailer(int first, int last, bool withHead, std::int64_t prev) {
        // Taken before anything of the table is written, because startxref must give the position
        // of the word xref.
        const std::uint64_t xref = offset_;
        auto entry = [](std::uint64_t off) {
            char line[32];
            std::snprintf(line, sizeof line, "%010llu 00000 n \n", (unsigned long long)off);
            // An entry has to be exactly 20 bytes: ten digits, a space, five digits, a space, n, a
            // space and the line end. Readers find entries by that fixed width.
            return QByteArray(line, 20);
        };
        QByteArray out = "xref\n";
        if (withHead) {
            // A new file lists every object from 0.
            out += "0 " + QByteArray::number(last + 1) + "\n0000000000 65535 f \n";
            // Needs an offset for each number from 1 to last. A new file with one page and no
            // words has objects 1 to 5, so its section starts with "0 6" and /Size is 6.
            for (int n = 1; n <= last; ++n)
                out += entry(OffsetOf(n));
        } else {
            // An update lists only what is new: the head of the free list, the rewritten page list
            // and the added objects. The rest is found through /Prev.
            out += "0 1\n0000000000 65535 f \n2 1\n" + entry(OffsetOf(2));
            out += QByteArray::number(first) + " " + QByteArray::number(last - first + 1) + "\n";
            for (int n = first; n <= last; ++n)
                out += entry(OffsetOf(n));
        }
        out += "trailer\n<< /Size " + QByteArray::number(last + 1) + " /Root 1 0 R";
        if (prev >= 0)
            out += " /Prev " + QByteArray::number(prev);
        out += " >>\nstartxref\n" + QByteArray::number(qulonglong(xref)) + "\n%%EOF\n";
        Put(out);
    }

    bool Close() {
        // Buffered bytes may fail to reach the disk only now, so the flush decides whether the
        // file was written. The error number is read before the file is closed, as closing may
        // change it.
        bool good = ok() && std::fflush(file_.get()) == 0;
        if (file_ && ok_ && !good)
            error_ = errno;
        file_.reset();
        return good;
    }

private:
    // Null before Open, after a failed Open and after Close; ok() is false in each case.
    std::unique_ptr<std::FILE, FileCloser> file_;
    // Counted along with the writes, not asked from the file.
    std::uint64_t offset_ = 0;
    // Indexed by object number; 0 stands for an object that has not been begun.
    std::vector<std::uint64_t> offsets_;
    bool ok_ = true;
    int error_ = 0;
};

// A complete new PDF, written into a temporary file beside the target and
// renamed over it by Finish; pages are added one at a time.
class NewPdf {
public:
    explicit NewPdf(const QString& target) : target_(target) {
        // The temporary file is beside the target so that it can be renamed over it. A failure
        // here is kept in status_, makes Add do nothing and comes out of Finish.
        temp_ = core::CreateTempFileBeside(target);
        if (temp_.isEmpty()) {
            status_ = core::Fail(core::FailKind::WriteFailed, "no temporary file beside " + target);
            return;
        }
        if (!out_.Open(temp_, "wb", 0)) {
            status_ = core::Fail(core::FailKind::WriteFailed,
                                 "cannot write " + temp_ + ": " + out_.why());
            return;
        }
        // The four bytes above 127 in the comment line mark the file as binary for tools that
        // would otherwise treat it as text.
        out_.Put(QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
        // The catalogue is object 1 and already names object 2, which Finish writes. Pages and
        // font therefore number from 3.
        out_.BeginObject(1);
        out_.Put(QByteArray("<< /Type /Catalog /Pages 2 0 R >>\n"));
        out_.EndObject();
    }
    ~NewPdf() {
        // Runs when Finish was never reached, for example after an exception. The file is closed
        // before it is removed, as some systems do not delete an open file.
        if (!finished_) {
            out_.Close();
            if (!temp_.isEmpty())
                QFile::remove(temp_);
        }
    }
    NewPdf(const NewPdf&) = delete;
    NewPdf& operator=(const NewPdf&) = delete;

    bool ok() const { return status_ && out_.ok(); }
    QString why() const { return out_.why(); }
    void Add(const PdfImage& img) {
        if (!ok())
            return;
        // If the first page already has words, the font takes objects 3 to 8 and the page 9 to 11.
        // Pages written earlier without words need no font, and later ones share this one.
        if (img.text && !img.text->words.empty() && fontObj_ == 0) {
            // The text font, once per file, before the first page with words.
            fontObj_ = nextObj_;
            const std::vector<QByteArray> objects = detail::TextFontObjects(fontObj_);
            for (const QByteArray& body : objects) {
                out_.BeginObject(nextObj_++);
                out_.Put(body);
                out_.EndObject();
            }
        }
        const int page = out_.WritePage(img, nextObj_, fontObj_);
        kids_ += (count_ ? " " : "") + QByteArray::number(page) + " 0 R";
        // Has to match the three numbers that WritePage uses.
        nextObj_ += 3;
        ++count_;
    }
    // Ends the file with `status` (a failure of the caller drops it).
    core::Result Finish(core::Result status) {
        // Set first, so that the destructor leaves the files alone whatever happens below.
        finished_ = true;
        // A failure from opening the temporary file comes before the caller's status, as it
        // happened earlier.
        if (!status_)
            status = status_;
        if (status && count_ == 0)
            status = core::Fail(core::FailKind::BadArgument, "no pages to write");
        if (status) {
            // The page list can only be written now that the pages are known, and the table after
            // it, since it needs the offset of object 2.
            out_.WritePages(kids_, count_);
            out_.WriteXrefAndTrailer(1, nextObj_ - 1, true, -1);
        }
        // Closes in every case, but a failure to close does not hide an earlier one. The rename
        // waits until the data is flushed, so the target is replaced only by a complete file.
        if (!out_.Close() && status)
            status = core::Fail(core::FailKind::WriteFailed,
                                "cannot write " + temp_ + ": " + out_.why());
        if (status) {
            if (const core::Result renamed = core::ReplaceWithTempFile(temp_, target_); !renamed)
                status = core::Fail(core::FailKind::WriteFailed,
                                    "cannot replace " + target_ + ": " + renamed.text());
        }
        // Covers every failure above, including a failed rename; the target has not been replaced
        // in these cases.
        if (!status && !temp_.isEmpty())
            QFile::remove(temp_);
        return status;
    }

private:
    QString target_, temp_;
    PdfOut out_;
    core::Result status_;
    QByteArray kids_;
    int count_ = 0, nextObj_ = 3, fontObj_ = 0;
    bool finished_ = false;
};

// Writes a complete new PDF. `next` hands out the pages one at a time: it
// fills the image and returns true, returns false at the end, or sets a
// failure.
template <class NextPage> core::Result WriteNewPdf(const QString& target, NextPage next) {
    NewPdf pdf(target);
    core::Result status;
    PdfImage img;
    while (status && pdf.ok() && next(img, status)) {
        pdf.Add(img);
        // A fresh image for each page, so that no filter, decode array or words carry over from
        // the last one.
        img = PdfImage();
    }
    return pdf.Finish(status);
}

// What an incremental update needs to know about a PDF we wrote.
struct PdfTail {
    std::int64_t xrefOffset = -1;
    int size = 0;    // /Size of the trailer: the next free object number
    QByteArray kids; // the page references of object 2
    int count = 0;
};

// Reads just enough to append: the last cross-reference section, its trailer and the page list. It
// accepts only the form that PdfOut writes and answers Unsupported for the rest. The file must be
// open for reading.
core::Result ReadOurPdf(QFile& file, PdfTail& tail) {
    const auto notOurs = [&file](const char* why) {
        return core::Fail(core::FailKind::Unsupported,
                          QString("cannot append to %1: %2").arg(file.fileName(), why));
    };
    const qint64 size = file.size();
    // startxref is looked for in the last 1024 bytes, and the last one counts because each update
    // adds its own. A shorter file is read from its start.
    file.seek(std::max<qint64>(0, size - 1024));
    const QByteArray end = file.read(1024);
    const int sx = end.lastIndexOf("startxref");
    if (sx < 0)
        return notOurs("no startxref");
    // Takes the first line after the nine letters of startxref. Text that is no number gives 0,
    // which the next check refuses.
    tail.xrefOffset = end.mid(sx + 9).trimmed().split('\n').value(0).trimmed().toLongLong();
    if (tail.xrefOffset <= 0 || tail.xrefOffset >= size)
        return notOurs("bad startxref");
    file.seek(tail.xrefOffset);
    const QByteArray xref = file.read(size - tail.xrefOffset);
    if (!xref.startsWith("xref"))
        return notOurs("no classic cross-reference table");
    // Find object 2 in the newest section.
    std::int64_t pagesOffset = -1;
    // Starts behind the four letters of xref.
    qsizetype pos = 4;
    // Returns the next line that is not blank and leaves pos at its end; at the end of the data it
    // returns an empty line.
    auto nextLine = [&xref, &pos]() {
        while (pos < xref.size() && (xref[pos] == '\n' || xref[pos] == '\r' || xref[pos] == ' '))
            ++pos;
        qsizetype e = pos;
        while (e < xref.size() && xref[e] != '\n' && xref[e] != '\r')
            ++e;
        QByteArray line = xref.mid(pos, e - pos);
        pos = e;
        return line;
    };
    for (;;) {
        const qsizetype lineStart = pos;
        QByteArray head = nextLine().trimmed();
        // Steps back to the start of the line, so that the trailer text cut out below begins with
        // its keyword.
        if (head.startsWith("trailer")) {
            pos = lineStart;
            break;
        }
        QList<QByteArray> parts = head.split(' ');
        if (parts.size() != 2 || head.isEmpty())
            return notOurs("damaged cross-reference table");
        // A section head gives the first object number and the count. In a new file "0 6" puts
        // object 2 at i = 2; in an update "2 1" puts it at i = 0. The newest section is enough, as
        // each append writes object 2 again.
        const int first = parts[0].toInt(), n = parts[1].toInt();
        for (int i = 0; i < n; ++i) {
            QByteArray entry = nextLine();
            if (first + i == 2 && entry.size() >= 10)
                pagesOffset = entry.left(10).toLongLong();
        }
        if (pos >= xref.size())
            return notOurs("no trailer");
    }
    const QByteArray trailer = xref.mid(pos);
    QRegularExpressionMatch m =
        QRegularExpression(R"(/Size\s+(\d+))").match(QString::fromLatin1(trailer));
    if (!m.hasMatch() ||
        !QRegularExpression(R"(/Root\s+1\s+0\s+R)").match(QString::fromLatin1(trailer)).hasMatch())
        return notOurs("unexpected trailer");
    // /Size is one above the highest object number, so it is the first number free for the new
    // page.
    tail.size = m.captured(1).toInt();
    if (pagesOffset <= 0 || pagesOffset >= size)
        return notOurs("no page list");
    file.seek(pagesOffset);
    const QByteArray pages = file.read(std::min<qint64>(size - pagesOffset, 64 << 20));
    // The search for the object's end stops at 64 MiB; a page list that does not end within that
    // is refused.
    const qsizetype endObj = pages.indexOf("endobj");
    const QString body = QString::fromLatin1(pages.left(endObj));
    QRegularExpressionMatch kids =
        QRegularExpression(
            R"(^2 0 obj\s*<<\s*/Type\s*/Pages\s*/Kids\s*\[([^\]]*)\]\s*/Count\s+(\d+))")
            .match(body);
    if (endObj < 0 || !kids.hasMatch())
        return notOurs("unexpected page list");
    tail.kids = kids.captured(1).trimmed().toLatin1();
    tail.count = kids.captured(2).toInt();
    return {};
}

// Adds one page as an incremental update: the old bytes stay as they are and new objects go behind
// them. With an old /Size of 12 the page takes objects 12 to 14, object 2 is written anew, and the
// new /Size is 15.
core::Result AppendToPdf(const QString& target, const PdfImage& img) {
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        return core::Fail(core::FailKind::NotFound,
                          "cannot read " + target + ": " + file.errorString());
    PdfTail tail;
    core::Result status = ReadOurPdf(file, tail);
    // Serves both as the offset of the first new byte and as the length to go back to if writing
    // fails.
    const qint64 oldSize = file.size();
    file.close();
    if (!status)
        return status;
    PdfOut out;
    if (!out.Open(target, "ab", std::uint64_t(oldSize)))
        return core::Fail(core::FailKind::WriteFailed, "cannot write " + target + ": " + out.why());
    const int first = tail.size;
    // No font object is passed, so words in img.text are not written on this way.
    const int page = out.WritePage(img, first);
    out.WritePages(tail.kids + (tail.kids.isEmpty() ? "" : " ") + QByteArray::number(page) + " 0 R",
                   tail.count + 1);
    out.WriteXrefAndTrailer(first, first + 2, false, tail.xrefOffset);
    if (!out.Close()) {
        // Only bytes behind the old end were written; cut them off again.
        const QString why = out.why();
        QFile::resize(target, oldSize);
        return core::Fail(core::FailKind::WriteFailed, "cannot append to " + target + ": " + why);
    }
    return {};
}

// Appending to a target that does not exist yet starts a new file, so a caller can pass append
// from the first page on.
core::Result WritePdfImage(const QString& target, PdfImage img, bool append) {
    if (append && QFileInfo(target).isFile())
        return AppendToPdf(target, img);
    bool given = false;
    return WriteNewPdf(target, [&](PdfImage& slot, core::Result&) {
        if (given)
            return false;
        // The image is moved out on the first call; given makes the second call end the file.
        slot = std::move(img);
        given = true;
        return true;
    });
}

} // namespace

core::Result WritePdfPage(const QString& target, const Image& page, bool compress, int jpegQuality,
                          bool append) {
    if (page.IsEmpty())
        return core::Fail(core::FailKind::BadArgument, "no image to save");
    PdfImage img;
    core::Result status = PdfImageFromPix(page.pix(), compress, jpegQuality, img);
    return status ? WritePdfImage(target, std::move(img), append) : status;
}

core::Result WritePdfPageFromFile(const QString& target, const QString& source, int page,
                                  bool compress, int jpegQuality, bool append) {
    // page counts from 1 here and from 0 in PdfImageFromTiffPage.
    if (DetectImageFormat(source) == ImageFormat::Tiff) {
        // Straight to the page's directory: an export calls this for every
        // page of a long document.
        detail::TiffLayout layout;
        core::Result chain;
        std::unique_ptr<detail::TiffBytes> bytes = detail::OpenTiffLayout(source, layout, chain);
        // If the layout cannot be opened or does not list the page, control falls through to
        // ReadPage, whose failure then goes to the caller.
        if (bytes && page >= 1 && page <= layout.pageCount()) {
            PdfImage img;
            core::Result status =
                PdfImageFromTiffPage(source, *bytes, layout, page - 1, compress, jpegQuality, img);
            return status ? WritePdfImage(target, std::move(img), append) : status;
        }
    }
    const core::Expected<Image> image = ReadPage(source, page);
    return image ? WritePdfPage(target, *image, compress, jpegQuality, append)
                 : core::Result(image.failure());
}

core::Result WritePdfPagesFromFile(const QString& target, const QString& source, int first,
                                   int last, bool compress, int jpegQuality,
                                   const PdfPagesOptions& options, int* failedPage) {
    if (failedPage)
        *failedPage = 0;
    const std::shared_ptr<const TiffDocument> document = TiffDocument::Open(source);
    if (document && document->isTiff())
        return WritePdfPagesFromFile(target, *document, first, last, compress, jpegQuality, options,
                                     failedPage);
    // A source that is not a TIFF counts as one page, so any range other than 1 to 1 is refused
    // before the target is touched.
    const core::Expected<Image> image =
        first == 1 && last == 1
            ? ReadPage(source, 1)
            : core::Fail(core::FailKind::OutOfRange, "one page only in " + source);
    const core::Result status = image ? WritePdfPage(target, *image, compress, jpegQuality, false)
                                      : core::Result(image.failure());
    if (!status && failedPage)
        *failedPage = first;
    return status;
}

core::Result WritePdfPagesFromFile(const QString& target, const TiffDocument& document, int first,
                                   int last, bool compress, int jpegQuality,
                                   const PdfPagesOptions& options, int* failedPage) {
    if (failedPage)
        *failedPage = 0;
    const QString& source = document.path();
    const detail::TiffBytes& bytes = document.bytes();
    const detail::TiffLayout& layout = document.layout();
    // Starts as the state of the page chain and then carries the result of the whole export; take
    // sets it and Finish receives it. A damaged chain is refused before a temporary file is made.
    core::Result status = document.chainStatus();
    if (!status)
        return status.failure().Under("damaged TIFF " + source);
    if (first < 1 || last < first || last > layout.pageCount())
        return core::Fail(core::FailKind::OutOfRange,
                          QString("pages %1 to %2 not in %3").arg(first).arg(last).arg(source));

    // Pages passed through cost a read; pages to encode are made on every
    // core. Either way they are written in page order.
    struct Made {
        core::Result status;
        PdfImage img;
    };
    NewPdf pdf(target);
    const int count = last - first + 1;
    // Runs on several threads at once, so it puts its results into its own Made and leaves pdf,
    // status and failedPage to take. NoteKey and options.pageText are called from those threads
    // too.
    auto make = [&](int i) {
        Made made;
        // The words of a page go by its key: worked out here from the data
        // read for the PDF, the page's data is read once.
        QString key;
        // With first = 5, i = 2 reads page index 6, which is page 7 in the calls and messages that
        // count from 1. The key is asked for only when there are words to look up.
        made.status =
            PdfImageFromTiffPage(source, bytes, layout, first - 1 + i, compress, jpegQuality,
                                 made.img, options.pageText ? &key : nullptr);
        // The key stays empty when the page had to be decoded, and then there is nothing to note.
        if (!key.isEmpty())
            document.NoteKey(first + i, key);
        if (made.status && options.pageText) {
            const core::Result text = options.pageText(first + i, made.img.text);
            // The words' own kind (a cancel, a missing language) stays.
            if (!text)
                made.status = text.failure();
        }
        return made;
    };
    // Returning false ends the run; status then already holds the reason.
    auto take = [&](int i, Made& made) {
        if (!made.status) {
            status = made.status;
            // A cancel inside a page is no page's failure.
            if (failedPage && made.status.detail() != core::kCancelledDetail)
                *failedPage = first + i;
            return false;
        }
        pdf.Add(made.img);
        // Asked after each page, so that a full disk stops the export at that page and not after
        // the rest has been encoded.
        if (!pdf.ok()) {
            status = core::Fail(core::FailKind::WriteFailed,
                                "cannot write " + target + ": " + pdf.why());
            if (failedPage)
                *failedPage = first + i;
            return false;
        }
        return true;
    };
    const int threads = options.threads > 0 ? options.threads : core::WorkThreads();
    const int written = core::RunOrdered(count, threads, make, take, options.progress);
    // Fewer pages than asked for without a failure from take means the run was stopped from
    // outside, which is reported as a cancel.
    if (status && written < count)
        status = core::Fail(core::FailKind::Cancelled, core::kCancelledDetail);
    // Called after failures too: it then removes the temporary file and leaves an existing target
    // as it was.
    return pdf.Finish(status);
}

core::Result ConvertToPdf(const QString& source, const QString& target, bool compress,
                          int jpegQuality) {
    // A source that is not a TIFF has one page. For a TIFF a count below 1 means the directories
    // could not be read, and the export is not started.
    const int pages =
        DetectImageFormat(source) == ImageFormat::Tiff ? detail::CountTiffDirectories(source) : 1;
    if (pages < 1)
        return core::Fail(core::FailKind::Corrupt, "damaged TIFF " + source);
    return WritePdfPagesFromFile(target, source, 1, pages, compress, jpegQuality);
}

} // namespace ll::imaging
