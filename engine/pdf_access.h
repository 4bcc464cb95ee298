#pragma once
// The program's only access to PDF content (PDFium through Qt PDF). Every
// operation opens the document, does its work and closes it again, so no
// document handle outlives a call.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "types.h"

namespace duvo2::engine {

inline constexpr double POINTS_PER_INCH = 72.0;
inline constexpr double SAFE_MAX_PIXELS = 150'000'000.0;
inline constexpr double SAFE_MAX_DIM = 14'000.0;

// Page size in points; absent when it could not be read.
struct PageSize {
    double width = 0;
    double height = 0;
};

// The scale to render at: `scale` reduced, keeping the aspect ratio, so that
// the bitmap stays within SAFE_MAX_PIXELS and SAFE_MAX_DIM per side.
double _safe_scale(std::optional<PageSize> page, double scale);

// Opens and closes the document at once; throws PdfError with PDFium's reason.
void _pdf_open_test(const std::string& path, const Password& password);

int _pdf_page_count(const std::string& path, const Password& password);
PageImage _pdf_render_page(const std::string& path, int dpi, int page_index,
                           const Password& password);
std::vector<PageImage> _pdf_render_all(const std::string& path, int dpi, const Password& password);

// Renders every page in order and hands each image over as soon as it exists,
// so a caller that only needs a digest of each page holds one page at a time.
void _pdf_render_each(const std::string& path, int dpi, const Password& password,
                      const std::function<void(int page_index, PageImage&& page)>& use);

}  // namespace duvo2::engine
