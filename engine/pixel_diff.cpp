/*
 * Compares two RGB page images. compute_diff first stretches the second image to the first one's
 * size, then walks both three bytes per pixel. It fills an amplified per-channel difference image
 * and a highlight image: changed pixels get a fixed colour, the rest a dimmed copy of the first
 * image. It also counts changed pixels, their percentage and, on request, a per-pixel mask.
 * same_pixels tests exact equality, and dimmed gives the dimmed background alone.
 */
#include "pixel_diff.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image_ops.h"

namespace duvo2::engine {
namespace {
constexpr std::uint8_t HIGHLIGHT[3] = {0, 230, 230};
// Unchanged pixels keep a tenth of their brightness by integer division: 200 becomes 20, 9 becomes
// 0.
constexpr int DIM_DIVISOR = 10;
}  // namespace

DiffResult compute_diff(const PageImage& img_a, const PageImage& img_b, int amplify,
                        ChangeMask* mask) {
    PageImage stretched;
    const PageImage* b = &img_b;
    // Stretching makes indices line up; every output takes the first image's size.
    if (img_b.width() != img_a.width() || img_b.height() != img_a.height()) {
        stretched = resample(img_b, img_a.width(), img_a.height(), Kernel::lanczos3);
        b = &stretched;
    }

    // A 256-entry table gives the clipped amplified value of every difference.
    std::uint8_t amplified[256];
    // With amplify 4, a difference of 70 gives 280, clipped to 255; amplify zero or below gives an
    // all-black difference image.
    for (int d = 0; d < 256; ++d) {
        const std::int64_t v = amplify <= 0 ? 0 : static_cast<std::int64_t>(d) * amplify;
        amplified[d] = static_cast<std::uint8_t>(std::min<std::int64_t>(v, 255));
    }

    DiffResult result{PageImage(img_a.width(), img_a.height()),
                      PageImage(img_a.width(), img_a.height()), 0, 0.0};
    const std::size_t pixels = img_a.pixel_count();
    const std::uint8_t* pa = img_a.data();
    const std::uint8_t* pb = b->data();
    std::uint8_t* pd = result.diff_img.data();
    std::uint8_t* ph = result.hl_img.data();
    std::uint8_t* pm = nullptr;
    if (mask) {
        mask->width = img_a.width();
        mask->height = img_a.height();
        // The mask is cleared on each call, so only this comparison's changed pixels read 1.
        mask->changed.assign(pixels, 0);
        pm = mask->changed.data();
    }
    std::int64_t changed = 0;
    for (std::size_t i = 0; i < pixels; ++i, pa += 3, pb += 3, pd += 3, ph += 3) {
        const int d0 = std::abs(pa[0] - pb[0]);
        const int d1 = std::abs(pa[1] - pb[1]);
        const int d2 = std::abs(pa[2] - pb[2]);
        pd[0] = amplified[d0];
        pd[1] = amplified[d1];
        pd[2] = amplified[d2];
        // A pixel counts as changed only if its largest channel difference is strictly above the
        // threshold.
        if (std::max({d0, d1, d2}) > DEFAULT_THRESHOLD) {
            ++changed;
            if (pm) pm[i] = 1;
            ph[0] = HIGHLIGHT[0];
            ph[1] = HIGHLIGHT[1];
            ph[2] = HIGHLIGHT[2];
        } else {
            ph[0] = static_cast<std::uint8_t>(pa[0] / DIM_DIVISOR);
            ph[1] = static_cast<std::uint8_t>(pa[1] / DIM_DIVISOR);
            ph[2] = static_cast<std::uint8_t>(pa[2] / DIM_DIVISOR);
        }
    }
    result.changed = changed;
    // For example, 50 changed pixels out of 1000 give 5.0; an empty image gives 0.
    result.pct = pixels == 0 ? 0.0
                             : static_cast<double>(changed) / static_cast<double>(pixels) * 100.0;
    return result;
}

bool same_pixels(const PageImage& img_a, const PageImage& img_b) {
    // Empty images of equal size compare equal without reading either data pointer.
    return img_a.width() == img_b.width() && img_a.height() == img_b.height() &&
           (img_a.byte_size() == 0 || std::memcmp(img_a.data(), img_b.data(), img_a.byte_size()) == 0);
}

[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]] PageImage dimmed(const PageImage& image) {
    PageImage out(image.width(), image.height());
    const std::uint8_t* __restrict in = image.data();
    std::uint8_t* __restrict o = out.data();
    const std::size_t n = image.byte_size();
    for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<std::uint8_t>(in[i] / DIM_DIVISOR);
    return out;
}

}  // namespace duvo2::engine
