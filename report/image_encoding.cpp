#include "image_encoding.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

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

// libjpeg reports errors by calling back; the message is kept and control
// goes back to the encoding call, which gives up.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char* message;
};

[[noreturn]] void jpeg_failed(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->back, 1);
}

void jpeg_quiet(j_common_ptr) {}

// Baseline JPEG straight from the RGB rows, with no copy: the encoder's
// defaults (4:2:0, integer DCT) and the quality's tables, optimised Huffman
// tables, and no JFIF or other marker. Nothing here may own a resource that
// the jump back would skip: the output is libjpeg's own malloc'd buffer.
bool encode_jpeg(const std::uint8_t* rgb, int width, int height, int quality,
                 unsigned char** out, unsigned long* size, char* message) {
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_failed;
    errors.manager.output_message = jpeg_quiet;
    errors.message = message;
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = TRUE;
    cinfo.write_JFIF_header = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    constexpr JDIMENSION BATCH = 16;
    JSAMPROW rows[BATCH];
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION n = std::min(BATCH, cinfo.image_height - cinfo.next_scanline);
        for (JDIMENSION i = 0; i < n; ++i) {
            rows[i] = const_cast<JSAMPROW>(rgb + stride * (cinfo.next_scanline + i));
        }
        jpeg_write_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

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
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    if (!encode_jpeg(img.data(), img.width(), img.height(), quality, &bytes, &size, message)) {
        std::free(bytes);
        throw std::runtime_error(std::string("JPEG encoding failed: ") + message);
    }
    std::string jpeg(reinterpret_cast<const char*>(bytes), size);
    std::free(bytes);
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
