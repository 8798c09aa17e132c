#pragma once

// Printed pages for the text recognition tests: lines of Chinese and English
// drawn with the installed CJK font at a scanner's resolution.

#include "imaging/Image.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace ll::test::ocr {

struct PrintedPage {
    imaging::Image image;
    // Every word printed: English words and Chinese terms of two to four
    // characters, in reading order.
    QStringList words;
    // The words of each printed line and the band of rows it covers.
    std::vector<QStringList> lineWords;
    std::vector<std::pair<int, int>> lineRows;
};

// About half an A4 page (full width) at `dpi`: 8-bit gray, or thresholded
// to bilevel when depth is 1. Needs no running application: one is made
// (offscreen) on first use.
PrintedPage PrintText(int depth, int dpi = 300);

// The printed words not found in `text`: English words as whole words (any
// letter case), Chinese terms as substrings with blanks and line breaks
// ignored, as Chinese is written without spaces.
QStringList MissingWords(const QStringList& words, const QString& text);

} // namespace ll::test::ocr
