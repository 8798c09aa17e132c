#include "imaging/TiffFile.h"

#include "core/AtomicFile.h"
#include "imaging/TiffIo.h"

#include <QFile>
#include <QFileInfo>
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
    TiffHandle tif;   // empty when the file is not a TIFF
    int current = -1; // directory the handle stands on
    int count = 0;
};

ImagingStatus OpenInput(Input& in) {
    in.tif = TiffHandle::Open(in.path, "r");
    if (!in.tif) {
        // Another image format counts as one page.
        ImagingStatus status;
        Image probe = ReadPage(in.path, 1, &status);
        if (!status)
            return status;
        in.count = 1;
        return {};
    }
    in.count = TIFFNumberOfDirectories(in.tif.get());
    in.current = 0;
    if (in.count <= 0)
        return ImagingStatus::Fail(kImagCorrupt, "TIFF has no pages: " + in.path);
    return {};
}

ImagingStatus GoTo(Input& in, int page) {
    if (in.current == page)
        return {};
    bool ok = (page == in.current + 1) ? TIFFReadDirectory(in.tif.get()) != 0
                                       : TIFFSetDirectory(in.tif.get(), tdir_t(page)) != 0;
    if (!ok) {
        in.current = -1;
        return ImagingStatus::Fail(
            kImagCorrupt,
            QString("page %1 of %2 cannot be read: %3").arg(page + 1).arg(in.path, in.tif.error()));
    }
    in.current = page;
    return {};
}

// Makes the renamed file look like the one it replaces (temporary files are
// created private).
void CopyPermissions(const QString& from, const QString& to) {
    QFileInfo info(from);
    QFile::setPermissions(to, info.exists() ? info.permissions()
                                            : QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ReadGroup | QFile::ReadOther);
}

bool RenameOver(const QString& temp, const QString& target) {
    CopyPermissions(target, temp);
    return std::rename(QFile::encodeName(temp).constData(),
                       QFile::encodeName(target).constData()) == 0;
}

ImagingStatus WritePlan(const QString& target, std::vector<Input>& inputs,
                        const std::vector<PlanStep>& steps, const TiffWriteOptions& options) {
    if (steps.empty())
        return ImagingStatus::Fail(kImagBadArgument, "a TIFF needs at least one page");
    QString temp = core::CreateTempFileBeside(target);
    if (temp.isEmpty())
        return ImagingStatus::Fail(kImagWriteFailed, "no temporary file beside " + target);
    ImagingStatus status;
    {
        TiffHandle out = TiffHandle::Open(temp, "w");
        if (!out)
            status = ImagingStatus::Fail(kImagWriteFailed, "cannot write " + temp);
        for (size_t i = 0; status && i < steps.size(); ++i) {
            const PlanStep& step = steps[i];
            if (step.image) {
                status = detail::WriteTiffDirectory(out.get(), step.image->pix(), CodecFor(options),
                                                    options.jpegQuality);
                continue;
            }
            Input& in = inputs[size_t(step.input)];
            if (in.tif) {
                status = GoTo(in, step.page);
                if (!status)
                    break;
                if (detail::CanCopyRaw(in.tif.get())) {
                    status = detail::CopyDirectoryRaw(in.tif.get(), out.get());
                    continue;
                }
                // Only pages libtiff cannot write back as they are (old-style
                // JPEG) are decoded and encoded again.
                PixPtr pix;
                status = detail::ReadTiffDirectory(in.tif.get(), pix);
                if (status)
                    status = detail::WriteTiffDirectory(out.get(), pix.get(), TiffCodec::Jpeg,
                                                        kDefaultJpegQuality);
            } else {
                Image page = ReadPage(in.path, step.page + 1, &status);
                if (status)
                    status = detail::WriteTiffDirectory(out.get(), page.pix(), TiffCodec::Jpeg,
                                                        options.jpegQuality);
            }
        }
        if (status && !out.Close())
            status =
                ImagingStatus::Fail(kImagWriteFailed, "cannot finish " + temp + ": " + out.error());
        if (!status && status.description.isEmpty())
            status.description = out.error();
    }
    // Close the inputs before the rename: the target may be one of them.
    for (Input& in : inputs)
        in.tif = TiffHandle();
    if (status && !RenameOver(temp, target))
        status = ImagingStatus::Fail(kImagWriteFailed, "cannot replace " + target);
    if (!status)
        QFile::remove(temp);
    return status;
}

// Opens the document and checks a 1-based page number against it.
ImagingStatus OpenDocument(const QString& file, Input& doc) {
    doc.path = file;
    if (!QFileInfo(file).isFile())
        return ImagingStatus::Fail(kImagFileNotFound, "file not found: " + file);
    doc.tif = TiffHandle::Open(file, "r");
    if (!doc.tif)
        return ImagingStatus::Fail(kImagUnknownFormat, "not a TIFF file: " + file);
    doc.count = TIFFNumberOfDirectories(doc.tif.get());
    doc.current = 0;
    return {};
}

ImagingStatus CheckPage(const Input& doc, int page, int last) {
    if (page < 1 || page > last)
        return ImagingStatus::Fail(
            kImagPageOutOfRange,
            QString("page %1 is out of range (1 to %2) in %3").arg(page).arg(last).arg(doc.path));
    return {};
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
    // "h": read the header only; the count walks the directory chain.
    TiffHandle tif = TiffHandle::Open(file, "rh");
    if (!tif)
        return 0;
    tdir_t n = TIFFNumberOfDirectories(tif.get());
    return n > 0 ? int(n) : 0;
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
    QFileInfo info(target);
    if (!info.exists())
        return WriteTiffFile(target, page, options);
    if (TiffPageCount(target) <= 0)
        return ImagingStatus::Fail(kImagNotOurFormat, "cannot append to a file that is not a "
                                                      "TIFF: " +
                                                          target);
    const qint64 oldSize = info.size();
    ImagingStatus status;
    {
        TiffHandle tif = TiffHandle::Open(target, "a");
        if (!tif)
            return ImagingStatus::Fail(kImagWriteFailed, "cannot open for appending: " + target);
        status = detail::WriteTiffDirectory(tif.get(), page.pix(), CodecFor(options),
                                            options.jpegQuality);
        bool closed = tif.Close();
        if (status && !closed)
            status = ImagingStatus::Fail(kImagWriteFailed,
                                         "cannot append to " + target + ": " + tif.error());
    }
    if (!status) {
        // The old pages and their chain were not touched before the final
        // link; cutting the file back removes what was added.
        QFile file(target);
        file.resize(oldSize);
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
    ImagingStatus status = OpenDocument(file, inputs[0]);
    if (!status)
        return status;
    status = CheckPage(inputs[0], page, inputs[0].count);
    if (!status)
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
    ImagingStatus status = OpenDocument(file, inputs[0]);
    if (!status)
        return status;
    status = CheckPage(inputs[0], page, inputs[0].count);
    if (!status)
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
    ImagingStatus status = OpenDocument(file, inputs[0]);
    if (!status)
        return status;
    status = CheckPage(inputs[0], from, inputs[0].count);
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
