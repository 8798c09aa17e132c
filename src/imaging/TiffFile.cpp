#include "imaging/TiffFile.h"

#include "core/AtomicFile.h"
#include "imaging/TiffIo.h"
#include "imaging/TiffRewriter.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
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
// `input`, or pixels.
struct PlanStep {
    int input = -1;
    int page = 0;
    const Image* image = nullptr;
};

struct Input {
    QString path;
    std::unique_ptr<detail::TiffBytes> bytes; // empty when the file is not a TIFF
    detail::TiffLayout layout;
    TiffHandle decoder; // opened only for pages that must be decoded
    int count = 0;
};

// Opens a TIFF's directory chain; other image formats count as one page.
ImagingStatus OpenInput(Input& in) {
    ImagingStatus status;
    in.bytes = detail::OpenTiffLayout(in.path, in.layout, status);
    if (!in.bytes)
        return ImagingStatus::Fail(kImagFileNotFound, "file not found: " + in.path);
    if (status.code == kImagUnknownFormat) {
        in.bytes.reset();
        Image probe = ReadPage(in.path, 1, &status);
        if (!status)
            return status;
        in.count = 1;
        return {};
    }
    if (!status) {
        status.description += ": " + in.path;
        return status;
    }
    in.count = in.layout.pageCount();
    return {};
}

// Adds page `page` (0-based) of the input: as its compressed data where it
// can be, decoded and encoded again otherwise.
ImagingStatus CopyPage(Input& in, int page, detail::TiffRewriter& out,
                       const TiffWriteOptions& options) {
    if (!in.bytes) {
        ImagingStatus status;
        Image image = ReadPage(in.path, page + 1, &status);
        return status
                   ? detail::AddEncodedPage(out, image.pix(), TiffCodec::Jpeg, options.jpegQuality)
                   : status;
    }
    detail::TiffPageLayout layout;
    ImagingStatus status = in.layout.ReadPage(*in.bytes, page, layout);
    if (!status) {
        status.description += QString(" (page %1 of %2)").arg(page + 1).arg(in.path);
        return status;
    }
    if (!layout.needsReencode)
        return out.AddPage(*in.bytes, layout);
    in.decoder = TiffHandle::OpenAtDirectory(in.path, in.layout.directoryOffset(page),
                                             in.layout.bigEndian(), in.layout.bigTiff());
    PixPtr pix;
    if (!in.decoder)
        return ImagingStatus::Fail(
            kImagCorrupt, QString("page %1 of %2 cannot be read").arg(page + 1).arg(in.path));
    status = detail::ReadTiffDirectory(in.decoder.get(), pix);
    return status ? detail::AddEncodedPage(out, pix.get(), TiffCodec::Jpeg, kDefaultJpegQuality)
                  : status;
}

ImagingStatus WritePlan(const QString& target, std::vector<Input>& inputs,
                        const std::vector<PlanStep>& steps, const TiffWriteOptions& options) {
    if (steps.empty())
        return ImagingStatus::Fail(kImagBadArgument, "a TIFF needs at least one page");
    QString temp = core::CreateTempFileBeside(target);
    if (temp.isEmpty())
        return ImagingStatus::Fail(kImagWriteFailed, "no temporary file beside " + target);
    detail::TiffRewriter out;
    ImagingStatus status = out.Open(temp);
    for (size_t i = 0; status && i < steps.size(); ++i) {
        const PlanStep& step = steps[i];
        status = step.image ? detail::AddEncodedPage(out, step.image->pix(), CodecFor(options),
                                                     options.jpegQuality)
                            : CopyPage(inputs[size_t(step.input)], step.page, out, options);
    }
    if (status)
        status = out.Finish();
    // Close the inputs before the rename: the target may be one of them.
    for (Input& in : inputs) {
        in.bytes.reset();
        in.decoder = TiffHandle();
    }
    if (status && !core::ReplaceWithTempFile(temp, target))
        status = ImagingStatus::Fail(kImagWriteFailed, "cannot replace " + target);
    if (!status)
        QFile::remove(temp);
    return status;
}

ImagingStatus OpenDocument(const QString& file, Input& doc) {
    doc.path = file;
    if (!QFileInfo(file).isFile())
        return ImagingStatus::Fail(kImagFileNotFound, "file not found: " + file);
    ImagingStatus status;
    doc.bytes = detail::OpenTiffLayout(file, doc.layout, status);
    if (!doc.bytes)
        return ImagingStatus::Fail(kImagFileNotFound, "cannot read " + file);
    if (!status) {
        status.description += ": " + file;
        return status;
    }
    doc.count = doc.layout.pageCount();
    return {};
}

ImagingStatus CheckPage(const Input& doc, int page, int last) {
    if (page < 1 || page > last)
        return ImagingStatus::Fail(
            kImagPageOutOfRange,
            QString("page %1 is out of range (1 to %2) in %3").arg(page).arg(last).arg(doc.path));
    return {};
}

// Opens the document and checks that it has the 1-based page.
ImagingStatus OpenAtPage(const QString& file, int page, Input& doc) {
    ImagingStatus status = OpenDocument(file, doc);
    return status ? CheckPage(doc, page, doc.count) : status;
}

