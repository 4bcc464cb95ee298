#include "image_ops.h"

#include <vips/vips8>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace duvo2::engine {
namespace {

const char* kernel_name(Kernel kernel) { return kernel == Kernel::lanczos3 ? "lanczos3" : "linear"; }

// Resamples `bands`-channel 8-bit pixels into `out`, which holds width × height × bands bytes.
void resample_into(const std::uint8_t* in, int in_w, int in_h, int bands, std::uint8_t* out,
                   int width, int height, Kernel kernel) {
    ensure_image_library();
    const auto bytes = static_cast<std::size_t>(in_w) * static_cast<std::size_t>(in_h) *
                       static_cast<std::size_t>(bands);
    vips::VImage src = vips::VImage::new_from_memory(const_cast<std::uint8_t*>(in), bytes, in_w,
                                                     in_h, bands, VIPS_FORMAT_UCHAR);
    vips::VImage scaled = src;
    // A large reduction first averages whole blocks down to about twice the
    // target size, then the kernel does the rest: the same Lanczos result in
    // a fraction of the time.
    const int box_x = std::max(1, in_w / (2 * width));
    const int box_y = std::max(1, in_h / (2 * height));
    if (box_x > 1 || box_y > 1) {
        scaled = scaled.shrink(box_x, box_y);
    }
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
