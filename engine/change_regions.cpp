/*
 * Finds where two page images differ and labels each place. find_change_regions sizes a grouping
 * cell from the resolution. group_changes then collects the mask's changed pixels into per-cell
 * bounding boxes and joins touching cells into regions. While there are too many regions, it
 * merges cells into ones twice as large, and finally sorts the regions into reading order.
 * classify_region then tries nine displacements of at most one pixel on each region and calls it
 * moved when one of them explains every pixel in both directions.
 */
#include "change_regions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace duvo2::engine {
namespace {

constexpr double MM_PER_INCH = 25.4;

// Bounding box of the changed pixels of one grid cell (or of a group of cells).
struct Box {
    // An empty box starts inverted, so the first add takes the added box's edges, and adding an
    // empty box changes nothing.
    int x0 = INT_MAX;
    int y0 = INT_MAX;
    int x1 = -1;  // inclusive
    int y1 = -1;
    [[nodiscard]] bool used() const { return x1 >= 0; }
    void add(const Box& o) {
        x0 = std::min(x0, o.x0);
        y0 = std::min(y0, o.y0);
        x1 = std::max(x1, o.x1);
        y1 = std::max(y1, o.y1);
    }
};

struct Grid {
    int w = 0;
    int h = 0;
    std::vector<Box> cells;
    // Row-major: cell (cx, cy) sits at cy * w + cx.
    Box& at(int cx, int cy) { return cells[static_cast<std::size_t>(cy * w + cx)]; }
};

Grid cell_boxes(const ChangeMask& mask, int cell) {
    Grid grid;
    // Rounded up so partial edge cells count: a mask 10 pixels wide with cell 4 gives 3 columns,
    // covering 0–3, 4–7 and 8–9.
    grid.w = (mask.width + cell - 1) / cell;
    grid.h = (mask.height + cell - 1) / cell;
    grid.cells.resize(static_cast<std::size_t>(grid.w) * static_cast<std::size_t>(grid.h));
    for (int y = 0; y < mask.height; ++y) {
        const std::uint8_t* row =
            mask.changed.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(mask.width);
        for (int x = 0; x < mask.width; ++x) {
            // mask.changed holds one byte per pixel, row after row, and each nonzero byte widens
            // its cell's box by a one-pixel box.
            if (row[x]) grid.at(x / cell, y / cell).add({x, y, x, y});
        }
    }
    return grid;
}

// The same boxes on a grid of cells twice as large.
Grid coarsen(Grid& fine) {
    Grid grid;
    // Boxes keep pixel coordinates, so coarsening changes only which cells count as touching, not
    // the region edges. An odd width of 5 cells becomes 3.
    grid.w = (fine.w + 1) / 2;
    grid.h = (fine.h + 1) / 2;
    grid.cells.resize(static_cast<std::size_t>(grid.w) * static_cast<std::size_t>(grid.h));
    for (int cy = 0; cy < fine.h; ++cy) {
        for (int cx = 0; cx < fine.w; ++cx) {
            const Box& b = fine.at(cx, cy);
            if (b.used()) grid.at(cx / 2, cy / 2).add(b);
        }
    }
    return grid;
}

std::vector<ChangeRegion> components(Grid& grid) {
    std::vector<ChangeRegion> regions;
    std::vector<char> seen(grid.cells.size(), 0);
    std::vector<int> stack;
    // A depth-first flood fill with an explicit stack. Cells are marked seen when pushed, so none
    // is pushed twice, and regions come out in the row-major order of their first cell.
    for (int start = 0; start < grid.w * grid.h; ++start) {
        if (seen[static_cast<std::size_t>(start)] || !grid.cells[static_cast<std::size_t>(start)].used()) {
            continue;
        }
        Box box;
        stack.push_back(start);
        seen[static_cast<std::size_t>(start)] = 1;
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            const int cx = c % grid.w, cy = c / grid.w;
            box.add(grid.at(cx, cy));
            for (int ny = std::max(0, cy - 1); ny <= std::min(grid.h - 1, cy + 1); ++ny) {
                for (int nx = std::max(0, cx - 1); nx <= std::min(grid.w - 1, cx + 1); ++nx) {
                    const int n = ny * grid.w + nx;
                    if (!seen[static_cast<std::size_t>(n)] && grid.at(nx, ny).used()) {
                        seen[static_cast<std::size_t>(n)] = 1;
                        stack.push_back(n);
                    }
                }
            }
        }
        // Inclusive edges become a size: x0 = 3 and x1 = 7 give w = 5.
        regions.push_back({box.x0, box.y0, box.x1 - box.x0 + 1, box.y1 - box.y0 + 1,
                           RegionKind::changed});
    }
    return regions;
}

