/*
 * Edits and writes multi-page TIFF files by turning a request into a list of steps, where a step
 * names a page of an opened input or an image in memory. WritePlan carries the list out: MakePage
 * picks the cheapest way to get a page ready, from copying its compressed data to a full decode,
 * and the results are added in list order to a temporary file that then replaces the target.
 * AppendTiffPage extends the target in place where it can, and WriteTiffPages runs its own loop
 * because its pages come from a callback. Public functions take 1-based page numbers; plans and
 * MakePage use 0-based ones.
 */
#include "imaging/TiffFile.h"

#include "core/AtomicFile.h"
#include "core/OrderedWork.h"
#include "imaging/FaxG4.h"
#include "imaging/JpegJoin.h"
#include "imaging/TiffIo.h"
#include "imaging/TiffRewriter.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <leptonica/allheaders.h>
#include <map>
#include <vector>

namespace ll::imaging {

using detail::TiffCodec;
using detail::TiffHandle;

namespace {

TiffCodec CodecFor(const TiffWriteOptions& o) {
    // The depth decides between G4 and JPEG when the page is written.
    return o.compress ? TiffCodec::Jpeg : TiffCodec::None;
}

// One page of the rewritten file: either page `page` (0-based) of input
// `input`, or pixels. `convert`: a page not in our passthrough layout is
// brought to it.
struct PlanStep {
    // Index into the plan's inputs, not a pointer, because ComposeTiffFile still grows that vector
    // while it adds steps. It stays -1 when `image` is set, so test `image` before using it as an
    // index.
    int input = -1;
    int page = 0;
    // Borrowed, not owned: the caller's image has to live until WritePlan returns. Steps are
    // filled by position ({input, page, image, convert, exportPage}), so the order of these fields
    // matters.
    const Image* image = nullptr;
    bool convert = false;
    // An export: the page is written by the plan's encoding options.
    bool exportPage = false;
};

// A source file as the plan sees it. An Input that was never opened keeps count 0, which
// InsertImpl uses to treat a missing target as a document without pages.
struct Input {
    QString path;
    std::unique_ptr<detail::TiffBytes> bytes; // empty when the file is not a TIFF
    detail::TiffLayout layout;
    ImageFormat format = ImageFormat::Unknown;
    int count = 0;
};

// Opens a TIFF's directory chain; other image formats count as one page.
core::Result OpenInput(Input& in) {
    core::Result status;
    // Two separate answers come back: null bytes mean the file could not be opened at all, while
    // `status` tells how the walk over its directories went.
    in.bytes = detail::OpenTiffLayout(in.path, in.layout, status);
    if (!in.bytes)
        return core::Fail(core::FailKind::NotFound, "file not found: " + in.path);
    if (status.kind() == core::FailKind::UnknownFormat) {
        // Dropping the bytes marks the input as not a TIFF; MakePage and WritePlan test exactly
        // this to decide that the page must be decoded and encoded.
        in.bytes.reset();
        in.format = DetectImageFormat(in.path);
        // Asking for the image's facts now reports an unreadable file before a temporary file is
        // created or a page is written.
        if (const core::Expected<ImageInfo> info = GetImageInfo(in.path, 1); !info)
            return info.failure();
        in.count = 1;
        return {};
    }
    // A chain with a damaged part is refused as a whole, even if pages before the damage were
    // listed, so that a rewrite cannot silently drop the pages behind it.
    if (!status)
        return detail::Amended(status.failure(), ": " + in.path);
    in.format = ImageFormat::Tiff;
    in.count = in.layout.pageCount();
    return {};
}

// Compressions that lose detail: a page coming from one of them may be
// encoded as JPEG again; any other page is kept lossless.
bool IsLossyCompression(int compression) {
    // The numbers are values of the TIFF Compression tag. LZW (5), for example, falls to the
    // default, so PassthroughCodec picks Deflate and the pixels survive unchanged.
    switch (compression) {
    case 6:     // old-style JPEG
    case 7:     // JPEG
    case 34712: // JPEG 2000
    case 34892: // lossy JPEG (DNG)
    case 50001: // WebP
    case 50002: // JPEG XL
        return true;
    default:
        return false;
    }
}

// The codec that brings decoded pixels to our passthrough layout: G4 for
// bilevel pages (chosen by the depth), JPEG for pages that were lossy
// already, Deflate for the rest.
TiffCodec PassthroughCodec(bool lossySource) {
    return lossySource ? TiffCodec::Jpeg : TiffCodec::Deflate;
}

// A JPEG page of several strips as one strip, its coefficients moved
// unchanged; false when the strips cannot be joined.
bool JoinJpegPage(const Input& in, const detail::TiffPageLayout& layout, detail::EncodedPage& out) {
    // Joining needs strips that follow one another down the page in one 8-bit scan layout: grey
    // min-is-black, or three interleaved samples as RGB (2) or YCbCr (6). With separate planes a
    // strip holds only one component. A page with a single strip has nothing to join and is left
    // to the other ways in MakePage.
    if (layout.compression != 7 || layout.tiled || layout.dataOffsets.size() < 2 ||
        layout.bitsPerSample != 8 || layout.orientation != 1 ||
        (layout.planar != 1 && layout.samplesPerPixel > 1) ||
        !((layout.samplesPerPixel == 1 && layout.photometric == 1) ||
          (layout.samplesPerPixel == 3 && (layout.photometric == 2 || layout.photometric == 6))))
        return false;
    detail::JpegStrips strips;
    strips.width = layout.width;
    strips.height = layout.height;
    // RowsPerStrip may legally exceed the page height, so it is limited to the rows that exist.
    strips.rowsPerStrip = std::min(layout.rowsPerStrip, layout.height);
    // Tag 347 (JPEGTables) holds quantization and Huffman tables shared by the strips, which may
    // leave them out of their own data; without it such strips cannot be interpreted.
    for (const detail::TiffEntry& e : layout.entries)
        if (e.tag == 347)
            strips.tables = e.value;
    for (std::size_t k = 0; k < layout.dataOffsets.size(); ++k) {
        std::vector<std::uint8_t> strip(std::size_t(layout.dataSizes[k]));
        if (!in.bytes->Read(layout.dataOffsets[k], strip.data(), strip.size()))
            return false;
        strips.strips.push_back(std::move(strip));
    }
    std::vector<std::uint8_t> joined;
    if (!detail::JoinJpegStrips(strips, joined))
        return false;
    // `out` is touched only once the strips have been joined, so a false return above leaves it
    // clean for the next way that MakePage tries.
    out.page = layout;
    auto& entries = out.page.entries;
    // The shared tables entry no longer belongs to the joined data, and the old RowsPerStrip (278)
    // would contradict the single strip, so both go before the new value is added.
    entries.erase(
        std::remove_if(entries.begin(), entries.end(),
                       [](const detail::TiffEntry& e) { return e.tag == 347 || e.tag == 278; }),
        entries.end());
    // Type 4 is a 32-bit LONG with a count of 1, stored low byte first: a height of 3508 (0x0DB4)
    // becomes B4 0D 00 00.
    detail::TiffEntry rows{278, 4, 1, {}};
    rows.value = {std::uint8_t(layout.height), std::uint8_t(layout.height >> 8),
                  std::uint8_t(layout.height >> 16), std::uint8_t(layout.height >> 24)};
    entries.push_back(std::move(rows));
    out.page.rowsPerStrip = layout.height;
    // The offset is relative to the in-memory bytes set below, not to the source file, and the
    // joined strip starts at their beginning.
    out.page.dataOffsets = {0};
    out.page.dataSizes = {joined.size()};
    // Worked out again because the flag copied from `layout` described the page while it still had
    // several strips.
    out.page.passthroughReady = detail::IsPassthroughReady(out.page);
    out.bytes = detail::TiffBytes::FromMemory(std::move(joined));
    return true;
}

// The resolution of a page from its directory entries, as ReadPageFacts
// gives it.
void LayoutDpi(const detail::TiffPageLayout& page, int& xDpi, int& yDpi) {
    // Zero stands for a missing or unusable value until toDpi turns it into the default.
    float x = 0, y = 0;
    int unit = RESUNIT_INCH;
    for (const detail::TiffEntry& e : page.entries) {
        auto word = [&e](std::size_t at) {
            return std::uint32_t(e.value[at]) | std::uint32_t(e.value[at + 1]) << 8 |
                   std::uint32_t(e.value[at + 2]) << 16 | std::uint32_t(e.value[at + 3]) << 24;
        };
        // A RATIONAL (type 5) is two 32-bit numbers, numerator then denominator, so 300/1 gives
        // 300. A wrong type, a short value or a zero denominator gives 0 instead of reading past
        // the value or dividing by zero.
        auto rational = [&]() -> float {
            if (e.type != 5 || e.value.size() < 8 || word(4) == 0)
                return 0;
            return float(double(word(0)) / double(word(4)));
        };
        if (e.tag == 282)
            x = rational();
        else if (e.tag == 283)
            y = rational();
        else if (e.tag == 296 && e.value.size() >= 2)
            unit = e.value[0] | e.value[1] << 8;
    }
    // Takes a copy of `unit`, so it must be defined after the loop has seen tag 296. With
    // centimetres, 118.11 becomes 299.9994 and rounds to 300. No unit, a value that is not
    // positive, or a result outside 1 to 100000 gives the default.
    auto toDpi = [unit](float r) {
        if (!(r > 0) || unit == RESUNIT_NONE)
            return detail::kDefaultDpi;
        const double dpi = unit == RESUNIT_CENTIMETER ? r * 2.54 : r;
        return dpi >= 1 && dpi <= 100000 ? int(std::lround(dpi)) : detail::kDefaultDpi;
    };
    xDpi = toDpi(x);
    // A page that gives only a horizontal resolution is taken to have square pixels.
    yDpi = toDpi(y > 0 ? y : x);
}

// A G4 page in strips, min-is-black or not, as one min-is-white G4 strip,
// recoded from the colour changes of its rows without ever becoming pixels.
// False when the page is not such a page or its data is not plain G4: it is
// then decoded the long way, which deals with whatever libtiff deals with.
bool RecodeG4Page(const Input& in, const detail::TiffPageLayout& layout, detail::EncodedPage& out) {
    const std::uint32_t w = layout.width, h = layout.height;
    // Photometric 0xffff is let through as well and, since only min-is-black sets `invert`, is
    // handled like min-is-white. Ruling out zero width and height here also keeps the clamp and
    // the strip arithmetic below valid.
    if (layout.compression != COMPRESSION_CCITTFAX4 || layout.tiled || layout.needsReencode ||
        layout.bitsPerSample != 1 || layout.samplesPerPixel != 1 || layout.fillOrder != 1 ||
        layout.orientation != 1 || (layout.group4Options & GROUP4OPT_UNCOMPRESSED) ||
        !(layout.photometric == PHOTOMETRIC_MINISWHITE ||
          layout.photometric == PHOTOMETRIC_MINISBLACK || layout.photometric == 0xffff) ||
        w == 0 || h == 0 || std::int64_t(w) * h > detail::kMaxPagePixels)
        return false;
    // At least 1, because it is a divisor below, and at most the height, so that a huge
    // RowsPerStrip simply means one strip.
    const std::uint32_t rowsPerStrip = std::clamp<std::uint32_t>(layout.rowsPerStrip, 1, h);
    // Rounds up: 3508 rows at 1000 per strip give (3508 + 999) / 1000 = 4 strips. Fewer listed
    // strips than that reject the page; extra ones are not read.
    const std::size_t strips = (std::size_t(h) + rowsPerStrip - 1) / rowsPerStrip;
    if (layout.dataOffsets.size() < strips)
        return false;
    // One encoder runs across all strips. G4 codes a row against the row above it, and a strip
    // starts afresh, so the strips' data cannot just be strung together; their rows have to be
    // coded again as one sequence.
    detail::G4Encoder coder(w);
    coder.Reserve(std::size_t(h) * 16 + 64);
    const bool invert = layout.photometric == PHOTOMETRIC_MINISBLACK;
    // Kept outside the lambda so that its memory is reused from row to row.
    std::vector<std::int32_t> inverted;
    const auto take = [&](const std::vector<std::int32_t>& changes) {
        if (!invert) {
            coder.AddRow(changes);
            return;
        }
        // Black stored as 0: the colours turn over, and with them whether
        // the row changes colour at its first pixel.
        if (changes.front() == 0) {
            inverted.assign(changes.begin() + 1, changes.end());
        } else {
            inverted.assign(1, 0);
            inverted.insert(inverted.end(), changes.begin(), changes.end());
        }
        coder.AddRow(inverted);
    };
    std::vector<std::uint8_t> strip;
    for (std::size_t s = 0; s < strips; ++s) {
        const std::uint32_t first = std::uint32_t(s) * rowsPerStrip;
        // The size comes from the file, so it is checked against the limit before memory is
        // allocated for it.
        if (layout.dataSizes[s] > std::uint64_t(detail::kMaxTiffAlloc))
            return false;
        strip.resize(std::size_t(layout.dataSizes[s]));
        // The last strip may be shorter: with 3508 rows at 1000 per strip it starts at row 3000
        // and holds min(1000, 508) = 508 rows. A failure here discards the rows coded so far, and
        // MakePage goes on to decode the page.
        if (!in.bytes->Read(layout.dataOffsets[s], strip.data(), strip.size()) ||
            !detail::DecodeG4(strip.data(), strip.size(), w, std::min(rowsPerStrip, h - first),
                              take))
            return false;
    }
    int xDpi = 0, yDpi = 0;
    LayoutDpi(layout, xDpi, yDpi);
    return bool(detail::EncodeG4Page(coder.Finish(), w, h, xDpi, yDpi, out));
}

// One page of the plan made ready for writing: either a page to copy as its
// compressed data (`raw`), or a page encoded in memory.
struct MadePage {
    // Read `status` first. After success `raw` says which part counts: `layout`, which refers to
    // data still in the input's file, or `encoded`, which carries its own bytes.
    core::Result status;
    bool raw = false;
    detail::TiffPageLayout layout;
    detail::EncodedPage encoded;
};

// `exportAs`: the page is exported by those encodings; a page in our layout
// that is already so encoded is copied (see detail::ExportTakesStoredData).
// Otherwise `convert` brings a page to our layout.
MadePage MakePage(const Input& in, int page, bool convert, const TiffWriteOptions* exportAs) {
    // WritePlan may run this for several pages at once, so it only reads the shared input and
    // keeps its results and its decoder local. The ways are tried from cheapest to dearest:
    // copying, joining JPEG strips, recoding G4, encoding bilevel rows, and finally decoding to a
    // Pix.
    MadePage made;
    const int quality = exportAs ? exportAs->jpegQuality : kDefaultJpegQuality;
    if (!in.bytes) {
        const core::Expected<Image> image = ReadPage(in.path, page + 1);
        made.status = image ? core::Result() : core::Result(image.failure());
        // Without `exportAs` or `convert` the codec is JPEG, with the depth still turning bilevel
        // pages into G4. With `convert`, only a JPEG source stays lossy; a PNG, for example,
        // becomes Deflate.
        if (made.status)
            made.status =
                detail::EncodePage(image->pix(),
                                   exportAs  ? CodecFor(*exportAs)
                                   : convert ? PassthroughCodec(in.format == ImageFormat::Jpeg)
                                             : TiffCodec::Jpeg,
                                   quality, made.encoded);
        return made;
    }
    made.status = in.layout.ReadPage(*in.bytes, page, made.layout);
    if (!made.status) {
        made.status = detail::Amended(made.status.failure(),
                                      QString(" (page %1 of %2)").arg(page + 1).arg(in.path));
        return made;
    }
    // An uncompressed export never copies stored data. Outside exports, a page is copied unless
    // conversion was asked for and its layout is not ready yet. `needsReencode` overrides all of
    // this below.
    const bool raw = exportAs
                         ? exportAs->compress && detail::ExportTakesStoredData(made.layout, quality)
                         : !convert || made.layout.passthroughReady;
    if (!made.layout.needsReencode && raw) {
        made.raw = true;
        return made;
    }
    // Tried before any decoding because moving the coefficients avoids a second lossy pass. An
    // export skips it, since its JPEG pages follow the requested quality.
    if (!exportAs && convert && JoinJpegPage(in, made.layout, made.encoded))
        return made;
    // False only means that this shortcut does not apply or did not work out, so it is not
    // reported; the decoder below has the final say on whether the page is readable.
    if ((exportAs ? exportAs->compress : convert) && RecodeG4Page(in, made.layout, made.encoded))
        return made;
    // Opened per call and straight at the page's directory, so parallel calls do not share a
    // libtiff handle and the chain is not walked again.
    TiffHandle decoder = TiffHandle::OpenAtDirectory(in.path, in.layout.directoryOffset(page),
                                                     in.layout.bigEndian(), in.layout.bigTiff());
    if (!decoder) {
        made.status =
            core::Fail(core::FailKind::Corrupt,
                       QString("page %1 of %2 cannot be read").arg(page + 1).arg(in.path));
        return made;
    }
    if (exportAs ? exportAs->compress : convert) {
        // A bilevel page becomes G4 straight from its rows, without the
        // detour through a Pix.
        detail::TiffPageFacts facts;
        std::vector<std::uint8_t> rows;
        bool bilevel = false;
        // Success with `bilevel` false means a deeper page, which goes on to the Pix below. A
        // failure ends the page here.
        made.status = detail::ReadBilevelRows(decoder.get(), facts, rows, bilevel);
        // The row stride is the width rounded up to whole bytes: 2481 pixels take (2481 + 7) / 8 =
        // 311 bytes.
        if (made.status && bilevel)
            made.status = detail::EncodeG4Page(
                detail::EncodeG4(rows.data(), (std::size_t(facts.width) + 7) / 8, facts.width,
                                 facts.height),
                facts.width, facts.height, facts.xDpi, facts.yDpi, made.encoded);
        if (!made.status || bilevel)
            return made;
    }
    PixPtr pix;
    // What arrives here is a deeper page, or one whose options do not ask for G4 directly. When
    // converting, the source's compression picks the codec: JPEG 2000 goes to JPEG, LZW to
    // Deflate.
    made.status = detail::ReadTiffDirectory(decoder.get(), pix);
    if (made.status)
        made.status = detail::EncodePage(
            pix.get(),
            exportAs  ? CodecFor(*exportAs)
            : convert ? PassthroughCodec(IsLossyCompression(made.layout.compression))
                      : TiffCodec::Jpeg,
            quality, made.encoded);
    return made;
}

// Expects inputs that are already opened and steps whose page numbers were checked. It closes the
// inputs, so they cannot be used for another plan. `options` matters only for steps with an image
// or an export; `failedStep` gets a 0-based step index, and only when a page could not be made or
// added.
core::Result WritePlan(const QString& target, std::vector<Input>& inputs,
                       const std::vector<PlanStep>& steps, const TiffWriteOptions& options,
                       const TiffComposeOptions& compose = {}, int* failedStep = nullptr) {
    if (steps.empty())
        return core::Fail(core::FailKind::BadArgument, "a TIFF needs at least one page");
    // The target itself is not written to while pages are made, since it is often also the input
    // they are read from.
    QString temp = core::CreateTempFileBeside(target);
    if (temp.isEmpty())
        return core::Fail(core::FailKind::WriteFailed, "no temporary file beside " + target);
    detail::TiffRewriter out;
    core::Result status = out.Open(temp);
    // Pages that need encoding are made on every core; pages copied as they
    // are cost next to nothing and stay on this thread.
    bool encodes = false;
    // `step.image` has to be tested before the input lookup: such a step has input -1, and the
    // short circuit keeps that from being used as an index.
    for (const PlanStep& step : steps)
        encodes = encodes || step.image || step.convert || step.exportPage ||
                  !inputs[size_t(step.input)].bytes;
    const int threads = !encodes ? 1 : compose.threads > 0 ? compose.threads : core::WorkThreads();
    if (status) {
        // Runs on the worker threads, so it hands its outcome back in the MadePage and leaves the
        // shared `status` to `take`.
        auto make = [&](int i) {
            const PlanStep& step = steps[size_t(i)];
            if (!step.image)
                return MakePage(inputs[size_t(step.input)], step.page, step.convert,
                                step.exportPage ? &options : nullptr);
            MadePage made;
            made.status = detail::EncodePage(step.image->pix(), CodecFor(options),
                                             options.jpegQuality, made.encoded);
            return made;
        };
        // Receives the pages in step order, whatever order they were finished in. Returning false
        // stops the run, and `status` then holds the reason.
        auto take = [&](int i, MadePage& made) {
            status = made.status;
            if (status)
                status = made.raw ? out.AddPage(*inputs[size_t(steps[size_t(i)].input)].bytes,
                                                made.layout)
                                  : out.AddPage(*made.encoded.bytes, made.encoded.page);
            if (!status && failedStep)
                *failedStep = i;
            return bool(status);
        };
        const int written =
            core::RunOrdered(int(steps.size()), threads, make, take, compose.progress);
        // A run that ended early without a failed page can only have been cancelled. Without this
        // the shortened file would go on to replace the target.
        if (status && written < int(steps.size()))
            status = core::Fail(core::FailKind::Cancelled, core::kCancelledDetail);
    }
    if (status)
        status = out.Finish();
    // Close the inputs before the rename: the target may be one of them.
    for (Input& in : inputs)
        in.bytes.reset();
    if (status) {
        if (const core::Result renamed = core::ReplaceWithTempFile(temp, target); !renamed)
            status = core::Fail(core::FailKind::WriteFailed,
                                "cannot replace " + target + ": " + renamed.text());
    }
    // Covers every failure above, including a failed rename, so no temporary file is left beside
    // the target.
    if (!status)
        QFile::remove(temp);
    return status;
}

// Stricter than OpenInput: a file that is not a TIFF is a failure here, because the callers are
// about to change it as a TIFF document.
core::Result OpenDocument(const QString& file, Input& doc) {
    doc.path = file;
    if (!QFileInfo(file).isFile())
        return core::Fail(core::FailKind::NotFound, "file not found: " + file);
    core::Result status;
    doc.bytes = detail::OpenTiffLayout(file, doc.layout, status);
    if (!doc.bytes)
        return core::Fail(core::FailKind::NotFound, "cannot read " + file);
    if (!status)
        return detail::Amended(status.failure(), ": " + file);
    doc.count = doc.layout.pageCount();
    return {};
}

// `last` is passed separately because an insertion may also name the place just behind the last
// page.
core::Result CheckPage(const Input& doc, int page, int last) {
    if (page < 1 || page > last)
        return core::Fail(
            core::FailKind::OutOfRange,
            QString("page %1 is out of range (1 to %2) in %3").arg(page).arg(last).arg(doc.path));
    return {};
}

// Opens the document and checks that it has the 1-based page.
core::Result OpenAtPage(const QString& file, int page, Input& doc) {
    core::Result status = OpenDocument(file, doc);
    return status ? CheckPage(doc, page, doc.count) : status;
}

// Builds target pages before `position`, then the source pages, then the remaining target pages.
// Inserting two pages at position 2 of a three-page target gives T1, S1, S2, T2, T3.
core::Result InsertImpl(const QString& source, const QString& target, int position, bool allPages,
                        const TiffComposeOptions& compose) {
    std::vector<Input> inputs(2);
    // Set even if the target does not exist, because the message of CheckPage names this path.
    inputs[0].path = target;
    inputs[1].path = source;
    core::Result status = OpenInput(inputs[1]);
    if (!status)
        return status;
    const bool targetExists = QFileInfo(target).isFile();
    if (targetExists) {
        status = OpenDocument(target, inputs[0]);
        if (!status)
            return status;
    }
    // A missing target still has count 0, so position 1 is the only one accepted for it.
    status = CheckPage(inputs[0], position, inputs[0].count + 1);
    if (!status)
        return status;
    const int inserted = allPages ? inputs[1].count : 1;
    std::vector<PlanStep> steps;
    for (int p = 0; p < position - 1; ++p)
        steps.push_back({0, p, nullptr});
    // Conversion applies to the incoming pages only; the target's own pages are planned without
    // it.
    for (int p = 0; p < inserted; ++p)
        steps.push_back({1, p, nullptr, compose.passthroughReady});
    for (int p = position - 1; p < inputs[0].count; ++p)
        steps.push_back({0, p, nullptr});
    return WritePlan(target, inputs, steps, {}, compose);
}

} // namespace

int TiffPageCount(const QString& file) {
    // A negative count is turned into 0, so callers need no separate error check.
    return std::max(detail::CountTiffDirectories(file), 0);
}

core::Result WriteTiffFile(const QString& target, const Image& page,
                           const TiffWriteOptions& options) {
    if (page.IsEmpty())
        return core::Fail(core::FailKind::BadArgument, "no image to write");
    std::vector<Input> none;
    return WritePlan(target, none, {{-1, 0, &page}}, options);
}

core::Result AppendTiffPage(const QString& target, const Image& page,
                            const TiffWriteOptions& options) {
    if (page.IsEmpty())
        return core::Fail(core::FailKind::BadArgument, "no image to write");
    if (!QFileInfo(target).exists())
        return WriteTiffFile(target, page, options);
    std::vector<Input> inputs(1);
    core::Result status = OpenDocument(target, inputs[0]);
    // Corrupt and NotFound already say what is wrong and pass unchanged; other failures are
    // reported as a file that is not a TIFF.
    if (!status)
        return status.kind() == core::FailKind::Corrupt || status.kind() == core::FailKind::NotFound
                   ? status
                   : core::Fail(core::FailKind::Unsupported,
                                "cannot append to a file that is not a TIFF: " + target);
    detail::TiffRewriter out;
    status = out.OpenForAppend(target, *inputs[0].bytes, inputs[0].layout);
    if (status.kind() == core::FailKind::Unsupported) {
        // Files in another byte order or BigTIFF are written anew as ours.
        std::vector<PlanStep> steps;
        for (int p = 0; p < inputs[0].count; ++p)
            steps.push_back({0, p, nullptr});
        steps.push_back({-1, 0, &page});
        return WritePlan(target, inputs, steps, options);
    }
    if (!status)
        return status;
    // The rewrite above still needs these bytes, so they are closed only once the append in place
    // is certain, before anything is added to the same file.
    inputs[0].bytes.reset();
    status = detail::AddEncodedPage(out, page.pix(), CodecFor(options), options.jpegQuality);
    if (status)
        status = out.Finish();
    // Reached both when encoding fails and when writing fails; either way the file is taken back
    // to its state before the append.
    if (!status) {
        out.UndoAppend();
        return status.failure().Under("cannot append to " + target);
    }
    return status;
}

core::Result InsertTiffPage(const QString& source, const QString& target, int position,
                            const TiffComposeOptions& compose) {
    return InsertImpl(source, target, position, false, compose);
}

core::Result InsertTiffPages(const QString& source, const QString& target, int position,
                             const TiffComposeOptions& compose) {
    return InsertImpl(source, target, position, true, compose);
}

core::Result DeleteTiffPage(const QString& file, int page) {
    std::vector<Input> inputs(1);
    if (core::Result status = OpenAtPage(file, page, inputs[0]); !status)
        return status;
    // Refused here with a message of its own, before an empty plan could reach WritePlan.
    if (inputs[0].count == 1)
        return core::Fail(core::FailKind::BadArgument, "cannot delete the only page of " + file);
    std::vector<PlanStep> steps;
    for (int p = 0; p < inputs[0].count; ++p)
        if (p != page - 1)
            steps.push_back({0, p, nullptr});
    return WritePlan(file, inputs, steps, {});
}

core::Result ReplaceTiffPage(const QString& file, int page, const Image& image,
                             const TiffWriteOptions& options) {
    if (image.IsEmpty())
        return core::Fail(core::FailKind::BadArgument, "no image to write");
    std::vector<Input> inputs(1);
    if (core::Result status = OpenAtPage(file, page, inputs[0]); !status)
        return status;
    std::vector<PlanStep> steps;
    // Only the new image is encoded by `options`; the neighbouring pages are planned as plain
    // copies.
    for (int p = 0; p < inputs[0].count; ++p)
        steps.push_back(p == page - 1 ? PlanStep{-1, 0, &image} : PlanStep{0, p, nullptr});
    return WritePlan(file, inputs, steps, options);
}

core::Result ComposeTiffFile(const QString& target, const std::vector<TiffPageRef>& pages,
                             const TiffComposeOptions& compose) {
    std::vector<Input> inputs;
    std::map<QString, int> inputOf;
    std::vector<PlanStep> steps;
    for (const TiffPageRef& ref : pages) {
        // A file listed several times is opened once, so pages 1, 3 and 1 of one file share a
        // single input. The key is the path as written, so two spellings of one path count as two
        // inputs.
        auto [it, added] = inputOf.try_emplace(ref.file, int(inputs.size()));
        if (added) {
            inputs.emplace_back();
            inputs.back().path = ref.file;
            core::Result status = OpenInput(inputs.back());
            if (!status)
                return status;
        }
        // Looked up afresh in each round, because adding an input may move the vector's elements.
        // All references are checked in this loop, before any output is created.
        const Input& in = inputs[size_t(it->second)];
        core::Result status = CheckPage(in, ref.page, in.count);
        if (!status)
            return status;
        steps.push_back({it->second, ref.page - 1, nullptr, compose.passthroughReady});
    }
    return WritePlan(target, inputs, steps, {}, compose);
}

core::Result WriteTiffPages(const QString& target, int count, const PageMaker& make,
                            const TiffWriteOptions& options, int threads,
                            const core::Progress& progress, int* written) {
    // Cleared first and set only after the rename, so it stays 0 on failure or cancel even if
    // pages had already gone into the temporary file.
    if (written)
        *written = 0;
    const QString temp = core::CreateTempFileBeside(target);
    if (temp.isEmpty())
        return core::Fail(core::FailKind::WriteFailed, "no temporary file beside " + target);
    detail::TiffRewriter out;
    core::Result status = out.Open(temp);
    int pages = 0;
    if (status) {
        // `empty` is carried along because the image itself is gone by the time `take` runs. An
        // index without a page is not an error; it just adds nothing.
        struct Made {
            core::Result status;
            bool empty = true;
            detail::EncodedPage encoded;
        };
        // The pixels are released when this returns, so pages waiting for their turn to be written
        // hold only their encoded data.
        auto makeOne = [&](int i) {
            Made made;
            Image page;
            made.status = make(i, page);
            made.empty = page.IsEmpty();
            if (made.status && !made.empty)
                made.status = detail::EncodePage(page.pix(), CodecFor(options), options.jpegQuality,
                                                 made.encoded);
            return made;
        };
        auto take = [&](int, Made& made) {
            status = made.status;
            if (status && !made.empty) {
                status = out.AddPage(*made.encoded.bytes, made.encoded.page);
                ++pages;
            }
            return bool(status);
        };
        const int done = core::RunOrdered(count, threads > 0 ? threads : core::WorkThreads(),
                                          makeOne, take, progress);
        // `done` counts indexes, including those without a page, so it is compared with `count`
        // and not with `pages`.
        if (status && done < count)
            status = core::Fail(core::FailKind::Cancelled, core::kCancelledDetail);
    }
    if (status)
        status = out.Finish();
    if (status) {
        if (const core::Result renamed = core::ReplaceWithTempFile(temp, target); !renamed)
            status = core::Fail(core::FailKind::WriteFailed,
                                "cannot replace " + target + ": " + renamed.text());
    }
    if (!status)
        QFile::remove(temp);
    else if (written)
        *written = pages;
    return status;
}

core::Result ExportTiffPages(const QString& target, const QString& source, int first, int last,
                             const TiffWriteOptions& options, const TiffComposeOptions& work,
                             int* failedPage) {
    if (failedPage)
        *failedPage = 0;
    std::vector<Input> inputs(1);
    inputs[0].path = source;
    core::Result status = OpenInput(inputs[0]);
    // The range is checked only if the source opened, so an open failure keeps its own message.
    // Both kinds are reported against the first page asked for.
    if (status && (first < 1 || last < first || last > inputs[0].count))
        status = core::Fail(core::FailKind::OutOfRange,
                            QString("pages %1 to %2 not in %3").arg(first).arg(last).arg(source));
    if (!status) {
        if (failedPage)
            *failedPage = first;
        return status;
    }
    std::vector<PlanStep> steps;
    for (int p = first; p <= last; ++p)
        steps.push_back({0, p - 1, nullptr, false, true});
    // Stays -1 when the failure belongs to no page, such as a cancel or a failed rename, and
    // *failedPage then remains 0. Otherwise the step index is counted from `first`: step 2 of an
    // export starting at page 5 is page 7.
    int failed = -1;
    status = WritePlan(target, inputs, steps, options, work, &failed);
    if (failedPage && failed >= 0)
        *failedPage = first + failed;
    return status;
}

core::Result MoveTiffPage(const QString& file, int from, int to) {
    std::vector<Input> inputs(1);
    core::Result status = OpenAtPage(file, from, inputs[0]);
    if (status)
        status = CheckPage(inputs[0], to, inputs[0].count);
    // Moving a page to its own place succeeds without rewriting the file, though both numbers have
    // been checked by then.
    if (!status || from == to)
        return status;
    std::vector<int> order;
    for (int p = 0; p < inputs[0].count; ++p)
        if (p != from - 1)
            order.push_back(p);
    // The page is already taken out, so `to - 1` is its final index in either direction. Moving
    // page 1 of 4 to 3 turns 1, 2, 3 into 1, 2, 0, 3 (0-based); moving page 4 to 2 gives 0, 3, 1,
    // 2.
    order.insert(order.begin() + (to - 1), from - 1);
    std::vector<PlanStep> steps;
    for (int p : order)
        steps.push_back({0, p, nullptr});
    return WritePlan(file, inputs, steps, {});
}

} // namespace ll::imaging
