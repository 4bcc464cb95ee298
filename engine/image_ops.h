#pragma once
// Resampling and conversions through the image library (libvips).

#include <cstdint>
#include <vector>

#include "types.h"

namespace duvo2::engine {

// Starts the image library once per process; safe to call from any thread.
void ensure_image_library();

enum class Kernel { lanczos3, linear };

// A one-channel 8-bit raster.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Resamples to exactly `width` × `height`, aspect ratio not kept.
PageImage resample(const PageImage& image, int width, int height, Kernel kernel);
GreyImage resample(const GreyImage& image, int width, int height, Kernel kernel);

// ITU-R BT.601 luma, rounded.
GreyImage to_grey(const PageImage& image);

}  // namespace duvo2::engine
