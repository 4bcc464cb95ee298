#pragma once
// The per-pixel measure of change between a Before and an After page.

#include <cstdint>
#include <vector>

#include "types.h"

namespace duvo2::engine {

// A pixel is changed when its largest channel difference exceeds this.
inline constexpr int DEFAULT_THRESHOLD = 1;

struct DiffResult {
    PageImage diff_img;    // channel differences × amplify, clipped to 255
    PageImage hl_img;      // Before dimmed to a tenth, changed pixels in HIGHLIGHT
    std::int64_t changed;  // number of changed pixels
    double pct;            // changed pixels as a percentage of all pixels
};

// A matched pair counts as differing only above this share, in percent.
inline constexpr double DIFF_PCT_MIN = 0.01;
inline bool differs(double pct) { return pct > DIFF_PCT_MIN; }

// The pixels that `compute_diff` counts as changed, at the Before image's size.
struct ChangeMask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> changed;  // row-major, 1 where changed, else 0
};

// Both result images have the Before image's size; an After image of another
// size is stretched to it first. When `mask` is given it receives the changed
// pixels as well (at no extra pass over the images).
DiffResult compute_diff(const PageImage& img_a, const PageImage& img_b, int amplify,
                        ChangeMask* mask = nullptr);

// Whether two images have the same size and the same bytes. Two renders that
// are equal this way compare as "no change" whatever the amplification: the
// difference image is black and the highlight is `dimmed(img_a)`.
bool same_pixels(const PageImage& img_a, const PageImage& img_b);

// Every channel divided by the highlight's dimming divisor, rounded down: the
// highlight image of a pair without a changed pixel.
PageImage dimmed(const PageImage& image);

}  // namespace duvo2::engine
