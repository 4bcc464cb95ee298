#pragma once
// Values that the engine stages and the report writer exchange.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace duvo2::engine {

// An 8-bit RGB raster, row-major, channels red, green, blue. Page images are
// tens of megabytes, so the type moves and copies only on request (clone).
class PageImage {
public:
    PageImage() = default;
    PageImage(int width, int height);  // contents undefined
    PageImage(int width, int height, std::uint8_t fill);

    PageImage(PageImage&&) noexcept = default;
    PageImage& operator=(PageImage&&) noexcept = default;
    PageImage(const PageImage&) = delete;
    PageImage& operator=(const PageImage&) = delete;

    [[nodiscard]] PageImage clone() const;

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] bool empty() const { return width_ == 0 || height_ == 0; }
    [[nodiscard]] std::size_t pixel_count() const {
        return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    }
    [[nodiscard]] std::size_t byte_size() const { return pixel_count() * 3; }
    [[nodiscard]] std::size_t stride() const { return static_cast<std::size_t>(width_) * 3; }

    [[nodiscard]] std::uint8_t* data() { return pixels_.get(); }
    [[nodiscard]] const std::uint8_t* data() const { return pixels_.get(); }
    [[nodiscard]] std::uint8_t* row(int y) { return data() + stride() * static_cast<std::size_t>(y); }
    [[nodiscard]] const std::uint8_t* row(int y) const {
        return data() + stride() * static_cast<std::size_t>(y);
    }

    // Frees the pixels at once; used to drop large buffers before a scope ends.
    void release() {
        pixels_.reset();
        width_ = height_ = 0;
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<std::uint8_t[]> pixels_;
};

enum class EntryKind { match, added, removed };

// One entry of the pairing list. `match` has both indices, `added` only the
// After index, `removed` only the Before index; indices are 0-based.
struct AlignmentEntry {
    EntryKind kind = EntryKind::match;
    std::optional<int> page_a;
    std::optional<int> page_b;

    static AlignmentEntry match(int a, int b) { return {EntryKind::match, a, b}; }
    static AlignmentEntry added(int b) { return {EntryKind::added, std::nullopt, b}; }
    static AlignmentEntry removed(int a) { return {EntryKind::removed, a, std::nullopt}; }
    friend bool operator==(const AlignmentEntry&, const AlignmentEntry&) = default;
};

struct RunResult {
    int diff_count = 0;
    int added_count = 0;
    int removed_count = 0;
    friend bool operator==(const RunResult&, const RunResult&) = default;
};

using Password = std::optional<std::string>;

}  // namespace duvo2::engine
