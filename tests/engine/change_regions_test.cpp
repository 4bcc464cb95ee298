#include "engine/change_regions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/pdf_access.h"
#include "engine/shift_alignment.h"
#include "image_helpers.h"
#include "test_support.h"

namespace duvo2::engine {

void PrintTo(const ChangeRegion& r, std::ostream* os) {
    *os << "{" << r.x << "," << r.y << "," << r.w << "," << r.h << ","
        << (r.kind == RegionKind::changed ? "c" : "m") << "}";
}

namespace {

using testing::set_pixel;
using testing::solid;

constexpr RegionKind C = RegionKind::changed;
constexpr RegionKind M = RegionKind::moved;

ChangeMask mask_with(int w, int h, const std::vector<std::pair<int, int>>& points) {
    ChangeMask mask{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h), 0)};
    for (auto [x, y] : points) mask.changed[static_cast<std::size_t>(y * w + x)] = 1;
    return mask;
}

void fill(PageImage& img, int x0, int y0, int w, int h, std::uint8_t v) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) set_pixel(img, x, y, v, v, v);
    }
}

// The regions of a pair of equal-sized pages, as the run finds them.
std::vector<ChangeRegion> regions_of(const PageImage& a, const PageImage& b, int dpi) {
    ChangeMask mask;
    compute_diff(a, b, 6, &mask);
    return find_change_regions(mask, a, b, dpi);
}

TEST(GroupingCell, IsOneAndAHalfMillimetresRoundedUp) {
    const std::pair<int, int> cases[] = {{300, 18}, {150, 9}, {72, 5}, {36, 3}, {1, 1}};
    for (auto [dpi, cell] : cases) EXPECT_EQ(grouping_cell(dpi), cell) << dpi;
}