// Whether every channel of `value` lies within the range of that channel over
// the 3 × 3 pixels of `img` around (cx, cy) (clipped to the image), widened by
// the difference threshold.
bool within_neighbourhood(const PageImage& img, int cx, int cy, const std::uint8_t* value) {
    // Clipping keeps the window inside the image even when the displaced centre lies one pixel
    // outside it; cx = -1 gives the single column 0.
    const int x0 = std::max(0, cx - 1), x1 = std::min(img.width() - 1, cx + 1);
    const int y0 = std::max(0, cy - 1), y1 = std::min(img.height() - 1, cy + 1);
    for (int c = 0; c < 3; ++c) {
        int lo = 255, hi = 0;
        for (int y = y0; y <= y1; ++y) {
            const std::uint8_t* row = img.row(y);
            for (int x = x0; x <= x1; ++x) {
                const int v = row[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        // If a channel ranges from 100 to 140 around the centre, the value passes when it lies
        // within [100 − DEFAULT_THRESHOLD, 140 + DEFAULT_THRESHOLD].
        if (value[c] < lo - DEFAULT_THRESHOLD || value[c] > hi + DEFAULT_THRESHOLD) return false;
    }
    return true;
}

bool near_equal(const std::uint8_t* p, const std::uint8_t* q) {
    return std::abs(p[0] - q[0]) <= DEFAULT_THRESHOLD && std::abs(p[1] - q[1]) <= DEFAULT_THRESHOLD &&
           std::abs(p[2] - q[2]) <= DEFAULT_THRESHOLD;
}

// `img`'s pixel at (x, y) explained by `other` around (x + dx, y + dy).
bool explained(const PageImage& img, const PageImage& other, int x, int y, int dx, int dy) {
    const std::uint8_t* value = img.row(y) + static_cast<std::size_t>(x) * 3;
    const int ox = x + dx, oy = y + dy;
    // This is a fast path. A pixel that matches the displaced pixel within the threshold would
    // also pass the neighbourhood test, so the 3 × 3 scan runs only when this check fails. The
    // bounds are checked here because other.row is read directly.
    if (ox >= 0 && oy >= 0 && ox < other.width() && oy < other.height() &&
        near_equal(value, other.row(oy) + static_cast<std::size_t>(ox) * 3)) {
        return true;
    }
    return within_neighbourhood(other, ox, oy, value);
}

bool explained_both_ways(const PageImage& img_a, const PageImage& img_b, int x, int y, int dx,
                         int dy) {
    // The first call checks the After pixel against the Before image around p − d. The second
    // checks the Before pixel against the After image around p + d.
    return explained(img_b, img_a, x, y, -dx, -dy) && explained(img_a, img_b, x, y, dx, dy);
}

// After content at p equals the Before content at p − d, within the tolerance.
// `failed` is the pixel that failed the previous displacement: a real change
// fails every displacement there, so it is tried first, and a large region
// with one edit costs one scan rather than nine.
bool moved_by(const ChangeRegion& box, const PageImage& img_a, const PageImage& img_b, int dx,
              int dy, int& failed_x, int& failed_y) {
    // A value of -1 means no pixel has failed yet.
    if (failed_x >= 0 && !explained_both_ways(img_a, img_b, failed_x, failed_y, dx, dy)) {
        return false;
    }
    for (int y = box.y; y < box.y + box.h; ++y) {
        for (int x = box.x; x < box.x + box.w; ++x) {
            if (!explained_both_ways(img_a, img_b, x, y, dx, dy)) {
                failed_x = x;
                failed_y = y;
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int grouping_cell(int dpi) {
    // At 300 dpi, 1.5 / 25.4 × 300 ≈ 17.7, so the cell is 18 pixels; a dpi of 0 still gives 1.
    return std::max(1, static_cast<int>(std::ceil(REGION_GAP_MM / MM_PER_INCH * dpi)));
}

std::vector<ChangeRegion> group_changes(const ChangeMask& mask, int cell) {
    if (mask.width <= 0 || mask.height <= 0) return {};
    Grid grid = cell_boxes(mask, std::max(1, cell));
    std::vector<ChangeRegion> regions = components(grid);
    // The loop ends, because each pass halves the grid and a 1 × 1 grid holds at most one region.
    while (regions.size() > MAX_REGIONS) {
        grid = coarsen(grid);
        regions = components(grid);
    }
    // The sort is stable, so regions with equal top and left edges keep their discovery order.
    std::stable_sort(regions.begin(), regions.end(), [](const ChangeRegion& p, const ChangeRegion& q) {
        return p.y != q.y ? p.y < q.y : p.x < q.x;
    });
    return regions;
}

RegionKind classify_region(const ChangeRegion& box, const PageImage& img_a,
                           const PageImage& img_b) {
    if (img_a.width() != img_b.width() || img_a.height() != img_b.height()) {
        return RegionKind::changed;
    }
    // No displacement first: there only the changed pixels need a closer look.
    static constexpr int OFFSETS[9][2] = {{0, 0},  {0, -1}, {-1, 0}, {1, 0}, {0, 1},
                                          {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    int failed_x = -1, failed_y = -1;
    for (const auto& d : OFFSETS) {
        if (moved_by(box, img_a, img_b, d[0], d[1], failed_x, failed_y)) return RegionKind::moved;
    }
    return RegionKind::changed;
}

std::vector<ChangeRegion> find_change_regions(const ChangeMask& mask, const PageImage& img_a,
                                              const PageImage& img_b, int dpi) {
    std::vector<ChangeRegion> regions = group_changes(mask, grouping_cell(dpi));
    for (ChangeRegion& r : regions) r.kind = classify_region(r, img_a, img_b);
    return regions;
}

}  // namespace duvo2::engine
