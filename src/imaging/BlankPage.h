#pragma once

#include "imaging/Image.h"

#include <QString>

namespace ll::imaging {

struct BlankTestResult {
    bool Ok = false;
    bool Blank = false;
    QString Error; // what went wrong, when !Ok
};

// Decides whether a page carries no content. Works on bilevel, gray and
// colour pages. Only marks in the content area count; the frame a scanner
// leaves, punch holes, staple marks and specks near the edges are ignored.
// On gray and colour pages a mark is ink when it is clearly darker than the
// paper around it: light pencil is, show-through from the back and the tone
// of coloured paper are not.
// The four values (the scan path passes 20, 10, 5, false and drops the page
// when it is blank; the file path passes 50, 10, 5, false and only marks
// the page):
//  - tolerance: the largest mark that is still noise, in thousandths of an
//    inch (20: 0.5 mm, about the size of a dust speck; 50: 1.3 mm, a stray
//    dot). Any larger mark in the content area (a digit, a stroke of a
//    signature, a stamp) makes the page not blank. The tolerance also scales
//    the edge band: band = edgeBand x min(1, tolerance / 50), so the
//    stricter scanning call ignores only the outer 4 mm.
//  - edgeBand: width in millimetres of the band along the edges in which
//    marks are ignored (at tolerance 50 and above).
//  - speckShare: the small marks inside the content area may together cover
//    at most speckShare ten-thousandths of it (5: 0.05 %); more, and they are
//    taken for faint writing and the page is not blank.
//  - wholePage: true counts every mark on the page, the edges included.
// Beyond the edge band, round filled blobs 3-12 mm across whose centre lies
// within 25 mm of an edge (punch holes), and thin marks 4-25 mm long within
// 25 mm of a corner (staples) are ignored too.
BlankTestResult TestBlankPage(const Image& page, int tolerance, int edgeBand, int speckShare,
                              bool wholePage);

// TestBlankPage's verdict; a page that cannot be tested is not blank.
bool IsBlankPage(const Image& page, int tolerance, int edgeBand, int speckShare, bool wholePage);

} // namespace ll::imaging
