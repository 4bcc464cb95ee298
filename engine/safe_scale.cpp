// The render scale limit and the bitmap size it gives, shared by the program and its PDF worker.

#include <algorithm>
#include <cmath>

#include "pdf_access.h"

namespace duvo2::engine {

double _safe_scale(std::optional<PageSize> page, double scale) {
    if (!page) return scale;
    const double w = page->width * scale;
    const double h = page->height * scale;
    if (!(w > 0) || !(h > 0)) return scale;
    double factor = 1.0;
    if (w * h > SAFE_MAX_PIXELS) factor = std::min(factor, std::sqrt(SAFE_MAX_PIXELS / (w * h)));
    const double longest = std::max(w, h);
    if (longest > SAFE_MAX_DIM) factor = std::min(factor, SAFE_MAX_DIM / longest);
    return scale * factor;
}

BitmapSize _bitmap_size(std::optional<PageSize> page, int dpi) {
    if (!page) return {};
    const double scale = _safe_scale(page, dpi / POINTS_PER_INCH);
    return {std::ceil(page->width * scale), std::ceil(page->height * scale)};
}

}  // namespace duvo2::engine
