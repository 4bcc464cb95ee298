#include "engine/shift_alignment.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "image_helpers.h"

namespace duvo2::engine {
namespace {

using testing::pixel;
using testing::printed_page;

TEST(ShiftRules, PaddedSizeIsAPowerOfTwoOfAtLeastTwo) {
    const std::pair<int, int> cases[] = {{1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8},
                                         {8, 8}, {1000, 1024}, {1024, 1024}, {2000, 2048}};
    for (auto [n, padded] : cases) EXPECT_EQ(padded_size(n), padded) << n;
}

TEST(ShiftRules, ReducedSizesRoundHalvesToEvenAndStayPositive) {
    EXPECT_EQ(reduced_size(2481, 0.5), 1240);  // 1240.5
    EXPECT_EQ(reduced_size(2483, 0.5), 1242);  // 1241.5
    EXPECT_EQ(reduced_size(1, 0.4), 1);        // round(0.4) is 0, raised to 1
    EXPECT_EQ(reduced_size(2481, 2000.0 / 3508), 1414);
    EXPECT_EQ(reduced_size(3508, 2000.0 / 3508), 2000);
}

TEST(ShiftRules, PeaksPastHalfTheArrayWrapToNegativeShifts) {
    EXPECT_EQ(wrap_peak(2014, 6, 2048, 2048), (Shift{-34, 6}));
    EXPECT_EQ(wrap_peak(1024, 1024, 2048, 2048), (Shift{1024, 1024}));
    EXPECT_EQ(wrap_peak(1025, 0, 2048, 2048), (Shift{-1023, 0}));
    EXPECT_EQ(wrap_peak(1, 1, 2, 2), (Shift{1, 1}));
}

TEST(ShiftRules, ShiftTextIsSignedHorizontalFirst) {
    EXPECT_EQ(shift_text({0, 0}), "なし");
    EXPECT_EQ(shift_text({-30, 0}), "(+0px, -30px)");
    EXPECT_EQ(shift_text({-60, 11}), "(+11px, -60px)");
    EXPECT_EQ(shift_text({0, 1200}), "(+1200px, +0px)");
}

TEST(FindTranslation, IdenticalPagesDoNotMove) {
    const PageImage a = printed_page(300, 400);
    EXPECT_EQ(find_translation(a, a), (Shift{0, 0}));
}

TEST(FindTranslation, ContentThirtyPixelsLowerGivesMinusThirty) {
    EXPECT_EQ(find_translation(printed_page(300, 400), printed_page(300, 400, 0, 30)),
              (Shift{-30, 0}));
    EXPECT_EQ(find_translation(printed_page(300, 400), printed_page(300, 400, -12, -7)),
              (Shift{7, 12}));
}

TEST(FindTranslation, ReducedMeasurementScalesBackLikeTheWorkedA4Example) {
    // A4 at 300 dpi, After content 60 px lower and 10 px further right: measured at
    // 2000 px, 34 and 6 reduced pixels come back as 60 and 11.
    const Shift s = find_translation(printed_page(2481, 3508), printed_page(2481, 3508, 10, 60));
    EXPECT_EQ(s, (Shift{-60, -11}));
    EXPECT_EQ(shift_text(s), "(-11px, -60px)");
}

TEST(FindTranslation, ThinPagesArePaddedToTwo) {
    const PageImage a = testing::solid(1, 5000, 255, 255, 255);
    EXPECT_EQ(find_translation(a, a), (Shift{0, 0}));
}

TEST(RefineTranslation, SearchesTheReductionsUncertaintyAtFullResolution) {
    // A factor of 1.754 (A4 at 300 dpi) rounds up to 2: plus one, 3 px.
    const std::pair<int, int> radii[] = {{1000, 0}, {2000, 0}, {2001, 3}, {3508, 3}, {4000, 3},
                                         {4001, 4}, {14000, 8}};
    for (auto [longest, radius] : radii) EXPECT_EQ(refine_radius(longest), radius) << longest;

    const GreyImage a = to_grey(printed_page(600, 800));
    const GreyImage b = to_grey(printed_page(600, 800, -5, 9));
    const Shift exact{-9, 5};
    for (const Shift coarse : {Shift{-9, 5}, Shift{-12, 8}, Shift{-6, 2}, Shift{-10, 4}}) {
        EXPECT_EQ(refine_translation(a, b, coarse, 3), exact) << coarse.ry << "," << coarse.rx;
    }
    // Out of reach, and with nothing to measure, the coarse shift stays.
    EXPECT_NE(refine_translation(a, b, {-13, 5}, 3), exact);
    const GreyImage blank = to_grey(testing::solid(600, 800, 255, 255, 255));
    EXPECT_EQ(refine_translation(blank, blank, {2, -1}, 3), (Shift{2, -1}));
}

TEST(RefineTranslation, TiesGoToTheNearestCandidateThenRowMajor) {
    // Columns alternate dark and light, every row alike: every vertical shift
    // fits equally, and so do horizontal shifts by an even number of pixels.
    PageImage stripes = testing::solid(200, 200, 255, 255, 255);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; x += 2) testing::set_pixel(stripes, x, y, 0, 0, 0);
    }
    const GreyImage g = to_grey(stripes);
    EXPECT_EQ(refine_translation(g, g, {3, 0}, 2), (Shift{3, 0}));
    // From rx 1, shifts 0 and 2 fit and are equally near: 0 comes first.
    EXPECT_EQ(refine_translation(g, g, {-1, 1}, 2), (Shift{-1, 0}));
}

