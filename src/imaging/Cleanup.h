#pragma once

#include "imaging/Image.h"

#include <QRect>
#include <QString>

// Document clean-up on a page held in an Image. Every operation works in
// place, keeps the page's resolution and source, and leaves the page
// unchanged when it fails. The numbers the callers pass (scan profiles and
// the editor use fixed values) are given the meanings documented at each
// function; they are passed through, never tuned by the callers.
namespace ll::imaging {

struct CleanupResult {
    bool Ok = false;
    QString Error;      // what went wrong, when !Ok
    double Angle = 0.0; // deskew: degrees the page was turned, positive counter-clockwise
    int Count = 0;      // holes or lines removed; pixels cleared by border removal
    explicit operator bool() const { return Ok; }
};

// Straightens a bilevel page (deeper pages take the same road through a
// thresholded copy). The callers pass 0.2, 50, 0xFFFFFF, false, 80:
//  - minimumAngle (degrees): a skew smaller than this is left alone.
//  - minimumConfidence (0..100): how sure the skew search must be before the
//    page is turned; 50 is the search's own threshold for a trustworthy
//    answer, 100 demands a page full of long text lines.
//  - padColor (0xRRGGBB): colour of the corners the turn brings in; on a
//    bilevel page anything lighter than mid-gray is white.
//  - maintainOriginalSize: true keeps width and height (corners are clipped);
//    false lets the page grow so that nothing is cut off.
//  - quality (0..100): below 50 the skew is searched on a 4x reduced page and
//    the page is turned by sampling; from 50 on the search runs at half size
//    and the turn is by shear (bilevel) or area mapping (gray, colour).
// A page without enough text to measure a skew is left as it is and counts
// as success with Angle 0.
CleanupResult DeskewBilevel(Image& page, double minimumAngle, int minimumConfidence,
                            unsigned padColor, bool maintainOriginalSize, int quality);

// Deskew for gray and colour pages; bilevel pages are handed to
// DeskewBilevel with the scan values. The one number (the callers pass 0)
// is the minimum angle in degrees worth correcting; 0 corrects any skew the
// search can measure. Corners come in white, the size grows as needed.
CleanupResult Deskew(Image& page, double minimumAngle);

// Removes specks from a bilevel page: every connected group of black pixels
// that fits within speckWidth x speckHeight pixels (the callers pass 2, 2).
// Dots of text at 200 dpi and more are larger than that.
CleanupResult DespeckleBilevel(Image& page, int speckWidth, int speckHeight);

// Removes noise from gray and colour pages with a 3x3 median filter; a
// bilevel page gets DespeckleBilevel(page, 2, 2).
CleanupResult Despeckle(Image& page);

// Whitens the dark frame a scanner leaves around the paper: dark regions
// connected to the page edges that are solid (wider than 1.5 mm, so never a
// text stroke), together with their ragged inner edge. Ink that does not
// touch the frame is never touched; the page keeps its size.
CleanupResult RemoveBlackBorderBilevel(Image& page);

// The same for gray and colour pages (bilevel pages take the bilevel road).
// The callers pass 0.3 and 1:
//  - blackRate (0..1): a pixel belongs to a frame when its brightness is at
//    most blackRate x 255 (0.3: darker than 30 % gray).
//  - mode: 0 crops the page to the box inside the frame; any other value
//    (the callers pass 1) paints the frame white and keeps the size.
CleanupResult RemoveBlackBorder(Image& page, double blackRate, int mode);

// Removes punch holes (filled round dark blobs) inside `search`; a null or
// all-zero rectangle means the whole page. The callers pass 200, 1000, 50:
//  - minDiameter, maxDiameter: hole size range in thousandths of an inch
//    (0.2" to 1.0"; punch holes are 5-8 mm across).
//  - minFill (percent): the share of the blob's bounding box that must be
//    dark; a filled disc covers 78 %, a letter "O" far less. Blobs filling
//    more than 92 % (squares, blocks) are not holes either.
// Count gives the number of holes removed. Gray and colour pages are
// searched through a thresholded copy and the holes painted white.
CleanupResult RemoveHoles(Image& page, QRect search, int minDiameter, int maxDiameter, int minFill);

// Removes straight horizontal and vertical lines (form rules, underlines,
// fax streaks). The callers pass 50, 20, 1, 20, 10.0:
//  - minLength: shortest line removed, in hundredths of an inch (0.5").
//  - maxThickness: thickest line removed, in pixels.
//  - directions: 0 horizontal lines only, 2 vertical lines only, anything
//    else (the callers pass 1) both.
//  - maxGap: gaps in a broken line up to this many pixels are bridged.
//  - repairSize: strokes of text that a removed line cut through are
//    rejoined across at most this many pixels.
// Count gives the number of lines removed.
CleanupResult RemoveLines(Image& page, int minLength, int maxThickness, int directions, int maxGap,
                          double repairSize);

// Makes text bolder or thinner. The editor passes a lower and an upper level
// on a 0..255 scale whose neutral point is 170/175; each 10 above it thickens
// every stroke by one pixel step, each 10 below it thins it by one step
// (steps = round(((lower + upper) / 2 - 172.5) / 10), at most 8 either way).
// Each step adds (or takes) one pixel on both sides of a stroke, alternately
// across and down: n steps use a (2*ceil(n/2)+1) x (2*floor(n/2)+1) brick.
// Bilevel pages get binary dilation/erosion, deeper pages the gray
// equivalent (a min or max filter), so paper stays paper.
CleanupResult AdjustTextWeight(Image& page, int lower, int upper);

// Brightness: every tone moves by amount percent of the full scale (the
// editor passes +2 and -2: about 5 of 255 levels per press). Contrast:
// tones move away from (positive) or toward (negative) mid-gray by amount
// percent. Bilevel pages have no tones to move and are left unchanged (the
// result is still success); palettes are resolved first.
CleanupResult AdjustBrightness(Image& page, int amount);
CleanupResult AdjustContrast(Image& page, int amount);

// Makes the page black-and-white (nothing happens to a bilevel page). The
// three option numbers:
//  - method: 0 one threshold for the whole page (Otsu); anything else (the
//    callers pass 1) an adaptive document threshold: the paper tone is
//    estimated locally and levelled before thresholding, so shading, stains
//    and coloured paper do not turn black.
//  - cleanSpecks: 1 removes the 1- and 2-pixel specks that paper texture
//    leaves after thresholding; 0 keeps every pixel.
//  - dither: 1 renders tones by error diffusion (photographs); 0 thresholds.
CleanupResult ReduceTo1Bit(Image& page, int method, int cleanSpecks, int dither);

} // namespace ll::imaging
