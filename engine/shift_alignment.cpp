#include "shift_alignment.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "image_ops.h"
#include "parallel.h"

namespace duvo2::engine {
namespace {

constexpr float EPSILON = 1e-08f;

// Measured plans of the common transform sizes (see bench/fft_wisdom.cpp).
constexpr const char* SHIPPED_WISDOM =
#include "fft_wisdom.inc"
    ;

struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};
template <typename T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;

template <typename T>
FftwBuffer<T> fftw_alloc(std::size_t count) {
    void* p = fftwf_malloc(sizeof(T) * count);
    if (!p) throw std::bad_alloc();
    return FftwBuffer<T>(static_cast<T*>(p));
}

// Plans are made once per padded size and kept for the process: planning is
// not thread-safe (so it happens under a lock) while executing a plan on new
// arrays is.
struct PlanPair {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

PlanPair plans_for(int h, int w) {
    static std::mutex lock;
    static std::map<std::pair<int, int>, PlanPair> plans;
    std::lock_guard guard(lock);
    auto found = plans.find({h, w});
    if (found != plans.end()) return found->second;
    const auto real_count = static_cast<std::size_t>(h) * static_cast<std::size_t>(w);
    const auto complex_count = static_cast<std::size_t>(h) * static_cast<std::size_t>(w / 2 + 1);
    auto real = fftw_alloc<float>(real_count);
    auto spectrum = fftw_alloc<fftwf_complex>(complex_count);
    // Plans must not depend on timing, so that every run computes the same
    // bits: the sizes the program ships measured plans for (as wisdom) use
    // those, every other size an estimated plan. A machine that cannot run a
    // shipped plan (other vector units) estimates as well.
    static const bool wisdom_loaded = fftwf_import_wisdom_from_string(SHIPPED_WISDOM) != 0;
    PlanPair pair;
    if (wisdom_loaded) {
        pair.forward = fftwf_plan_dft_r2c_2d(h, w, real.get(), spectrum.get(),
                                             FFTW_MEASURE | FFTW_WISDOM_ONLY);
        pair.inverse = fftwf_plan_dft_c2r_2d(h, w, spectrum.get(), real.get(),
                                             FFTW_MEASURE | FFTW_WISDOM_ONLY);
    }
    if (!pair.forward || !pair.inverse) {
        if (pair.forward) fftwf_destroy_plan(pair.forward);
        if (pair.inverse) fftwf_destroy_plan(pair.inverse);
        pair.forward = fftwf_plan_dft_r2c_2d(h, w, real.get(), spectrum.get(), FFTW_ESTIMATE);
        pair.inverse = fftwf_plan_dft_c2r_2d(h, w, spectrum.get(), real.get(), FFTW_ESTIMATE);
    }
    if (!pair.forward || !pair.inverse) throw std::runtime_error("FFT planning failed");
    plans.emplace(std::make_pair(h, w), pair);
    return pair;
}

GreyImage measuring_copy(const PageImage& image, double scale) {
    GreyImage grey = to_grey(image);
    if (scale < 1.0) {
        grey = resample(grey, reduced_size(grey.width, scale), reduced_size(grey.height, scale),
                        Kernel::linear);
    }
    return grey;
}

// Zero-filled padded array with the grey values at the top left.
FftwBuffer<float> padded_array(const GreyImage& grey, int h, int w) {
    const auto count = static_cast<std::size_t>(h) * static_cast<std::size_t>(w);
    auto array = fftw_alloc<float>(count);
    std::fill_n(array.get(), count, 0.0f);
    for (int y = 0; y < grey.height; ++y) {
        float* dst = array.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        const std::uint8_t* src =
            grey.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(grey.width);
        for (int x = 0; x < grey.width; ++x) dst[x] = src[x];
    }
    return array;
}

std::string signed_px(int v) { return (v >= 0 ? "+" : "") + std::to_string(v) + "px"; }

}  // namespace

int padded_size(int n) {
    int p = 2;
    while (p < n) p *= 2;
    return p;
}

int reduced_size(int n, double scale) {
    return std::max(1, static_cast<int>(std::nearbyint(n * scale)));
}

Shift wrap_peak(int row, int col, int padded_h, int padded_w) {
    Shift s{row, col};
    if (s.ry > padded_h / 2) s.ry -= padded_h;
    if (s.rx > padded_w / 2) s.rx -= padded_w;
    return s;
}

namespace {

double measuring_scale(int longest) {
    return longest > FFT_MAX_DIM ? static_cast<double>(FFT_MAX_DIM) / longest : 1.0;
}

int longest_side(const PageImage& img_a, const PageImage& img_b) {
    return std::max({img_a.width(), img_a.height(), img_b.width(), img_b.height()});
}

// Phase correlation of the two measuring copies (consumed), scaled back to
// full size.
Shift correlate(GreyImage (&greys)[2], double scale) {
    const int h = padded_size(std::max(greys[0].height, greys[1].height));
    const int w = padded_size(std::max(greys[0].width, greys[1].width));
    const int half_w = w / 2 + 1;
    const auto complex_count = static_cast<std::size_t>(h) * static_cast<std::size_t>(half_w);

    const PlanPair plans = plans_for(h, w);
    FftwBuffer<fftwf_complex> spectra[2] = {fftw_alloc<fftwf_complex>(complex_count),
                                            fftw_alloc<fftwf_complex>(complex_count)};
    parallel_for(2, [&](std::size_t i) {
        auto array = padded_array(greys[i], h, w);
        greys[i] = {};
        fftwf_execute_dft_r2c(plans.forward, array.get(), spectra[i].get());
    });
    auto& spectrum_a = spectra[0];
    auto& spectrum_b = spectra[1];

    // Cross-power spectrum, normalised; written over A's spectrum.
    for (std::size_t i = 0; i < complex_count; ++i) {
        const float ar = spectrum_a[i][0], ai = spectrum_a[i][1];
        const float br = spectrum_b[i][0], bi = spectrum_b[i][1];
        const float re = ar * br + ai * bi;  // a × conj(b)
        const float im = ai * br - ar * bi;
        const float norm = 1.0f / (std::sqrt(re * re + im * im) + EPSILON);
        spectrum_a[i][0] = re * norm;
        spectrum_a[i][1] = im * norm;
    }
    spectrum_b.reset();

    const auto real_count = static_cast<std::size_t>(h) * static_cast<std::size_t>(w);
    auto correlation = fftw_alloc<float>(real_count);
    fftwf_execute_dft_c2r(plans.inverse, spectrum_a.get(), correlation.get());

    // First maximum in row-major order: strict comparison keeps the earliest.
    std::size_t best = 0;
    for (std::size_t i = 1; i < real_count; ++i) {
        if (correlation[i] > correlation[best]) best = i;
    }
    Shift shift = wrap_peak(static_cast<int>(best / static_cast<std::size_t>(w)),
                            static_cast<int>(best % static_cast<std::size_t>(w)), h, w);
    if (scale < 1.0) {
        shift.ry = static_cast<int>(std::nearbyint(shift.ry / scale));
        shift.rx = static_cast<int>(std::nearbyint(shift.rx / scale));
    }
    return shift;
}

// Refinement windows: square tiles of this side, at most one per cell of a
// WINDOW_GRID × WINDOW_GRID grid over the overlap (the busiest tile of the
// cell), so that the windows spread over the page and one edited spot cannot
// outvote the rest.
constexpr int WINDOW_SIDE = 64;
constexpr int WINDOW_GRID = 8;

struct Window {
    int x0, y0, x1, y1;  // in Before pixels, end exclusive
};

// Grey-level activity of a window (every second row and column): zero on
// blank paper, where every shift fits equally well.
std::int64_t activity(const GreyImage& g, const Window& win) {
    std::int64_t sum = 0;
    const auto w = static_cast<std::size_t>(g.width);
    for (int y = win.y0; y + 1 < win.y1; y += 2) {
        const std::uint8_t* row = g.pixels.data() + static_cast<std::size_t>(y) * w;
        for (int x = win.x0; x + 1 < win.x1; x += 2) {
            sum += std::abs(row[x] - row[x + 1]) + std::abs(row[x] - row[x + w]);
        }
    }
    return sum;
}

[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]] std::uint32_t row_sad(
    const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, int n) {
    std::uint32_t sum = 0;
    for (int i = 0; i < n; ++i) sum += static_cast<std::uint32_t>(std::abs(a[i] - b[i]));
    return sum;
}

}  // namespace

