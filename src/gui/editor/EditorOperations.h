#pragma once

#include "core/Result.h"
#include "imaging/Image.h"

#include <QRect>
#include <QString>

// The editor's page operations as plain steps on one page, so the same code
// runs on the page on screen and, off the UI thread, on every chosen page of
// a batch run.
namespace ll::gui::editor {

enum class Operation {
    Left90,
    Right90,
    Rotate180,
    Left1,
    Right1,
    BackClear,
    Despeckle,
    Deskew,
    BlobRemoval,
    LineRemoval,
    AddBrightness,
    SubBrightness,
    AddContrast,
    SubContrast,
    AddBlack,
    SubBlack,
};

// The button caption of an operation ("向左90[Q]", ...).
QString OperationCaption(Operation op);

// True for the operations that work only on bilevel pages and ask first.
bool NeedsBilevelQuestion(Operation op);

// The hole search rectangle for position index 0 (whole page: all zero),
// 1 left, 2 right, 3 top, 4 bottom of a W x H page; divisions round halves
// to even.
QRect HoleSearchRect(int index, int width, int height);

// Options the steps take from the operator.
struct StepOptions {
    int holePosition = 0; // HoleSearchRect index
};

// Applies one step (not the tone steps) to the page. A failure leaves the
// page unchanged and carries the operation's message plus the description.
core::Result ApplyStep(Operation op, imaging::Image& page, const StepOptions& options = {});

// The tone level and the lower/upper values one darker or lighter press
// passes: the level moves by 10 from `level`, the values are held to
// 240/255 (darker) or 100/120 (lighter) where the level runs out of range.
struct ToneValues {
    int level = 0;
    int lower = 0;
    int upper = 0;
};
ToneValues NextTone(int level, bool darker);

} // namespace ll::gui::editor
