#pragma once

#include "core/Progress.h"
#include "core/Result.h"
#include "imaging/Image.h"

#include <QString>
#include <functional>
#include <vector>

// One edit applied to many one-page image files (the editor's batch run):
// each file is read, changed and written back on its own, so the files are
// shared out among the processor's cores.
namespace ll::imaging {

// Changes the page in place; a failure leaves the file unwritten.
using PageEdit = std::function<core::Result(Image& page)>;

struct PageFileEdits {
    // The first failure in the order of the files (ok when none).
    core::Result result;
    // Index into the files of the failed one, else of the last written.
    int reached = 0;
};

// Reads page 1 of every file, applies `edit` and writes the page back over
// its file as soon as it is done. After a failure or a cancel no further
// file is started; files already written stay written. Reports the share of
// files done.
PageFileEdits EditPageFiles(const std::vector<QString>& files, const PageEdit& edit,
                            const core::Progress& progress = {});

} // namespace ll::imaging
