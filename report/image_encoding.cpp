#include "image_encoding.h"

#include <vips/vips8>

#include <algorithm>

#include "engine/image_ops.h"

namespace duvo2::report {

std::string base64_encode(const unsigned char* data, std::size_t size) {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.resize((size + 2) / 3 * 4);
    std::size_t o = 0, i = 0;
    for (; i + 2 < size; i += 3) {
        const unsigned v = (unsigned{data[i]} << 16) | (unsigned{data[i + 1]} << 8) | data[i + 2];
        out[o++] = ALPHABET[(v >> 18) & 63];
        out[o++] = ALPHABET[(v >> 12) & 63];
        out[o++] = ALPHABET[(v >> 6) & 63];
        out[o++] = ALPHABET[v & 63];
    }
    if (i < size) {
        unsigned v = unsigned{data[i]} << 16;
        if (i + 1 < size) v |= unsigned{data[i + 1]} << 8;
        out[o++] = ALPHABET[(v >> 18) & 63];
        out[o++] = ALPHABET[(v >> 12) & 63];
        out[o++] = i + 1 < size ? ALPHABET[(v >> 6) & 63] : '=';
        out[o++] = '=';
    }
    return out;
}

namespace {

// The largest side the JPEG encoder accepts (libjpeg's limit, a little below
// the 65535 that the format itself can record).
constexpr int JPEG_MAX_SIDE = 65500;

}  // namespace

std::string img_to_jpeg(const PageImage& img, int quality) {
    if (img.width() > JPEG_MAX_SIDE || img.height() > JPEG_MAX_SIDE) {
        // Scaled down to fit rather than failing the whole report.
        const double factor =
            static_cast<double>(JPEG_MAX_SIDE) / std::max(img.width(), img.height());
        return img_to_jpeg(
            engine::resample(img, std::clamp(static_cast<int>(img.width() * factor), 1, JPEG_MAX_SIDE),
                             std::clamp(static_cast<int>(img.height() * factor), 1, JPEG_MAX_SIDE),
                             engine::Kernel::linear),
            quality);
    }
    engine::ensure_image_library();
    vips::VImage image = vips::VImage::new_from_memory(
        const_cast<std::uint8_t*>(img.data()), img.byte_size(), img.width(), img.height(), 3,
        VIPS_FORMAT_UCHAR);
    // The library turns chroma subsampling off at high qualities unless told.
    vips::VOption* options = vips::VImage::option()
                                 ->set("Q", quality)
                                 ->set("optimize_coding", true)
                                 ->set("interlace", false)
                                 ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON)
                                 ->set("strip", true);
    VipsBlob* blob = image.jpegsave_buffer(options);
    std::size_t size = 0;
    const auto* bytes = static_cast<const char*>(vips_blob_get(blob, &size));
    std::string jpeg(bytes, size);
    vips_area_unref(VIPS_AREA(blob));
    return jpeg;
}

std::string img_to_base64(const PageImage& img, int quality) {
    const std::string jpeg = img_to_jpeg(img, quality);
    return base64_encode(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
}

int thumb_height(int width, int height, int w) {
    const double ratio = static_cast<double>(w) / width;
    // A sliver of a page (1 pt wide, metres long) would otherwise make a
    // thumbnail of millions of rows; such a thumbnail is squeezed instead.
    const double capped = std::min(height * ratio, static_cast<double>(THUMB_MAX_RATIO) * w);
    return std::max(1, static_cast<int>(capped));
}

std::string thumb_jpeg(const PageImage& img, int w, int quality) {
    const PageImage thumb = engine::resample(img, w, thumb_height(img.width(), img.height(), w),
                                             engine::Kernel::lanczos3);
    return img_to_jpeg(thumb, quality);
}

std::string _thumb_b64(const PageImage& img, int w, int quality) {
    const std::string jpeg = thumb_jpeg(img, w, quality);
    return base64_encode(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
}

std::string _lb_b64(const PageImage& img, int quality) { return img_to_base64(img, quality); }

}  // namespace duvo2::report
