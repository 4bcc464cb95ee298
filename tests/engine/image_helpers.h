/*
 * Builds small RGB page images for the engine tests, three bytes per pixel, row by row, with
 * helpers to fill an image and to set or read one pixel. printed_page draws a repeatable layout of
 * dark blocks, so a test can compare a page with a shifted copy of itself.
 */
#pragma once
// Small synthetic page images for the engine tests.

#include <cstdint>

#include "engine/types.h"

namespace duvo2::testing {

inline engine::PageImage solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    engine::PageImage img(w, h);
    for (std::size_t i = 0; i < img.pixel_count(); ++i) {
        img.data()[i * 3] = r;
        img.data()[i * 3 + 1] = g;
        img.data()[i * 3 + 2] = b;
    }
    return img;
}

inline void set_pixel(engine::PageImage& img, int x, int y, std::uint8_t r, std::uint8_t g,
                      std::uint8_t b) {
    std::uint8_t* p = img.row(y) + static_cast<std::size_t>(x) * 3;
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

inline const std::uint8_t* pixel(const engine::PageImage& img, int x, int y) {
    return img.row(y) + static_cast<std::size_t>(x) * 3;
}

// White page with dark blocks whose positions follow from `seed`, moved by (dx, dy).
inline engine::PageImage printed_page(int w, int h, int dx = 0, int dy = 0, unsigned seed = 1) {
    engine::PageImage img = solid(w, h, 255, 255, 255);
    // The same seed gives the same layout on every call, so a page and its shifted copy differ
    // only by (dx, dy); blocks pushed past an edge are clipped.
    unsigned state = seed * 2654435761u;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int block = 0; block < 40; ++block) {
        // w must be at least 6 and h at least 12, because w / 6 and h / 12 are used as divisors;
        // widths then run from w / 20 to w / 20 + w / 6 - 1.
        const int bw = static_cast<int>(w / 20 + next() % static_cast<unsigned>(w / 6));
        const int bh = static_cast<int>(h / 40 + next() % static_cast<unsigned>(h / 12));
        const int x0 = static_cast<int>(next() % static_cast<unsigned>(w - bw)) + dx;
        const int y0 = static_cast<int>(next() % static_cast<unsigned>(h - bh)) + dy;
        const auto shade = static_cast<std::uint8_t>(next() % 160);
        for (int y = std::max(0, y0); y < std::min(h, y0 + bh); ++y) {
            for (int x = std::max(0, x0); x < std::min(w, x0 + bw); ++x) {
                set_pixel(img, x, y, shade, shade, static_cast<std::uint8_t>(shade / 2));
            }
        }
    }
    return img;
}

}  // namespace duvo2::testing
