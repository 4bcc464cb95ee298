#pragma once
// The program's only access to PDF content. PDFium (through Qt PDF) runs in
// confined worker processes (duvo2-pdf-worker, installed beside the program),
// never in this one: a hostile or broken file can make a worker hang or die,
// and then the operation fails as if PDFium had failed, with the same kinds of
// error as always. Every operation here stands alone; behind it a worker keeps
// the document open for the next operation on the same unchanged file, and
// each thread that calls in at the same time gets a worker of its own, so two
// documents are read at once from two threads.

#include <chrono>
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

// The sides in pixels of the bitmap a page renders to at `dpi` (the safe
// scale applied, each side rounded up); 0 × 0 when the page has no size.
struct BitmapSize {
    double width = 0;
    double height = 0;
};
BitmapSize _bitmap_size(std::optional<PageSize> page, int dpi);

// How long one operation may take before its worker is killed: opening a
// document (and counting its pages), and rendering one page.
struct PdfTimeLimits {
    std::chrono::milliseconds open{30'000};
    std::chrono::milliseconds render{120'000};
};

// The limits in force. A test lowers them with set_pdf_time_limits, or for a
// whole program run with the environment variable
// DUVO2_TEST_PDF_TIME_LIMITS_MS="{open},{render}" (milliseconds), read once
// at the first PDF operation. Neither is a user option.
PdfTimeLimits pdf_time_limits();
void set_pdf_time_limits(PdfTimeLimits limits);

// Polled while a worker has worked for more than 0.75 s; when it returns
// true, the worker is killed and the call ends at once with CancelledError.
// Quick operations are never cut short, long ones end within a second.
using StopTest = std::function<bool()>;

// Opens and closes the document at once; throws PdfError with PDFium's reason.
void _pdf_open_test(const std::string& path, const Password& password);

int _pdf_page_count(const std::string& path, const Password& password);
PageImage _pdf_render_page(const std::string& path, int dpi, int page_index,
                           const Password& password);
PageImage _pdf_render_page(const std::string& path, int dpi, int page_index,
                           const Password& password, const StopTest& stop);

// A page's size in points; absent when the page cannot say.
std::optional<PageSize> _pdf_page_size(const std::string& path, int page_index,
                                       const Password& password);
std::vector<PageImage> _pdf_render_all(const std::string& path, int dpi, const Password& password);

// Renders every page in order and hands each image over as soon as it exists,
// so a caller that only needs a digest of each page holds one page at a time.
void _pdf_render_each(const std::string& path, int dpi, const Password& password,
                      const std::function<void(int page_index, PageImage&& page)>& use,
                      const StopTest& stop = {});

// For the tests of the confinement only: what a worker meets when it tries to
// create sockets ("socket"), or to open `path` for writing, to fork and to
// start a program ("write"), one outcome per attempt.
std::string _pdf_worker_probe(const std::string& what, const std::string& path = {});

}  // namespace duvo2::engine