Shift find_translation(const PageImage& img_a, const PageImage& img_b) {
    const double scale = measuring_scale(longest_side(img_a, img_b));
    // The two sides are measured independently, so they may use two cores.
    const PageImage* images[2] = {&img_a, &img_b};
    GreyImage greys[2];
    parallel_for(2, [&](std::size_t i) { greys[i] = measuring_copy(*images[i], scale); });
    return correlate(greys, scale);
}

int refine_radius(int longest_side) {
    if (longest_side <= FFT_MAX_DIM) return 0;
    return (longest_side + FFT_MAX_DIM - 1) / FFT_MAX_DIM + 1;
}

Shift refine_translation(const GreyImage& grey_a, const GreyImage& grey_b, Shift coarse,
                         int radius) {
    if (radius <= 0) return coarse;
    // Before pixel (Y, X) meets After pixel (Y − ry, X − rx). The overlap that
    // every candidate shares, in Before pixels:
    const int x_lo = std::max(0, coarse.rx + radius);
    const int x_hi = std::min(grey_a.width, grey_b.width + coarse.rx - radius);
    const int y_lo = std::max(0, coarse.ry + radius);
    const int y_hi = std::min(grey_a.height, grey_b.height + coarse.ry - radius);
    if (x_hi - x_lo < 2 || y_hi - y_lo < 2) return coarse;

    const int tiles_x = (x_hi - x_lo + WINDOW_SIDE - 1) / WINDOW_SIDE;
    const int tiles_y = (y_hi - y_lo + WINDOW_SIDE - 1) / WINDOW_SIDE;
    struct Best {
        std::int64_t score = 0;
        Window window{};
    };
    std::vector<Best> cells(static_cast<std::size_t>(WINDOW_GRID * WINDOW_GRID));
    for (int ty = 0; ty < tiles_y; ++ty) {
        for (int tx = 0; tx < tiles_x; ++tx) {
            const Window win{x_lo + tx * WINDOW_SIDE, y_lo + ty * WINDOW_SIDE,
                             std::min(x_hi, x_lo + (tx + 1) * WINDOW_SIDE),
                             std::min(y_hi, y_lo + (ty + 1) * WINDOW_SIDE)};
            const std::int64_t score = activity(grey_a, win);
            Best& cell = cells[static_cast<std::size_t>(ty * WINDOW_GRID / tiles_y * WINDOW_GRID +
                                                        tx * WINDOW_GRID / tiles_x)];
            if (score > cell.score) cell = {score, win};
        }
    }

    const int side = 2 * radius + 1;
    std::vector<std::int64_t> sad(static_cast<std::size_t>(side * side), 0);
    bool any = false;
    const auto aw = static_cast<std::size_t>(grey_a.width);
    const auto bw = static_cast<std::size_t>(grey_b.width);
    for (const Best& cell : cells) {
        if (cell.score == 0) continue;
        any = true;
        const Window& win = cell.window;
        for (int c = 0; c < side * side; ++c) {
            const int ry = coarse.ry - radius + c / side;
            const int rx = coarse.rx - radius + c % side;
            std::int64_t sum = 0;
            for (int y = win.y0; y < win.y1; ++y) {
                const std::uint8_t* pa = grey_a.pixels.data() + static_cast<std::size_t>(y) * aw +
                                         static_cast<std::size_t>(win.x0);
                const std::uint8_t* pb = grey_b.pixels.data() +
                                         static_cast<std::size_t>(y - ry) * bw +
                                         static_cast<std::size_t>(win.x0 - rx);
                sum += row_sad(pa, pb, win.x1 - win.x0);
            }
            sad[static_cast<std::size_t>(c)] += sum;
        }
    }
    if (!any) return coarse;

    // Row-major candidates; strict comparisons keep the earliest of equals.
    Shift best = coarse;
    std::int64_t best_sad = -1;
    int best_distance = 0;
    for (int c = 0; c < side * side; ++c) {
        const int dy = c / side - radius, dx = c % side - radius;
        const int distance = dy * dy + dx * dx;
        const std::int64_t s = sad[static_cast<std::size_t>(c)];
        if (best_sad < 0 || s < best_sad || (s == best_sad && distance < best_distance)) {
            best = {coarse.ry + dy, coarse.rx + dx};
            best_sad = s;
            best_distance = distance;
        }
    }
    return best;
}

