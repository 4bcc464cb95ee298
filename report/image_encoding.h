#pragma once
// JPEG encoding of page images for embedding in the report.

#include <string>

#include "engine/types.h"

namespace duvo2::report {

using engine::PageImage;

inline constexpr int THUMB_WIDTH = 300;
inline constexpr int DEFAULT_QUALITY = 75;
// A thumbnail is at most this many times as high as it is wide.
inline constexpr int THUMB_MAX_RATIO = 10;

// Baseline JPEG, optimised Huffman tables, 4:2:0 at every quality, as base64
// with the standard alphabet and no line breaks. An image with a side beyond
// the encoder's limit (65500) is scaled down to fit first.
std::string img_to_base64(const PageImage& img, int quality);
// The same JPEG as bytes.
std::string img_to_jpeg(const PageImage& img, int quality);
// The thumbnail's JPEG bytes, `w` pixels wide.
std::string thumb_jpeg(const PageImage& img, int w, int quality);

// Height of a thumbnail `w` pixels wide: truncated, at least 1 pixel, at most
// THUMB_MAX_RATIO × `w`.
int thumb_height(int width, int height, int w = THUMB_WIDTH);

std::string _thumb_b64(const PageImage& img, int w = THUMB_WIDTH, int quality = DEFAULT_QUALITY);
std::string _lb_b64(const PageImage& img, int quality = DEFAULT_QUALITY);

std::string base64_encode(const unsigned char* data, std::size_t size);

}  // namespace duvo2::report
