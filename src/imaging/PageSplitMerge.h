#pragma once

#include "core/Progress.h"
#include "core/Result.h"
#include "imaging/Image.h"

#include <QString>

// Cutting a page into equal strips and joining two pages into one, for the
// image editor and the post-scan pipeline. Failures are returned with their
// cause and also logged (a cancel only returned, with core::kCancelledDetail).
namespace ll::imaging {

// Nearest integer, a half going to the even neighbour (499.5 -> 500,
// 498.5 -> 498).
int RoundHalfEven(double value);

// Strip j (1-based) of n, strips stacked top to bottom. With s = H / n the
// strip is round(s - 1) rows high and starts at row 0 for j = 1, otherwise at
// round(s * (j - 1)): each strip is one row shorter than s and the rows
// between strips are dropped. Empty when the strip would be empty.
Image CutStripH(const Image& page, int j, int n);
// The same side by side, left to right, on the width.
Image CutStripV(const Image& page, int j, int n);

// Cuts strip j of n and saves it to `partFile` (compressed encodings when
// `compress`, append off). Fails for an empty page or when the cut or the
// save fails.
core::Result SplitImageH(const Image& page, int j, int n, const QString& partFile, bool compress);
core::Result SplitImageV(const Image& page, int j, int n, const QString& partFile, bool compress);

// Cuts every page of `source` into n parts (direction 0: strips top to
// bottom; otherwise side by side) and writes them to `target` in reading
// order: page 1 part 1, page 1 part 2, ..., page 2 part 1, ... The target is
// built beside itself and renamed into place only when every part was
// written: on any failure, and on a cancel between pages, the result is a
// failure and the target is untouched. Reports the share of pages done.
core::Result SplitImageProcess(const QString& source, const QString& target, int direction, int n,
                               const core::Progress& progress = {});

// Joins a above b (a canvas W_a wide and H_a + H_b high, white, of a's depth)
// and leaves the joined page in a. A wider b is cut at the canvas edge.
core::Result MergeImageForTowPage_UpDown(Image& a, const Image& b);
// Joins a left of b (W_a + W_b wide, H_a high); a taller b is cut.
core::Result MergeImageForTowPage_LeftRigth(Image& a, const Image& b);

// A duplex scan: each front page i (1, 3, 5, ...) is joined with back page
// i + 1 below it (the back drawn into a rectangle of the front's size, cut
// where larger), one page per pair. With an odd page count the last front
// page gets a white back half. The file is replaced only when every pair was
// written; otherwise (also after a cancel between pairs) it is unchanged.
// Reports the share of pairs done.
core::Result MergeFaceBackToUpDownPage(const QString& file, const core::Progress& progress = {});
// The same with the back page to the right of the front.
core::Result MergeFaceBackPage(const QString& file, const core::Progress& progress = {});

} // namespace ll::imaging
