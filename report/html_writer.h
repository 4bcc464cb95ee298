#pragma once
// The pieces of the report document: head, one row per pairing entry, foot.
// Pure text producers: each returns its piece and keeps no state.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/change_regions.h"
#include "engine/local_time.h"
#include "engine/types.h"
#include "image_encoding.h"

namespace duvo2::report {

using engine::PageImage;

// Where a row's images go. Without a sink they are embedded in the report as
// data URIs; a sink stores each JPEG elsewhere and returns the address that
// the report refers to it by. Called from several threads at once.
class ImageSink {
public:
    virtual ~ImageSink() = default;
    // `name` is unique within one report: a plain ASCII file name.
    virtual std::string place(const std::string& jpeg, const std::string& name) = 0;
};

std::string html_escape(const std::string& text);
// "{pct:.2f}", correctly rounded from the binary value.
std::string format_pct(double pct);
// Decimal with a comma between groups of three digits.
std::string group_thousands(std::int64_t n);
// "P.3", or "Before P.3 → After P.4" when the numbers differ.
std::string match_page_label(int pg_a, int pg_b);

std::string _html_head(const std::string& path_a, const std::string& path_b, int n_a, int n_b,
                       int dpi, const std::optional<std::string>& page_range_note,
                       const engine::LocalClock& clock = engine::local_now);

// With `regions`, a differing row also carries them: as `data-regions` on the
// row element and as a count after the header's badge. Unchanged rows never
// show regions.
std::string _html_row_match(int pg_a, int pg_b, const PageImage& page_a, const PageImage& page_b,
                            const PageImage& diff_img, const PageImage& hl_img,
                            std::int64_t changed, double pct, int img_quality = DEFAULT_QUALITY,
                            const std::vector<engine::ChangeRegion>* regions = nullptr,
                            ImageSink* sink = nullptr);

// JPEGs of all-black images, made once per size and quality: the difference
// image of every unchanged pair is one. Shared by the rows of one run; safe to
// use from several threads.
class BlackJpegCache {
public:
    // The lightbox JPEG of a black `width` × `height` image, or its thumbnail.
    std::string jpeg(int width, int height, int quality, bool thumb);

private:
    std::mutex lock_;
    std::map<std::tuple<int, int, int, bool>, std::string> made_;
};

// The row of a pair whose two renders are byte-identical, `page` being both:
// exactly what `_html_row_match` writes for it (After equal to Before, a black
// difference image, `hl_img` = the dimmed page, nothing changed), with the
// After image's JPEGs taken from the Before image's and the difference
// image's from `black`.
std::string _html_row_match_identical(int pg_a, int pg_b, const PageImage& page,
                                      const PageImage& hl_img, int img_quality,
                                      BlackJpegCache& black, ImageSink* sink = nullptr);

// "x,y,w,h,k" per region (k: "c" for a change, "m" for a move), separated by
// single spaces.
std::string regions_attribute(const std::vector<engine::ChangeRegion>& regions);
// "変更 {n} か所", followed by "（ずれ {m} か所）" when there are moved regions.
std::string region_count_text(const std::vector<engine::ChangeRegion>& regions);
std::string _html_row_added(int pg_b, const PageImage& page_b, int img_quality = DEFAULT_QUALITY,
                            ImageSink* sink = nullptr);
std::string _html_row_removed(int pg_a, const PageImage& page_a,
                              int img_quality = DEFAULT_QUALITY, ImageSink* sink = nullptr);

inline constexpr int DEFAULT_FLICKER_MS = 200;
std::string _html_foot(bool arrow_key_navigation = false, int flicker_ms = DEFAULT_FLICKER_MS);

// The lightbox hint that the viewer shows, for either arrow-key variant.
std::string viewer_hint(bool arrow_key_navigation);

}  // namespace duvo2::report