TEST(AlignAndCrop, RefinesTheReducedMeasurementToTheExactShift) {
    // The worked A4 example's pages: measured at 2000 px the shift comes back
    // as (+11px, -60px); the content moved by exactly 10 and 60 px.
    const PageImage a = printed_page(2481, 3508);
    AlignedPair p = align_and_crop(a.clone(), printed_page(2481, 3508, 10, 60));
    EXPECT_EQ(p.shift_str, "(-10px, -60px)");
    ASSERT_EQ(p.aligned_a.width(), 2491);
    ASSERT_EQ(p.aligned_a.height(), 3568);
    for (int y = 60; y < 3508; y += 101) {
        for (int x = 10; x < 2481; x += 37) {
            ASSERT_EQ(pixel(p.aligned_a, x, y)[0], pixel(p.aligned_b, x, y)[0]) << x << "," << y;
        }
    }
}

TEST(AlignAndCrop, IdenticalPagesComeBackUnchanged) {
    AlignedPair p = align_and_crop(printed_page(200, 300), printed_page(200, 300));
    EXPECT_EQ(p.shift_str, "なし");
    EXPECT_EQ(p.aligned_a.width(), 200);
    EXPECT_EQ(p.aligned_b.height(), 300);
}

TEST(AlignAndCrop, ShiftedContentLandsInRegisterOnAWhiteCanvas) {
    const PageImage a = printed_page(200, 300);
    AlignedPair p = align_and_crop(a.clone(), printed_page(200, 300, 0, 30));
    EXPECT_EQ(p.shift_str, "(+0px, -30px)");
    ASSERT_EQ(p.aligned_a.width(), 200);
    ASSERT_EQ(p.aligned_a.height(), 330);
    ASSERT_EQ(p.aligned_b.height(), 330);
    // Before placed 30 px down: its top rows are white canvas.
    EXPECT_EQ(pixel(p.aligned_a, 50, 10)[0], 255);
    EXPECT_EQ(pixel(p.aligned_a, 50, 130)[0], pixel(a, 50, 100)[0]);
    // After placed at the origin: its last 30 rows are white canvas.
    EXPECT_EQ(pixel(p.aligned_b, 50, 320)[0], 255);
    // In register: content lines up wherever both pages cover the canvas.
    for (int y = 30; y < 300; y += 7) {
        for (int x = 0; x < 200; x += 5) {
            ASSERT_EQ(pixel(p.aligned_a, x, y)[0], pixel(p.aligned_b, x, y)[0]) << x << "," << y;
        }
    }
}

TEST(AlignAndCrop, PagesOfDifferentSizesAreExtendedRightAndDown) {
    // The same printed content on a larger sheet.
    PageImage small = printed_page(100, 150);
    PageImage large = testing::solid(120, 200, 255, 255, 255);
    for (int y = 0; y < 150; ++y) std::copy_n(small.row(y), small.stride(), large.row(y));
    AlignedPair p = align_and_crop(std::move(small), std::move(large));
    EXPECT_EQ(p.shift_str, "なし");
    EXPECT_EQ(p.aligned_a.width(), 120);
    EXPECT_EQ(p.aligned_a.height(), 200);
    EXPECT_EQ(p.aligned_b.width(), 120);
}

TEST(AlignAndCrop, ShiftsBeyondThirtyPercentAreSkipped) {
    // A 90 px move of a 300 px page is exactly 30 %: applied. 91 px is not.
    const auto applied = align_and_crop(printed_page(200, 300, 0, 0, 5), printed_page(200, 300, 0, 90, 5));
    EXPECT_EQ(applied.shift_str, "(+0px, -90px)");
    EXPECT_EQ(applied.aligned_a.height(), 390);

    const auto skipped = align_and_crop(printed_page(200, 300, 0, 0, 5), printed_page(200, 300, 0, 91, 5));
    EXPECT_EQ(skipped.shift_str, "補正スキップ(+0px, -91px)");
    EXPECT_EQ(skipped.aligned_a.height(), 300);
    EXPECT_EQ(skipped.aligned_b.height(), 300);
}

}  // namespace
}  // namespace duvo2::engine