ImagingStatus InsertImpl(const QString& source, const QString& target, int position,
                         bool allPages) {
    std::vector<Input> inputs(2);
    inputs[0].path = target;
    inputs[1].path = source;
    ImagingStatus status = OpenInput(inputs[1]);
    if (!status)
        return status;
    const bool targetExists = QFileInfo(target).isFile();
    if (targetExists) {
        status = OpenDocument(target, inputs[0]);
        if (!status)
            return status;
    }
    status = CheckPage(inputs[0], position, inputs[0].count + 1);
    if (!status)
        return status;
    const int inserted = allPages ? inputs[1].count : 1;
    std::vector<PlanStep> steps;
    for (int p = 0; p < position - 1; ++p)
        steps.push_back({0, p, nullptr});
    for (int p = 0; p < inserted; ++p)
        steps.push_back({1, p, nullptr});
    for (int p = position - 1; p < inputs[0].count; ++p)
        steps.push_back({0, p, nullptr});
    return WritePlan(target, inputs, steps, {});
}

} // namespace

int TiffPageCount(const QString& file) {
    return std::max(detail::CountTiffDirectories(file), 0);
}

ImagingStatus WriteTiffFile(const QString& target, const Image& page,
                            const TiffWriteOptions& options) {
    if (page.IsEmpty())
        return ImagingStatus::Fail(kImagBadArgument, "no image to write");
    std::vector<Input> none;
    return WritePlan(target, none, {{-1, 0, &page}}, options);
}

ImagingStatus AppendTiffPage(const QString& target, const Image& page,
                             const TiffWriteOptions& options) {
    if (page.IsEmpty())
        return ImagingStatus::Fail(kImagBadArgument, "no image to write");
    if (!QFileInfo(target).exists())
        return WriteTiffFile(target, page, options);
    std::vector<Input> inputs(1);
    ImagingStatus status = OpenDocument(target, inputs[0]);
    if (!status)
        return status.code == kImagCorrupt || status.code == kImagFileNotFound
                   ? status
                   : ImagingStatus::Fail(kImagNotOurFormat,
                                         "cannot append to a file that is not a TIFF: " + target);
    detail::TiffRewriter out;
    status = out.OpenForAppend(target, *inputs[0].bytes, inputs[0].layout);
    if (status.code == kImagNotOurFormat) {
        // Files in another byte order or BigTIFF are written anew as ours.
        std::vector<PlanStep> steps;
        for (int p = 0; p < inputs[0].count; ++p)
            steps.push_back({0, p, nullptr});
        steps.push_back({-1, 0, &page});
        return WritePlan(target, inputs, steps, options);
    }
    if (!status)
        return status;
    inputs[0].bytes.reset();
    status = detail::AddEncodedPage(out, page.pix(), CodecFor(options), options.jpegQuality);
    if (status)
        status = out.Finish();
    if (!status) {
        out.UndoAppend();
        status.description = "cannot append to " + target + ": " + status.description;
    }
    return status;
}

ImagingStatus InsertTiffPage(const QString& source, const QString& target, int position) {
    return InsertImpl(source, target, position, false);
}

ImagingStatus InsertTiffPages(const QString& source, const QString& target, int position) {
    return InsertImpl(source, target, position, true);
}

ImagingStatus DeleteTiffPage(const QString& file, int page) {
    std::vector<Input> inputs(1);
    if (ImagingStatus status = OpenAtPage(file, page, inputs[0]); !status)
        return status;
    if (inputs[0].count == 1)
        return ImagingStatus::Fail(kImagBadArgument, "cannot delete the only page of " + file);
    std::vector<PlanStep> steps;
    for (int p = 0; p < inputs[0].count; ++p)
        if (p != page - 1)
            steps.push_back({0, p, nullptr});
    return WritePlan(file, inputs, steps, {});
}

ImagingStatus ReplaceTiffPage(const QString& file, int page, const Image& image,
                              const TiffWriteOptions& options) {
    if (image.IsEmpty())
        return ImagingStatus::Fail(kImagBadArgument, "no image to write");
    std::vector<Input> inputs(1);
    if (ImagingStatus status = OpenAtPage(file, page, inputs[0]); !status)
        return status;
    std::vector<PlanStep> steps;
    for (int p = 0; p < inputs[0].count; ++p)
        steps.push_back(p == page - 1 ? PlanStep{-1, 0, &image} : PlanStep{0, p, nullptr});
    return WritePlan(file, inputs, steps, options);
}

ImagingStatus ComposeTiffFile(const QString& target, const std::vector<TiffPageRef>& pages) {
    std::vector<Input> inputs;
    std::map<QString, int> inputOf;
    std::vector<PlanStep> steps;
    for (const TiffPageRef& ref : pages) {
        auto [it, added] = inputOf.try_emplace(ref.file, int(inputs.size()));
        if (added) {
            inputs.emplace_back();
            inputs.back().path = ref.file;
            ImagingStatus status = OpenInput(inputs.back());
            if (!status)
                return status;
        }
        const Input& in = inputs[size_t(it->second)];
        ImagingStatus status = CheckPage(in, ref.page, in.count);
        if (!status)
            return status;
        steps.push_back({it->second, ref.page - 1, nullptr});
    }
    return WritePlan(target, inputs, steps, {});
}

ImagingStatus MoveTiffPage(const QString& file, int from, int to) {
    std::vector<Input> inputs(1);
    ImagingStatus status = OpenAtPage(file, from, inputs[0]);
    if (status)
        status = CheckPage(inputs[0], to, inputs[0].count);
    if (!status || from == to)
        return status;
    std::vector<int> order;
    for (int p = 0; p < inputs[0].count; ++p)
        if (p != from - 1)
            order.push_back(p);
    order.insert(order.begin() + (to - 1), from - 1);
    std::vector<PlanStep> steps;
    for (int p : order)
        steps.push_back({0, p, nullptr});
    return WritePlan(file, inputs, steps, {});
}

} // namespace ll::imaging
