#pragma once
// Internal to the imaging layer: the invisible text over a PDF page's image,
// so that its recognised words can be searched, selected and copied. The
// words are drawn in render mode 3 (neither filled nor stroked) in a font
// of empty glyphs whose character codes are the words' own UTF-16 code
// units, so any text of the Basic Multilingual Plane (Chinese included)
// comes back out of the file as it went in.

#include "imaging/OcrText.h"

#include <QByteArray>
#include <vector>

namespace ll::imaging::detail {

// The font is written once per file as this many objects, numbered from the
// first, which is the font to name in a page's resources.
inline constexpr int kTextFontObjects = 6;

// The bodies of the font's objects (dictionaries and streams, without the
// "n 0 obj" and "endobj" around them), numbered from `first`.
std::vector<QByteArray> TextFontObjects(int first);

// A TrueType font with one empty glyph beside .notdef, every glyph as wide
// as the em.
QByteArray GlyphlessTrueType();

// Content operators that lay the words of `text` invisibly over a page of
// the given size in points, in the font named /`fontName` in the page's
// resources. Each word is scaled to cover its box; words of a line share
// its base line; a space closes a word that a word of Latin script follows
// on its line, and Chinese words close up to the next one when it is near.
// Empty when the text has no words.
QByteArray TextLayerContent(const OcrPageText& text, double pageWidth, double pageHeight,
                            const QByteArray& fontName);

} // namespace ll::imaging::detail
