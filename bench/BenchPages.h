#pragma once

#include "imaging/Image.h"

#include <algorithm>
#include <leptonica/allheaders.h>
#include <random>
#include <vector>

namespace ll::bench {

// The middle value of a set of measurements (0 for none).
inline double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A 300 dpi A4 bilevel page of text-like marks: lines of words made of
// glyph-sized hollow blocks. The seed varies the words.
inline imaging::PixPtr TextPix(unsigned seed) {
    imaging::PixPtr pix(pixCreate(2480, 3508, 1));
    std::mt19937 rng(seed);
    for (int y = 200; y < 3300; y += 60) {
        int x = 200;
        while (x < 2250) {
            const int letters = 2 + int(rng() % 8);
            for (int i = 0; i < letters && x < 2250; ++i) {
                const int w = 14 + int(rng() % 12), h = 22 + int(rng() % 14);
                pixRasterop(pix.get(), x, y + (36 - h), w, h, PIX_SET, nullptr, 0, 0);
                pixRasterop(pix.get(), x + 4, y + (36 - h) + 5, w - 8, h - 10, PIX_CLR, nullptr, 0,
                            0);
                x += w + 4;
            }
            x += 24;
        }
    }
    pixSetResolution(pix.get(), 300, 300);
    return pix;
}

} // namespace ll::bench
