/*
 * Runs the caller's edit over a list of files through ParallelFor. Each call takes one index: it
 * reads the page, edits it in memory, saves it over its file and notes the outcome in its own
 * slot. Afterwards the slots are scanned to make one result.
 */
#include "imaging/PageFileEdits.h"

#include "core/OrderedWork.h"
#include "imaging/ImageFile.h"
#include "imaging/ImageProcess.h"

namespace ll::imaging {

PageFileEdits EditPageFiles(const std::vector<QString>& files, const PageEdit& edit,
                            const core::Progress& progress) {
    // By index into files; one byte each, as the threads set them side by
    // side.
    std::vector<char> written(files.size(), 0);
    // One slot per file, so no two calls touch the same element and no lock is needed; an
    // untouched slot reads as ok.
    std::vector<core::Result> failures(files.size());
    core::ParallelFor(
        int(files.size()), core::WorkThreads(),
        [&](int i) {
            const QString& file = files[std::size_t(i)];
            core::Expected<Image> read = ReadPage(file, 1);
            core::Result result;
            if (!read) {
                result = core::Result::Fail(QStringLiteral("显示图像时出错 [错误-") + read.text() +
                                                QStringLiteral("]"),
                                            read.text());
            } else {
                result = edit(*read);
                if (result) {
                    if (const core::Result saved = SaveCurrentImage(*read, file, true, false);
                        !saved)
                        result =
                            core::Result::Fail(QStringLiteral("保存失败，请重试!"),
                                               file + ": " + saved.text(), QStringLiteral("提醒"));
                }
            }
            if (!result) {
                failures[std::size_t(i)] = result;
                return false;
            }
            written[std::size_t(i)] = 1;
            return true;
        },
        progress);
    // The file shown afterwards: the failed one, else the last done.
    PageFileEdits out;
    // Files may finish out of order, so the first failure is found by index, not by time. With
    // files 0 and 2 written and 1 failed, `reached` becomes 0, then 1, and the scan stops.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!failures[i].ok()) {
            out.result = failures[i];
            out.reached = int(i);
            break;
        }
        if (written[i])
            out.reached = int(i);
    }
    return out;
}

} // namespace ll::imaging