TEST(GroupChanges, NearPixelsJoinFarOnesStayApartInReadingOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> points;
        std::vector<ChangeRegion> expected;
    };
    const Case cases[] = {
        {"nothing changed", {}, {}},
        {"one pixel", {{7, 9}}, {{7, 9, 1, 1, C}}},
        // Cell 4: (3,3) and (5,6) lie in touching cells, 3.6 px apart.
        {"closer than the distance", {{3, 3}, {5, 6}}, {{3, 3, 3, 4, C}}},
        {"diagonal neighbours join", {{3, 3}, {4, 4}, {8, 8}}, {{3, 3, 6, 6, C}}},
        // Cells 0 and 2 do not touch: 8 px apart.
        {"farther apart", {{0, 0}, {8, 0}}, {{0, 0, 1, 1, C}, {8, 0, 1, 1, C}}},
        {"top edge first, then left edge",
         {{30, 20}, {2, 21}, {16, 2}, {2, 2}},
         {{2, 2, 1, 1, C}, {16, 2, 1, 1, C}, {30, 20, 1, 1, C}, {2, 21, 1, 1, C}}},
        {"a box spans its whole group", {{10, 10}, {12, 13}, {14, 11}, {13, 16}},
         {{10, 10, 5, 7, C}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(group_changes(mask_with(40, 30, c.points), 4), c.expected) << c.what;
    }
}

TEST(GroupChanges, MoreThanAHundredRegionsAreGroupedAtTwiceTheDistance) {
    // 100 lone pixels 8 px apart on a 4 px grid stay 100 regions.
    std::vector<std::pair<int, int>> points;
    for (int k = 0; k < 100; ++k) points.push_back({8 * k, 0});
    EXPECT_EQ(group_changes(mask_with(820, 2, points), 4).size(), 100u);
    // One more, and at 8 px every pixel's cell touches the next one.
    points.push_back({800, 1});
    EXPECT_EQ(group_changes(mask_with(820, 2, points), 4),
              (std::vector<ChangeRegion>{{0, 0, 801, 2, C}}));
}

TEST(ClassifyRegion, ContentMovedByUpToTwoPixelsIsAMove) {
    // A 60 px tall vertical bar at x 20, and its After copy.
    struct Case {
        const char* what;
        int before_w, after_x, after_w;
        RegionKind expected;
    };
    const Case cases[] = {
        {"hairline moved 1 px", 1, 21, 1, M},
        {"hairline moved 2 px", 1, 22, 1, M},
        {"hairline moved 3 px", 1, 23, 1, C},
        {"hairline drawn 1 px thicker", 1, 20, 2, M},
        {"bar moved 2 px", 8, 22, 8, M},
        {"bar moved 3 px", 8, 23, 8, C},
    };
    for (const Case& c : cases) {
        PageImage a = solid(80, 100, 255, 255, 255);
        PageImage b = solid(80, 100, 255, 255, 255);
        fill(a, 20, 20, c.before_w, 60, 0);
        fill(b, c.after_x, 20, c.after_w, 60, 0);
        const auto regions = regions_of(a, b, 72);
        ASSERT_EQ(regions.size(), 1u) << c.what;
        EXPECT_EQ(regions[0].kind, c.expected) << c.what;
    }
}

TEST(ClassifyRegion, BlocksMovedDiagonallyAndInkThatComesOrGoes) {
    PageImage a = solid(80, 80, 255, 255, 255);
    fill(a, 20, 20, 10, 10, 40);
    PageImage moved2 = solid(80, 80, 255, 255, 255);
    fill(moved2, 22, 18, 10, 10, 40);
    EXPECT_EQ(regions_of(a, moved2, 72), (std::vector<ChangeRegion>{{20, 18, 12, 12, M}}));

    PageImage moved3 = solid(80, 80, 255, 255, 255);
    fill(moved3, 23, 23, 10, 10, 40);
    EXPECT_EQ(regions_of(a, moved3, 72), (std::vector<ChangeRegion>{{20, 20, 13, 13, C}}));

    PageImage added = a.clone();
    set_pixel(added, 60, 60, 0, 0, 0);  // a full stop on blank paper
    EXPECT_EQ(regions_of(a, added, 72), (std::vector<ChangeRegion>{{60, 60, 1, 1, C}}));

    PageImage hairline = a.clone();
    fill(hairline, 50, 10, 1, 30, 0);
    EXPECT_EQ(regions_of(hairline, a, 72), (std::vector<ChangeRegion>{{50, 10, 1, 30, C}}));
}

TEST(ClassifyRegion, AntiAliasingWithinTheNeighboursRangeIsNoise) {
    // An edge pixel between ink (40) and paper (255) may take any value
    // between them, give or take the threshold of 1; beyond that it is a change.
    PageImage a = solid(40, 40, 255, 255, 255);
    fill(a, 10, 10, 5, 5, 40);
    fill(a, 15, 10, 1, 5, 128);  // anti-aliased right edge
    const std::pair<std::uint8_t, RegionKind> cases[] = {
        {60, M}, {39, M}, {230, M}, {38, C}};
    for (auto [value, expected] : cases) {
        PageImage b = a.clone();
        set_pixel(b, 15, 12, value, value, value);
        const auto regions = regions_of(a, b, 72);
        ASSERT_EQ(regions.size(), 1u) << int(value);
        EXPECT_EQ(regions[0], (ChangeRegion{15, 12, 1, 1, expected})) << int(value);
    }
    // Colour is judged per channel: a red fringe where the neighbours are grey.
    PageImage b = a.clone();
    set_pixel(b, 15, 12, 200, 128, 128);
    EXPECT_EQ(regions_of(a, b, 72), (std::vector<ChangeRegion>{{15, 12, 1, 1, M}}));
    set_pixel(b, 30, 30, 255, 200, 200);  // on bare paper
    EXPECT_EQ(regions_of(a, b, 72),
              (std::vector<ChangeRegion>{{15, 12, 1, 1, M}, {30, 30, 1, 1, C}}));
}

TEST(ClassifyRegion, PagesOfDifferentSizesOnlyHaveChanges) {
    const PageImage a = solid(20, 20, 255, 255, 255);
    const PageImage b = solid(20, 21, 255, 255, 255);
    EXPECT_EQ(classify_region({0, 0, 20, 20, M}, a, b), C);
}

// Generated PDFs through the stages of the run: render, align, difference,
// regions.
class FixtureRegions : public ::testing::Test {
protected:
    struct Pair {
        Shift coarse;
        std::string shift;
        std::vector<ChangeRegion> regions;
    };
    Pair compare(const std::string& before, const std::string& after, int dpi) {
        const auto a = testing::make_pdf(dir.path() / "a.pdf", {before});
        const auto b = testing::make_pdf(dir.path() / "b.pdf", {after});
        PageImage page_a = _pdf_render_page(a, dpi, 0, std::nullopt);
        PageImage page_b = _pdf_render_page(b, dpi, 0, std::nullopt);
        const Shift coarse = find_translation(page_a, page_b);
        AlignedPair aligned = align_and_crop(std::move(page_a), std::move(page_b));
        return {coarse, aligned.shift_str, regions_of(aligned.aligned_a, aligned.aligned_b, dpi)};
    }
    testing::TempDir dir;
};

// Fixed content that keeps the pages in register.
const std::string FRAME = "200x300:rect=10,10,60,40,3366aa;rect=110,160,70,60,aa3333;image=20,200,60,60,3";

TEST_F(FixtureRegions, TwoChangesFarApartAreTwoChangeRegions) {
    const Pair p = compare(FRAME, FRAME + ";rect=120,20,30,10,000000;rect=20,120,20,20,00aa00", 72);
    EXPECT_EQ(p.shift, "なし");
    EXPECT_EQ(p.regions,
              (std::vector<ChangeRegion>{{120, 20, 30, 10, C}, {20, 120, 20, 20, C}}));
}

TEST_F(FixtureRegions, ALineMovedByOnePixelIsOnlyAMove) {
    const Pair p = compare(FRAME + ";rect=20,100,160,1,000000", FRAME + ";rect=20,101,160,1,000000", 72);
    EXPECT_EQ(p.shift, "なし");
    EXPECT_EQ(p.regions, (std::vector<ChangeRegion>{{20, 100, 160, 2, M}}));
}

TEST_F(FixtureRegions, AChangedWordIsOneChangeRegionOnItsLine) {
    const Pair p = compare(FRAME + ";text=20,90,14,total 1200 yen", FRAME + ";text=20,90,14,total 7800 yen", 150);
    EXPECT_EQ(p.shift, "なし");
    ASSERT_EQ(p.regions.size(), 1u);
    const ChangeRegion& r = p.regions[0];
    EXPECT_EQ(r.kind, C);
    // The digits stand right of "total " and on the baseline at 90 pt (187.5 px).
    EXPECT_GT(r.x, 20 * 150 / 72);
    EXPECT_LT(r.x + r.w, 150 * 150 / 72);
    EXPECT_GT(r.y, 70 * 150 / 72);
    EXPECT_LE(r.y + r.h, 92 * 150 / 72);
}

TEST_F(FixtureRegions, AnA4PageMovedAt300DpiHasOnlyMovesBesideItsOneEdit) {
    // Text, hairlines, a bar and a raster image; the After page moved 25 px
    // right and 50 px down (6 and 12 pt). Glyph edges render a little
    // differently at the new place.
    const auto content = [](const std::string& last_word) {
        return "595x842:text=60,100,11,Quarterly report on the north region sales figures;"
               "text=60,116,11,Revenue grew by 4.2 percent compared with the last quarter;"
               "rect=60,160,300,0.5,000000;rect=60,200,0.7,200,000000;rect=100,220,40,170,2e86c1;"
               "image=300,500,200,150,5;text=60,480,10,The schedule was moved to " + last_word;
    };
    const std::string before = content("March.");
    const std::string moved = "595x842:shift=6,12;" + content("March.").substr(8);
    Pair p = compare(before, moved, 300);
    EXPECT_EQ(p.shift, "(-25px, -50px)");
    EXPECT_FALSE(p.regions.empty());
    for (const ChangeRegion& r : p.regions) EXPECT_EQ(r.kind, M) << ::testing::PrintToString(r);

    p = compare(before, "595x842:shift=6,12;" + content("April.").substr(8), 300);
    EXPECT_EQ(p.shift, "(-25px, -50px)");
    std::vector<ChangeRegion> changes;
    for (const ChangeRegion& r : p.regions) {
        if (r.kind == C) changes.push_back(r);
    }
    // The last word of the line at 480 pt (2000 px on the moved canvas, plus 50).
    ASSERT_EQ(changes.size(), 1u) << ::testing::PrintToString(p.regions);
    EXPECT_GT(changes[0].y, 1950);
    EXPECT_LT(changes[0].y + changes[0].h, 2060);
    EXPECT_GT(changes[0].x, 600);
}

TEST_F(FixtureRegions, APageMovedByANonMultipleOfTheReductionComesOutExact) {
    // 2500 px tall at 72 dpi: measured at 0.8 of its size, so a move of 7 and
    // 13 px is no whole number of reduced pixels.
    // Lines of "words" (black bars of varied length) over the sheet, kept off
    // its edges so that nothing is cut off on either side.
    std::string content = "rect=100,150,500,120,3366aa";
    unsigned seed = 7;
    for (int y = 320; y < 2400; y += 24) {
        for (int x = 80; x < 880;) {
            seed = seed * 1103515245u + 12345u;
            const int w = 12 + static_cast<int>(seed >> 16) % 60;
            if (x + w > 900) break;
            content += ";rect=" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + ",11,000000";
            x += w + 8;
        }
    }
    const Pair p = compare("1000x2500:" + content, "1000x2500:shift=7,13;" + content, 72);
    EXPECT_NE(p.coarse, (Shift{-13, -7})) << p.coarse.ry << "," << p.coarse.rx;  // the reduced measurement alone misses
    EXPECT_EQ(p.shift, "(-7px, -13px)");
    EXPECT_EQ(p.regions, std::vector<ChangeRegion>{});
}

}  // namespace
}  // namespace duvo2::engine
