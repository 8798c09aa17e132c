#pragma once

// Generated pages and file probes for the file, PDF, geometry and split/merge
// tests. Pages carry a pattern that tells them apart (and tells where each
// part of a page came from) so reordering and cutting faults show.

#include "imaging/Image.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace ll::test::files {

using imaging::Image;

// A page of w x h pixels at `dpi`: depth 1 (black blocks whose places depend
// on `seed`), 8 (a gradient plus blocks) or 32 (colour bands plus blocks).
Image MakePage(int w, int h, int depth, int dpi = 300, int seed = 0);

// An 8-bit page whose row y has the gray value y % 251 in every column and
// whose column x, in row 0, has x % 251: cuts can be checked by value.
Image RowCodedPage(int w, int h);

// Mean absolute difference of two pages of equal size, both taken as 8-bit
// gray (0..255); -1 when the sizes differ.
double MeanDiff(const Image& a, const Image& b);
// Exactly the same pixels (after taking both to the same depth).
bool SamePixels(const Image& a, const Image& b);

// Facts of page `page` (1-based) read with libtiff directly.
struct TiffFacts {
    bool ok = false;
    int width = 0, height = 0, bitsPerSample = 0, samplesPerPixel = 0;
    int compression = 0, photometric = 0;
    float xres = 0, yres = 0;
    int strips = 0; // strips or tiles
    bool tiled = false;
    int predictor = 1;
};
TiffFacts ReadTiffFacts(const QString& file, int page);
// All compressed strips or tiles of page `page`, concatenated.
QByteArray RawPageData(const QString& file, int page);

// Runs a program; returns its exit code (-1 when it did not start) and puts
// its standard output and error into *output.
int RunTool(const QString& program, const QStringList& args, QString* output = nullptr);

// Writes a multi-page TIFF with our writer (compressed encodings).
void WriteDocument(const QString& file, const std::vector<Image>& pages);

// Writes bilevel pages as another program's scanner software does: G4 in
// strips of `rowsPerStrip` rows, black stored as 0 (min-is-black).
void WriteMinIsBlackG4(const QString& file, const std::vector<Image>& pages, int rowsPerStrip);

} // namespace ll::test::files
