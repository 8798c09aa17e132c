#pragma once

#include <QRect>
#include <QString>
#include <vector>

// Recognised text of one page, as the recogniser found it and as the sidecar
// keeps it. Plain data: the recogniser itself lives in Ocr.h.
namespace ll::imaging {

struct OcrWord {
    QString text;
    // In pixels of the page image, origin at the top left.
    QRect box;
    // Words of one text line share the number; lines are numbered in
    // reading order from 0.
    int line = 0;
    // 0..100, as the engine reports it.
    int confidence = 0;
};

struct OcrPageText {
    // The languages the page was recognised with ("chi_sim+eng").
    QString languages;
    // Identifies the page image the words belong to (a digest of its stored
    // data), so that a changed page is recognised again.
    QString imageKey;
    // Quarter turns clockwise (0, 90, 180 or 270 degrees) the page image
    // was given to stand upright before it was read; width, height and the
    // boxes refer to the turned image.
    int rotation = 0;
    // The image size in pixels the boxes refer to.
    int width = 0;
    int height = 0;
    std::vector<OcrWord> words;
};

} // namespace ll::imaging
