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
    // ESTIMATE plans do not depend on timing, so every run computes the same bits.
    PlanPair pair;
    pair.forward = fftwf_plan_dft_r2c_2d(h, w, real.get(), spectrum.get(), FFTW_ESTIMATE);
    pair.inverse = fftwf_plan_dft_c2r_2d(h, w, spectrum.get(), real.get(), FFTW_ESTIMATE);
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

Shift find_translation(const PageImage& img_a, const PageImage& img_b) {
    const int longest =
        std::max({img_a.width(), img_a.height(), img_b.width(), img_b.height()});
    const double scale =
        longest > FFT_MAX_DIM ? static_cast<double>(FFT_MAX_DIM) / longest : 1.0;

    // The two sides are measured independently, so they may use two cores.
    const PageImage* images[2] = {&img_a, &img_b};
    GreyImage greys[2];
    parallel_for(2, [&](std::size_t i) { greys[i] = measuring_copy(*images[i], scale); });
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
        const float scale = 1.0f / (std::sqrt(re * re + im * im) + EPSILON);
        spectrum_a[i][0] = re * scale;
        spectrum_a[i][1] = im * scale;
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

std::string shift_text(const Shift& shift) {
    if (shift.rx == 0 && shift.ry == 0) return "なし";
    return "(" + signed_px(shift.rx) + ", " + signed_px(shift.ry) + ")";
}

AlignedPair align_and_crop(PageImage img_a, PageImage img_b) {
    const Shift shift = find_translation(img_a, img_b);
    std::string text = shift_text(shift);
    const int max_h = std::max(img_a.height(), img_b.height());
    const int max_w = std::max(img_a.width(), img_b.width());
    if (std::abs(shift.ry) > SHIFT_SKIP_RATIO * max_h ||
        std::abs(shift.rx) > SHIFT_SKIP_RATIO * max_w) {
        return {std::move(img_a), std::move(img_b), "補正スキップ" + text};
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
    return {std::move(aligned_a), std::move(aligned_b), std::move(text)};
}

}  // namespace duvo2::engine