std::string shift_text(const Shift& shift) {
    if (shift.rx == 0 && shift.ry == 0) return "なし";
    return "(" + signed_px(shift.rx) + ", " + signed_px(shift.ry) + ")";
}

AlignedPair align_and_crop(PageImage img_a, PageImage img_b) {
    // The full-size grey pages serve both the coarse measurement (reduced
    // copies of them) and the refinement, so each is made once.
    const int longest = longest_side(img_a, img_b);
    const double scale = measuring_scale(longest);
    const int radius = refine_radius(longest);
    Shift shift;
    {
        const PageImage* images[2] = {&img_a, &img_b};
        GreyImage full[2], copies[2];
        parallel_for(2, [&](std::size_t i) {
            full[i] = to_grey(*images[i]);
            if (scale < 1.0) {
                copies[i] = resample(full[i], reduced_size(full[i].width, scale),
                                     reduced_size(full[i].height, scale), Kernel::linear);
            } else {
                copies[i] = std::move(full[i]);
            }
        });
        shift = correlate(copies, scale);
        if (radius > 0) shift = refine_translation(full[0], full[1], shift, radius);
    }
    std::string text = shift_text(shift);
    const int max_h = std::max(img_a.height(), img_b.height());
    const int max_w = std::max(img_a.width(), img_b.width());
    if (std::abs(shift.ry) > SHIFT_SKIP_RATIO * max_h ||
        std::abs(shift.rx) > SHIFT_SKIP_RATIO * max_w) {
        return {std::move(img_a), std::move(img_b), "補正スキップ" + text, shift, true};
    }

    const int ax = std::max(0, -shift.rx), ay = std::max(0, -shift.ry);
    const int bx = std::max(0, shift.rx), by = std::max(0, shift.ry);
    const int canvas_w = std::max(ax + img_a.width(), bx + img_b.width());
    const int canvas_h = std::max(ay + img_a.height(), by + img_b.height());

    auto place = [&](PageImage& page, int x, int y) {
        if (x == 0 && y == 0 && page.width() == canvas_w && page.height() == canvas_h) {
            return std::move(page);
        }
        PageImage canvas(canvas_w, canvas_h, 255);
        for (int row = 0; row < page.height(); ++row) {
            std::memcpy(canvas.row(row + y) + static_cast<std::size_t>(x) * 3, page.row(row),
                        page.stride());
        }
        page.release();
        return canvas;
    };
    PageImage aligned_a = place(img_a, ax, ay);
    PageImage aligned_b = place(img_b, bx, by);
    return {std::move(aligned_a), std::move(aligned_b), std::move(text), shift, false};
}

}  // namespace duvo2::engine
