/*
 * Builds the pieces of a PDF text layer: a font that draws nothing, the PDF objects that embed it,
 * and page content that places recognised words invisibly over a scan. TextFontObjects wraps the
 * font from GlyphlessTrueType together with a code-to-glyph map and a ToUnicode map.
 * TextLayerContent writes words as four-digit hex codes that are plain UTF-16 units, so its output
 * relies on those maps being identity maps. Every glyph advances exactly one em, and the content
 * code depends on this when it stretches a word to its printed width.
 */
#include "imaging/PdfTextLayer.h"

#include <QtEndian>
#include <algorithm>
#include <map>

namespace ll::imaging::detail {
namespace {

// Collects bytes in the high-byte-first order that TrueType files require, whatever the host's own
// order.
class BigEndian {
public:
    // Only the low 16 bits are kept, so a negative metric goes in as its two's complement: -200 is
    // written as ff 38.
    void U16(unsigned v) {
        bytes_.append(char((v >> 8) & 0xff));
        bytes_.append(char(v & 0xff));
    }
    void U32(std::uint32_t v) {
        U16(v >> 16);
        U16(v & 0xffff);
    }
    // Takes exactly four bytes, so the tag must have at least that many.
    void Tag(const char* tag) { bytes_.append(tag, 4); }
    void Raw(const QByteArray& b) { bytes_.append(b); }
    QByteArray& bytes() { return bytes_; }

private:
    QByteArray bytes_;
};

// Sums the data as big-endian 32-bit words, wrapping on overflow. Missing bytes at the end count
// as zero, so a table gives the same sum before and after it is padded to a multiple of four. The
// cast to an unsigned byte keeps values from 0x80 up from spreading sign bits over the word.
std::uint32_t TableChecksum(const QByteArray& data) {
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < data.size(); i += 4) {
        std::uint32_t word = 0;
        for (int k = 0; k < 4; ++k)
            word = (word << 8) | std::uint8_t(i + k < data.size() ? data[i + k] : 0);
        sum += word;
    }
    return sum;
}

// Flate data as PDF wants it: qCompress's zlib stream without its length.
QByteArray Deflated(const QByteArray& data) {
    return qCompress(data, 9).mid(4);
}

// /Length counts the packed bytes alone; the line break before endstream is not part of it.
// Entries that describe the unpacked data, such as /Length1, have to come from the caller.
QByteArray Stream(const QByteArray& dictionaryEntries, const QByteArray& data) {
    const QByteArray packed = Deflated(data);
    return "<< " + dictionaryEntries + " /Filter /FlateDecode /Length " +
           QByteArray::number(packed.size()) + " >>\nstream\n" + packed + "\nendstream\n";
}

QByteArray ToUnicodeCMap() {
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Each code is its own UTF-16 unit; a range may only vary the last byte.
    std::vector<int> highs;
    // Leaves 248 of the 256 high bytes, as d8 to df are skipped.
    for (int high = 0; high < 256; ++high)
        if (high < 0xd8 || high > 0xdf) // no lone surrogates
            highs.push_back(high);
    // A bfrange block may hold at most 100 entries, so the 248 ranges go out as blocks of 100, 100
    // and 48.
    for (size_t at = 0; at < highs.size(); at += 100) {
        const size_t n = std::min<size_t>(100, highs.size() - at);
        cmap += QByteArray::number(qulonglong(n)) + " beginbfrange\n";
        for (size_t i = 0; i < n; ++i) {
            // Padded to two digits so that each code has four: high byte 5 gives <0500> <05ff>
            // <0500>.
            const QByteArray h = QByteArray::number(highs[at + i], 16).rightJustified(2, '0');
            cmap += "<" + h + "00> <" + h + "ff> <" + h + "00>\n";
        }
        cmap += "endbfrange\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

// Fixed notation, because PDF numbers have no exponent form. Tiny negative values would round to
// "-0.00" and are written as plain zero.
QByteArray Number(double v) {
    QByteArray text = QByteArray::number(v, 'f', 2);
    if (text == "-0.00")
        text = "0.00";
    return text;
}

// Surrogate halves also lie above this limit, so a character outside the basic plane counts as
// wide.
bool IsWide(char16_t c) {
    return c >= 0x2e80; // CJK and what follows it: written without spaces
}

} // namespace

// Builds each table on its own, then writes the directory and the padded tables, and last patches
// the checksum of the whole file into head. Lengths and offsets inside the tables are written by
// hand, so a field added or removed means adjusting them too.
QByteArray GlyphlessTrueType() {
    const int units = 1000, glyphs = 2;
    std::map<QByteArray, QByteArray> tables;
    {
        BigEndian t; // cmap: one format 4 subtable with only the closing segment
        t.U16(0);
        t.U16(1);
        t.U16(3);
        t.U16(1);
        t.U32(12);
        t.U16(4);
        // The subtable's length in bytes: the twelve 16-bit values from the format number to
        // idRangeOffset.
        t.U16(24);
        t.U16(0);
        t.U16(2);      // segCountX2
        t.U16(2);      // searchRange
        t.U16(0);      // entrySelector
        t.U16(0);      // rangeShift
        t.U16(0xffff); // endCode
        t.U16(0);      // reservedPad
        t.U16(0xffff); // startCode
        t.U16(1);      // idDelta
        t.U16(0);      // idRangeOffset
        tables["cmap"] = t.bytes();
    }
    tables["glyf"] = QByteArray(4, '\0'); // both glyphs have no outline
    {
        BigEndian t;
        t.U32(0x00010000); // version
        t.U32(0x00010000); // fontRevision
        t.U32(0);          // checkSumAdjustment, set below
        t.U32(0x5f0f3cf5); // magicNumber
        t.U16(0x000b);     // flags: base line and left side bearing at 0, integer scaling
        t.U16(units);
        for (int i = 0; i < 4; ++i)
            t.U32(0);               // created, modified
        t.U16(0);                   // xMin
        t.U16(std::uint16_t(-200)); // yMin
        t.U16(units);               // xMax
        t.U16(800);                 // yMax
        t.U16(0);                   // macStyle
        t.U16(8);                   // lowestRecPPEM
        t.U16(2);                   // fontDirectionHint
        t.U16(0);                   // indexToLocFormat: short offsets
        t.U16(0);                   // glyphDataFormat
        tables["head"] = t.bytes();
    }
    {
        BigEndian t;
        t.U32(0x00010000);
        t.U16(800);                 // ascender
        t.U16(std::uint16_t(-200)); // descender
        t.U16(0);                   // lineGap
        t.U16(units);               // advanceWidthMax
        t.U16(0);                   // minLeftSideBearing
        t.U16(0);                   // minRightSideBearing
        t.U16(units);               // xMaxExtent
        t.U16(1);                   // caretSlopeRise
        t.U16(0);                   // caretSlopeRun
        for (int i = 0; i < 6; ++i)
            t.U16(0); // caretOffset, reserved, metricDataFormat
        // The number of advance and bearing pairs, which must match what hmtx holds.
        t.U16(glyphs);
        tables["hhea"] = t.bytes();
    }
    {
        BigEndian t;
        for (int g = 0; g < glyphs; ++g) {
            t.U16(units);
            t.U16(0);
        }
        tables["hmtx"] = t.bytes();
    }
    {
        BigEndian t;
        // One offset more than there are glyphs, since a glyph's size is the difference between
        // neighbouring offsets. All are zero, so both glyphs are empty.
        for (int g = 0; g <= glyphs; ++g)
            t.U16(0);
        t.U16(0); // padding to a long
        tables["loca"] = t.bytes();
    }
    {
        BigEndian t;
        t.U32(0x00010000);
        t.U16(glyphs);
        t.U16(0); // maxPoints
        t.U16(0); // maxContours
        t.U16(0); // maxCompositePoints
        t.U16(0); // maxCompositeContours
        t.U16(2); // maxZones
        for (int i = 0; i < 8; ++i)
            t.U16(0);
        tables["maxp"] = t.bytes();
    }
    {
        const QByteArray family = "GlyphLessFont";
        QByteArray utf16;
        for (char c : family) {
            utf16.append('\0');
            utf16.append(c);
        }
        BigEndian t;
        t.U16(0);
        t.U16(2);          // records
        t.U16(6 + 2 * 12); // string storage offset
        // Both records name the same text, stored twice: the first copy at offset 0, the second
        // right after it at 26 (13 letters of two bytes).
        for (int id : {1, 6}) {
            t.U16(3);
            t.U16(1);
            t.U16(0x409);
            t.U16(id);
            t.U16(unsigned(utf16.size()));
            t.U16(id == 1 ? 0 : unsigned(utf16.size()));
        }
        t.Raw(utf16);
        t.Raw(utf16);
        tables["name"] = t.bytes();
    }
    {
        BigEndian t;
        t.U32(0x00030000); // no glyph names
        t.U32(0);          // italicAngle
        t.U16(0);          // underlinePosition
        t.U16(0);          // underlineThickness
        t.U32(1);          // isFixedPitch
        for (int i = 0; i < 4; ++i)
            t.U32(0);
        tables["post"] = t.bytes();
    }

    const int count = int(tables.size());
    BigEndian font;
    font.U32(0x00010000);
    font.U16(count);
    // Finds the largest power of two not above the table count, for the directory's binary search
    // fields. Nine tables give power 8 and log2 3, hence 128, 3 and 16.
    int power = 1, log2 = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    font.U16(power * 16);
    font.U16(log2);
    font.U16(count * 16 - power * 16);
    // Offsets count from the start of the file, so the first table begins after the 12-byte header
    // and 16 bytes per directory entry: 156 for nine tables.
    std::uint32_t offset = 12 + 16 * std::uint32_t(count);
    QByteArray body;
    qsizetype headAt = -1;
    for (auto& [tag, data] : tables) { // std::map keeps the tags sorted
        font.Tag(tag.constData());
        font.U32(TableChecksum(data));
        font.U32(offset);
        // The directory holds the unpadded length while the offset moves on by the padded one:
        // head is 54 bytes long but takes up 56.
        font.U32(std::uint32_t(data.size()));
        if (tag == "head")
            headAt = offset;
        QByteArray padded = data;
        while (padded.size() % 4)
            padded.append('\0');
        body += padded;
        offset += std::uint32_t(padded.size());
    }
    QByteArray bytes = font.bytes() + body;
    // Must come last, over the complete file with the field still zero. The field sits 8 bytes
    // into head, after the two version numbers; head's own directory checksum was also taken with
    // it at zero.
    const std::uint32_t adjustment = 0xb1b0afbaU - TableChecksum(bytes);
    qToBigEndian(adjustment, bytes.data() + headAt + 8);
    return bytes;
}

// Returns the bodies of six objects which the caller must number consecutively from `first`, in
// this order, because they refer to each other by number. With first = 10, the Type0 font is 10
// and the glyph map 15.
std::vector<QByteArray> TextFontObjects(int first) {
    const QByteArray cid = QByteArray::number(first + 1),
                     descriptor = QByteArray::number(first + 2),
                     file = QByteArray::number(first + 3),
                     toUnicode = QByteArray::number(first + 4),
                     toGid = QByteArray::number(first + 5);
    const QByteArray font = GlyphlessTrueType();
    // Every code draws glyph 1, the empty one.
    QByteArray gids;
    // Two bytes, high byte first, for each of the 65536 codes; the repetition packs down to very
    // little.
    gids.reserve(2 * 65536);
    for (int code = 0; code < 65536; ++code) {
        gids.append('\0');
        gids.append('\1');
    }
    return {
        "<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding /Identity-H "
        "/DescendantFonts [" +
            cid + " 0 R] /ToUnicode " + toUnicode + " 0 R >>\n",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont /CIDSystemInfo << "
        "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
            descriptor + " 0 R /DW 1000 /CIDToGIDMap " + toGid + " 0 R >>\n",
        "<< /Type /FontDescriptor /FontName /GlyphLessFont /Flags 5 /FontBBox [0 -200 1000 800] "
        "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 800 /StemV 80 /FontFile2 " +
            file + " 0 R >>\n",
        Stream("/Length1 " + QByteArray::number(font.size()), font),
        Stream({}, ToUnicodeCMap()),
        Stream({}, gids),
    };
}

// Word boxes are in pixels of the upright image with y running down; the output is in points with
// y running up. Without words or a usable image size the result is empty, which also keeps the
// scale divisions below from dividing by zero.
QByteArray TextLayerContent(const OcrPageText& text, double pageWidth, double pageHeight,
                            const QByteArray& fontName) {
    if (text.words.empty() || text.width <= 0 || text.height <= 0)
        return {};
    // Brings negative turns into range as well: -90 becomes 270.
    const int rotation = ((text.rotation % 360) + 360) % 360;
    const bool sideways = rotation == 90 || rotation == 270;
    // The upright page the words were read on, in points.
    const double uprightWidth = sideways ? pageHeight : pageWidth;
    const double uprightHeight = sideways ? pageWidth : pageHeight;
    const double sx = uprightWidth / text.width, sy = uprightHeight / text.height;

    // Words of a line share its base line and height.
    std::map<int, std::pair<int, int>> lines; // line -> top, bottom
    for (const OcrWord& w : text.words) {
        // QRect's bottom() is the last row inside the box, so one is added to get the edge below
        // it.
        auto [it, added] = lines.try_emplace(w.line, w.box.top(), w.box.bottom() + 1);
        if (!added) {
            it->second.first = std::min(it->second.first, w.box.top());
            it->second.second = std::max(it->second.second, w.box.bottom() + 1);
        }
    }

    QByteArray out = "q\n";
    // From the upright page into the page as the image lies.
    const QByteArray W = Number(pageWidth), H = Number(pageHeight);
    // Each matrix moves the upright page's lower left corner to where it lies on the stored page:
    // the lower right corner for 90, the upper right for 180, the upper left for 270.
    if (rotation == 90)
        out += "0 1 -1 0 " + W + " 0 cm\n";
    else if (rotation == 180)
        out += "-1 0 0 -1 " + W + " " + H + " cm\n";
    else if (rotation == 270)
        out += "0 -1 1 0 0 " + H + " cm\n";
    // Render mode 3 neither fills nor strokes, so the text can be selected and searched but not
    // seen. At font size 1 the text matrix alone sets the size in points.
    out += "BT\n3 Tr\n/" + fontName + " 1 Tf\n";
    for (size_t i = 0; i < text.words.size(); ++i) {
        const OcrWord& w = text.words[i];
        QByteArray codes;
        int glyphs = 0;
        for (QChar c : w.text) {
            // Units outside the plane's characters have no code of their own.
            const char16_t u = c.isSurrogate() ? char16_t(0xfffd) : c.unicode();
            codes += QByteArray::number(unsigned(u), 16).rightJustified(4, '0');
            ++glyphs;
        }
        if (glyphs == 0)
            continue;
        double width = w.box.width();
        const auto& [top, bottom] = lines[w.line];
        const OcrWord* next = i + 1 < text.words.size() ? &text.words[i + 1] : nullptr;
        // Looks ahead only within the line and only to a word starting further right, so the
        // stretched width below stays positive.
        if (next && next->line == w.line && !next->text.isEmpty() &&
            next->box.left() > w.box.left()) {
            const bool wide = IsWide(w.text.back().unicode()),
                       nextWide = IsWide(next->text.front().unicode());
            // The space is added to this word's codes and the width runs up to the next word, so
            // no gap is left between them. When just one side is wide, the word keeps its own box
            // and gets no space.
            if (!wide && !nextWide) {
                codes += "0020";
                ++glyphs;
                width = next->box.left() - w.box.left();
            } else if (wide && nextWide && next->box.left() - w.box.right() <= bottom - top) {
                // Chinese runs on without spaces: the engine's words of a
                // line are closed up, so that a phrase is found whole.
                width = next->box.left() - w.box.left();
            }
        }
        // The font's ascent and descent (0.8 and 0.2 of its size) span the
        // line, so a selection covers the printed words.
        const double a = width * sx / glyphs, d = std::max(1, bottom - top) * sy;
        const double baseline = uprightHeight - bottom * sy + 0.2 * d;
        out += Number(a) + " 0 0 " + Number(d) + " " + Number(w.box.left() * sx) + " " +
               Number(baseline) + " Tm <" + codes.toUpper() + "> Tj\n";
    }
    out += "ET\nQ\n";
    return out;
}

} // namespace ll::imaging::detail
