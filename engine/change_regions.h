#pragma once
// Groups the changed pixels of a matched pair into regions that a proofreader
// can step through, and tells a real change from content that merely moved by
// a pixel or two (rendering or position noise). Plain values in and out.

#include <cstddef>
#include <vector>

#include "pixel_diff.h"
#include "types.h"

namespace duvo2::engine {

// Changed pixels closer than this (at the run's resolution) form one region.
inline constexpr double REGION_GAP_MM = 1.5;
// A page with more regions than this is grouped again at twice the distance.
inline constexpr std::size_t MAX_REGIONS = 100;

enum class RegionKind {
    changed,  // "変更": a real edit
    moved,    // "ずれ": the After content is the Before content moved by at most 2 px
};

struct ChangeRegion {
    // Bounding box of the region's changed pixels, in full-size image pixels.
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    RegionKind kind = RegionKind::changed;
    friend bool operator==(const ChangeRegion&, const ChangeRegion&) = default;
};

// The grouping cell: REGION_GAP_MM in pixels at `dpi`, rounded up, at least 1.
// Two pixels closer than that lie in the same or in touching cells.
int grouping_cell(int dpi);

// Connected groups (8-neighbourhood) of the grid cells of side `cell` that hold
// a changed pixel; each region is the bounding box of its changed pixels. While
// there are more than MAX_REGIONS, the cell side doubles. Reading order: by top
// edge, then left edge. Every region comes back as `changed`.
std::vector<ChangeRegion> group_changes(const ChangeMask& mask, int cell);

// Whether the box shows a real change between the two compared pages (equal
// sizes; pages of different sizes were stretched for the difference, so all
// their regions count as changed).
//
// The box is "moved" when, for some displacement d of at most 1 px on each
// axis, every pixel of the box passes both ways:
//   - each channel of the After pixel at p lies within the darkest and
//     lightest values (widened by DEFAULT_THRESHOLD) of that channel among the
//     3 × 3 Before pixels around p − d, and
//   - each channel of the Before pixel at p lies likewise within the 3 × 3
//     After pixels around p + d.
// The neighbourhood reaches one pixel beyond the displacement, so content
// moved by up to 2 px in any direction counts as moved, as do the
// anti-aliasing differences of glyphs and hairlines drawn at another position;
// content moved by 3 px or more, and ink that appears or disappears, does not.
RegionKind classify_region(const ChangeRegion& box, const PageImage& img_a,
                           const PageImage& img_b);

// The regions of a pair, grouped at the run's resolution and classified.
std::vector<ChangeRegion> find_change_regions(const ChangeMask& mask, const PageImage& img_a,
                                              const PageImage& img_b, int dpi);

}  // namespace duvo2::engine
