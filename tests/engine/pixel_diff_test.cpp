/*
 * Exercises compute_diff, which compares a Before page image with an After page image and returns
 * the count of changed pixels, their share in percent, an amplified difference image and a dimmed
 * highlight image, and can also fill a ChangeMask. It also covers differs, which decides whether a
 * share counts as a difference. Each test builds solid images with the shared helpers, alters
 * single pixels, and checks the counts and the channel values that result.
 */
#include "engine/pixel_diff.h"

#include <gtest/gtest.h>

#include "image_helpers.h"

namespace duvo2::engine {
namespace {

using testing::pixel;
using testing::set_pixel;
using testing::solid;

// Identical inputs leave the difference image black. In the highlight copy each channel matches
// integer division by ten: 200 becomes 20, 99 becomes 9 and 7 becomes 0.
TEST(ComputeDiff, IdenticalImagesGiveNoChangeAndADimmedCopy) {
    PageImage a = solid(4, 3, 200, 99, 7);
    const DiffResult r = compute_diff(a, a, 6);
    EXPECT_EQ(r.changed, 0);
    EXPECT_EQ(r.pct, 0.0);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(pixel(r.diff_img, x, y)[0], 0);
            EXPECT_EQ(pixel(r.hl_img, x, y)[0], 20);
            EXPECT_EQ(pixel(r.hl_img, x, y)[1], 9);
            EXPECT_EQ(pixel(r.hl_img, x, y)[2], 0);
        }
    }
}

// Two of the four pixels count as changed, so the share is 2 / 4 × 100 = 50.
TEST(ComputeDiff, ThresholdIsALargestChannelDifferenceAboveOne) {
    PageImage a = solid(4, 1, 100, 100, 100);
    PageImage b = solid(4, 1, 100, 100, 100);
    set_pixel(b, 0, 0, 101, 99, 101);  // every channel off by 1: unchanged
    set_pixel(b, 1, 0, 100, 102, 100); // one channel off by 2: changed
    set_pixel(b, 2, 0, 98, 100, 100);  // a decrease counts the same
    const DiffResult r = compute_diff(a, b, 6);
    EXPECT_EQ(r.changed, 2);
    EXPECT_DOUBLE_EQ(r.pct, 50.0);
    // An uncounted pixel is still only dimmed: 100 becomes 10.
    EXPECT_EQ(pixel(r.hl_img, 0, 0)[0], 10);
    const std::uint8_t highlight[] = {0, 230, 230};
    for (int x : {1, 2}) {
        EXPECT_EQ(pixel(r.hl_img, x, 0)[0], highlight[0]);
        EXPECT_EQ(pixel(r.hl_img, x, 0)[1], highlight[1]);
        EXPECT_EQ(pixel(r.hl_img, x, 0)[2], highlight[2]);
    }
    // Colour is kept: a change in green shows in green only.
    EXPECT_EQ(pixel(r.diff_img, 1, 0)[0], 0);
    // The green difference of 2, amplified by 6, gives 12.
    EXPECT_EQ(pixel(r.diff_img, 1, 0)[1], 12);
    // The difference image amplifies even a difference that is not counted: 1 × 6 gives 6.
    EXPECT_EQ(pixel(r.diff_img, 0, 0)[0], 6);
}

TEST(ComputeDiff, AmplificationClipsAndNeverGoesNegative) {
    struct Case {
        int amplify;
        int difference;
        int shown;
    };
    // Traced: 42 × 6 = 252 is shown as it is, and 43 × 6 = 258 clips to 255. An amplify of zero or
    // below shows 0. A huge amplify of 255 still shows 255, not a wrapped value.
    const Case cases[] = {{6, 42, 252}, {6, 43, 255}, {6, 255, 255}, {1, 7, 7},
                          {0, 200, 0},  {-3, 200, 0}, {1'000'000'000, 255, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.amplify) + " x " + std::to_string(c.difference));
        PageImage a = solid(2, 2, 0, 0, 0);
        PageImage b = solid(2, 2, static_cast<std::uint8_t>(c.difference), 0, 0);
        const DiffResult r = compute_diff(a, b, c.amplify);
        EXPECT_EQ(pixel(r.diff_img, 1, 1)[0], c.shown);
        EXPECT_EQ(r.changed, c.difference > 1 ? 4 : 0);  // unaffected by amplify
    }
}

// One black pixel among 100 × 100 gives 1 / 10000 × 100 = 0.01 percent.
TEST(ComputeDiff, ShareIsChangedOverAllPixelsTimesAHundred) {
    PageImage a = solid(100, 100, 255, 255, 255);
    PageImage b = solid(100, 100, 255, 255, 255);
    set_pixel(b, 5, 5, 0, 0, 0);
    const DiffResult one = compute_diff(a, b, 6);
    EXPECT_EQ(one.changed, 1);
    EXPECT_EQ(one.pct, 0.01);
    EXPECT_FALSE(differs(one.pct));  // exactly 0.01 is not a difference
    // Two pixels give 0.02, which is above the 0.01 bound.
    set_pixel(b, 6, 5, 0, 0, 0);
    EXPECT_TRUE(differs(compute_diff(a, b, 6).pct));
}

TEST(ComputeDiff, TheMaskHoldsExactlyTheCountedPixelsAtTheBeforeSize) {
    PageImage a = solid(4, 2, 100, 100, 100);
    PageImage b = solid(4, 2, 100, 100, 100);
    set_pixel(b, 1, 0, 101, 101, 101);  // within the threshold
    set_pixel(b, 2, 0, 100, 98, 100);
    set_pixel(b, 0, 1, 0, 0, 0);
    ChangeMask mask;
    const DiffResult r = compute_diff(a, b, 6, &mask);
    EXPECT_EQ(r.changed, 2);
    EXPECT_EQ(mask.width, 4);
    EXPECT_EQ(mask.height, 2);
    // The mask is row-major at the Before width of 4. Pixel (2,0) sits at index 2 and pixel (0,1)
    // at index 4. The pixel off by 1 at (1,0) stays 0.
    EXPECT_EQ(mask.changed, (std::vector<std::uint8_t>{0, 0, 1, 0, 1, 0, 0, 0}));
    // An After image of another size is compared stretched, at the Before size.
    compute_diff(a, solid(8, 8, 100, 100, 100), 6, &mask);
    // Eight entries is 4 × 2, the Before size, not the 8 × 8 of the After image.
    EXPECT_EQ(mask.changed, std::vector<std::uint8_t>(8, 0));
}

// A 20 × 30 After page is stretched to 40 × 60. Both output images take that size.
TEST(ComputeDiff, AfterImageIsStretchedToTheBeforeSize) {
    PageImage a = solid(40, 60, 255, 255, 255);
    PageImage b = solid(20, 30, 255, 255, 255);
    const DiffResult r = compute_diff(a, b, 6);
    EXPECT_EQ(r.diff_img.width(), 40);
    EXPECT_EQ(r.diff_img.height(), 60);
    EXPECT_EQ(r.hl_img.width(), 40);
    EXPECT_EQ(r.changed, 0);  // white stretched stays white: not cropped, not padded
}

}  // namespace
}  // namespace duvo2::engine
