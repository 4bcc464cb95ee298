#pragma once
// Brings a matched pair into register when the page body moved, by phase
// correlation on reduced grey copies.

#include <string>

#include "image_ops.h"
#include "types.h"

namespace duvo2::engine {

inline constexpr int FFT_MAX_DIM = 2000;
inline constexpr double SHIFT_SKIP_RATIO = 0.3;

// The After pixel at (y, x) shows the Before content at (y + ry, x + rx).
struct Shift {
    int ry = 0;
    int rx = 0;
    friend bool operator==(const Shift&, const Shift&) = default;
};

// The coarse measurement: phase correlation on copies reduced to at most
// FFT_MAX_DIM pixels a side, scaled back to full size. On reduced pages it may
// be off by a pixel or two.
Shift find_translation(const PageImage& img_a, const PageImage& img_b);

// Half-width of the full-resolution search around the coarse shift: the
// reduction factor rounded up, plus one pixel; 0 when the pages were measured
// at full size (the coarse shift is then exact already).
int refine_radius(int longest_side);

// Sharpens a coarse shift at full resolution: of the integer shifts within
// `radius` of `coarse` on each axis, the one with the smallest sum of absolute
// grey differences over a spread of content-bearing windows inside the
// overlap that every candidate shares. Ties go to the candidate nearest
// `coarse`, then to the first in row-major order. Pages without any content
// in the shared overlap keep `coarse`.
Shift refine_translation(const GreyImage& grey_a, const GreyImage& grey_b, Shift coarse, int radius);

// "なし", or "({rx:+d}px, {ry:+d}px)".
std::string shift_text(const Shift& shift);

struct AlignedPair {
    PageImage aligned_a;
    PageImage aligned_b;
    std::string shift_str;
    Shift shift;           // as measured
    bool skipped = false;  // implausible: the pages were left as rendered
};

// Places both pages on one white canvas so that their content lies in register
// (coarse shift, refined at full resolution); nothing is cut away. An implausible shift leaves the pages as rendered and
// the text starts with "補正スキップ". Takes the pages by value so that they
// can be handed back without a copy when nothing moves.
AlignedPair align_and_crop(PageImage img_a, PageImage img_b);

// Building blocks, exposed for their exact rules.
int padded_size(int n);                            // power of two, at least 2
int reduced_size(int n, double scale);             // round half to even, at least 1
Shift wrap_peak(int row, int col, int padded_h, int padded_w);

}  // namespace duvo2::engine
