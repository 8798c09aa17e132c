#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace ll::test {

// A TIFF of `pages` 8 x 1 bilevel uncompressed pages whose directories all
// read, but page `badPage`'s strip lies past the end of the file: it counts
// as a page and cannot be decoded.
inline QByteArray TiffWithUndecodablePage(int pages, int badPage) {
    QByteArray file("II*\0\x08\0\0\0", 8);
    const auto put = [&file](quint32 value, int bytes) {
        for (int k = 0; k < bytes; ++k)
            file += char((value >> (8 * k)) & 0xff);
    };
    const quint32 entries = 9, ifdSize = 2 + entries * 12 + 4;
    const quint32 strip = 8 + ifdSize * quint32(pages);
    for (int page = 1; page <= pages; ++page) {
        const quint32 offset = page == badPage ? 1000000 : strip;
        const quint32 next = page < pages ? 8 + ifdSize * quint32(page) : 0;
        const quint32 values[][2] = {{256, 8},      {257, 1}, {258, 1}, {259, 1}, {262, 0},
                                     {273, offset}, {277, 1}, {278, 1}, {279, 1}};
        put(entries, 2);
        for (const auto& v : values) {
            put(v[0], 2);
            put(v[0] == 273 || v[0] == 279 ? 4 : 3, 2); // LONG offsets and counts, else SHORT
            put(1, 4);
            put(v[1], 4);
        }
        put(next, 4);
    }
    file += char(0);
    return file;
}

} // namespace ll::test
