/*
 * Allocates PageImage pixels, three bytes each, optionally filled, and makes the explicit deep
 * copy.
 */
#include "types.h"

#include <cstring>

namespace duvo2::engine {

PageImage::PageImage(int width, int height)
    : width_(width),
      height_(height),
      pixels_(std::make_unique_for_overwrite<std::uint8_t[]>(
          static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)) {}

PageImage::PageImage(int width, int height, std::uint8_t fill) : PageImage(width, height) {
    std::memset(data(), fill, byte_size());
}

PageImage PageImage::clone() const {
    PageImage copy(width_, height_);
    // A default-constructed image has no buffer, and memcpy must not get a null pointer even for
    // zero bytes.
    if (byte_size() > 0) std::memcpy(copy.data(), data(), byte_size());
    return copy;
}

}  // namespace duvo2::engine
