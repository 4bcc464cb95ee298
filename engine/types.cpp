#include "types.h"

#include <sys/mman.h>

#include <cstring>

namespace duvo2::engine {

PageImage::PageImage(int width, int height)
    : width_(width),
      height_(height),
      pixels_(std::make_unique_for_overwrite<std::uint8_t[]>(
                  static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
                  .release(),
              Release{0}) {}

PageImage PageImage::adopt_mapping(int width, int height, std::uint8_t* pixels, std::size_t mapped) {
    PageImage image;
    image.width_ = width;
    image.height_ = height;
    image.pixels_ = std::unique_ptr<std::uint8_t[], Release>(pixels, Release{mapped});
    return image;
}

void PageImage::Release::operator()(std::uint8_t* pixels) const {
    if (mapped > 0) {
        ::munmap(pixels, mapped);
    } else {
        delete[] pixels;
    }
}

PageImage::PageImage(int width, int height, std::uint8_t fill) : PageImage(width, height) {
    std::memset(data(), fill, byte_size());
}

PageImage PageImage::clone() const {
    PageImage copy(width_, height_);
    if (byte_size() > 0) std::memcpy(copy.data(), data(), byte_size());
    return copy;
}

}  // namespace duvo2::engine
