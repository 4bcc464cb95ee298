#include "image_ops.h"

#include <vips/vips8>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace duvo2::engine {
namespace {

const char* kernel_name(Kernel kernel) { return kernel == Kernel::lanczos3 ? "lanczos3" : "linear"; }

// Adds a row of 8-bit values into sums. Kept apart so that the compiler
// vectorises it (with AVX2 where the processor has it): the loop runs over
// every pixel of every thumbnail. 16-bit sums serve blocks of up to 257 rows
// and take half the work of 32-bit ones.
[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]] [[gnu::target_clones("avx2", "default")]] void
add_row(std::uint32_t* __restrict sums, const std::uint8_t* __restrict row, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sums[i] += row[i];
}

[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]] [[gnu::target_clones("avx2", "default")]] void
add_row(std::uint16_t* __restrict sums, const std::uint8_t* __restrict row, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + row[i]);
}

constexpr int MAX_ROWS_IN_16_BITS = 65535 / 255;

// Averages each box_x × box_y block into one pixel (rounded); a partial block
// at the right or bottom edge averages what it has.
template <int Bands>
std::vector<std::uint8_t> box_shrink(const std::uint8_t* in, int in_w, int in_h, int box_x,
                                     int box_y, int& out_w, int& out_h) {
    out_w = (in_w + box_x - 1) / box_x;
    out_h = (in_h + box_y - 1) / box_y;
    const auto in_values = static_cast<std::size_t>(in_w) * Bands;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(out_w) * Bands *
                                  static_cast<std::size_t>(out_h));
    // Columns are summed over the block's rows first (a straight, vectorisable
    // pass), then each run of box_x columns once per output row.
    auto shrink = [&](auto column_type) {
        using Column = decltype(column_type);
        std::vector<Column> columns(in_values);
        std::uint8_t* dst = out.data();
        for (int oy = 0; oy < out_h; ++oy) {
            const int y0 = oy * box_y, y1 = std::min(in_h, y0 + box_y);
            std::fill(columns.begin(), columns.end(), Column{0});
            for (int y = y0; y < y1; ++y) {
                add_row(columns.data(), in + in_values * static_cast<std::size_t>(y), in_values);
            }
            const Column* col = columns.data();
            for (int x = 0; x < in_w; x += box_x) {
                const int n = std::min(box_x, in_w - x);
                const auto count = static_cast<std::uint32_t>(n * (y1 - y0));
                std::uint32_t sum[Bands] = {};
                for (int i = 0; i < n; ++i, col += Bands) {
                    for (int b = 0; b < Bands; ++b) sum[b] += col[b];
                }
                for (int b = 0; b < Bands; ++b) *dst++ = static_cast<std::uint8_t>((sum[b] + count / 2) / count);
            }
        }
    };
    if (box_y <= MAX_ROWS_IN_16_BITS) {
        shrink(std::uint16_t{});
    } else {
        shrink(std::uint32_t{});
    }
    return out;
}

// Resamples `bands`-channel 8-bit pixels into `out`, which holds width × height × bands bytes.
void resample_into(const std::uint8_t* in, int in_w, int in_h, int bands, std::uint8_t* out,
                   int width, int height, Kernel kernel) {
    ensure_image_library();
    const auto bytes = static_cast<std::size_t>(in_w) * static_cast<std::size_t>(in_h) *
                       static_cast<std::size_t>(bands);
    // A large reduction first averages whole blocks down to about twice the
    // target size, then the kernel does the rest: the same Lanczos result in
    // a fraction of the time.
    const int box_x = std::max(1, in_w / (2 * width));
    const int box_y = std::max(1, in_h / (2 * height));
    std::vector<std::uint8_t> shrunk;
    int src_w = in_w, src_h = in_h;
    const std::uint8_t* src_pixels = in;
    std::size_t src_bytes = bytes;
    if (box_x > 1 || box_y > 1) {
        shrunk = bands == 3 ? box_shrink<3>(in, in_w, in_h, box_x, box_y, src_w, src_h)
                            : box_shrink<1>(in, in_w, in_h, box_x, box_y, src_w, src_h);
        src_pixels = shrunk.data();
        src_bytes = shrunk.size();
    }
    vips::VImage scaled = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(src_pixels),
                                                        src_bytes, src_w, src_h, bands,
                                                        VIPS_FORMAT_UCHAR);
    const double hshrink = static_cast<double>(scaled.width()) / width;
    const double vshrink = static_cast<double>(scaled.height()) / height;
    if (hshrink >= 1.0 && vshrink >= 1.0) {
        if (hshrink != 1.0 || vshrink != 1.0) {
            scaled = scaled.reduce(hshrink, vshrink,
                                   vips::VImage::option()->set("kernel", kernel_name(kernel)));
        }
    } else {
        scaled = scaled.resize(1.0 / hshrink, vips::VImage::option()
                                                  ->set("vscale", 1.0 / vshrink)
                                                  ->set("kernel", kernel_name(kernel)));
    }
    // The library rounds the target size itself; pin it to the exact size asked for.
    if (scaled.width() != width || scaled.height() != height) {
        scaled = scaled.embed(0, 0, width, height,
                              vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    scaled = scaled.cast(VIPS_FORMAT_UCHAR);
    std::size_t size = 0;
    void* buffer = scaled.write_to_memory(&size);
    const auto expected = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                          static_cast<std::size_t>(bands);
    if (size != expected) {
        g_free(buffer);
        throw std::runtime_error("image resampling produced an unexpected size");
    }
    std::memcpy(out, buffer, size);
    g_free(buffer);
}

}  // namespace

void ensure_image_library() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("duvo2") != 0) throw std::runtime_error("libvips could not be started");
        // Images wrap caller memory whose address may be reused for other
        // pixels, so no operation result may be cached.
        vips_cache_set_max(0);
        // The program runs independent images on its own threads; one thread
        // per operation avoids handing tiny tiles between threads.
        vips_concurrency_set(1);
    });
}

PageImage resample(const PageImage& image, int width, int height, Kernel kernel) {
    PageImage out(width, height);
    resample_into(image.data(), image.width(), image.height(), 3, out.data(), width, height,
                  kernel);
    return out;
}

GreyImage resample(const GreyImage& image, int width, int height, Kernel kernel) {
    GreyImage out{width, height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) *
                                            static_cast<std::size_t>(height))};
    resample_into(image.pixels.data(), image.width, image.height, 1, out.pixels.data(), width,
                  height, kernel);
    return out;
}

GreyImage to_grey(const PageImage& image) {
    GreyImage out{image.width(), image.height(), std::vector<std::uint8_t>(image.pixel_count())};
    const std::uint8_t* p = image.data();
    for (std::size_t i = 0; i < out.pixels.size(); ++i, p += 3) {
        out.pixels[i] = static_cast<std::uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
    }
    return out;
}

}  // namespace duvo2::engine
