/*
 * Builds the HTML comparison report in pieces: a head with the summary bar, one row per matched,
 * added or removed page, and a foot that carries the viewer script. Each row is a list of figures.
 * figures_html encodes their thumbnail and full JPEGs across cores, except very large full images,
 * which it encodes one at a time. It hands each JPEG to an ImageSink, which returns a file path,
 * or inlines it as a base64 data URI. Figures marked same_as reuse an earlier figure's bytes, and
 * identical pairs take their black difference image from a BlackJpegCache that persists between
 * rows.
 */
#include "html_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <tuple>
#include <cstdio>
#include <string_view>
#include <vector>

#include "engine/parallel.h"
#include "engine/pixel_diff.h"
#include "style.css.h"
#include "viewer.js.h"

namespace duvo2::report {
namespace {

// Joins the page label and the figure role in the data-label attribute of each image.
constexpr std::string_view LABEL_SEPARATOR = " — ";

// Makes one of a figure's two JPEGs (the thumbnail when `thumb`).
using JpegMaker = std::function<std::string(bool thumb)>;

// A figure gets its JPEGs from exactly one source, checked in this order: same_as, then made, then
// image. image may be null only when one of the other two is set.
struct Figure {
    std::string caption;
    const PageImage* image;  // encoded for this figure, unless one of the two below
    std::string role;
    std::string file_key;    // names the image's files in the folder layout
    // Index into the same figures vector. It must name a figure that has no same_as of its own,
    // because only figures that are encoded fill the kept JPEGs.
    int same_as = -1;        // an earlier figure of the row shows the same pixels
    JpegMaker made = {};     // the JPEGs come from elsewhere (a cache)
};

// The two image addresses of a figure: data URIs, or paths from a sink.
struct EncodedFigure {
    std::string thumb;
    std::string full;
};

constexpr std::string_view DATA_URI = "data:image/jpeg;base64,";

// The thumbnail becomes the img src and the full image goes into data-lb-src. The caption and the
// label are escaped here, but the two addresses are inserted as given.
std::string figure_html(const std::string& page_label, const Figure& f, const EncodedFigure& e,
                        bool lazy) {
    std::string html;
    // The extra 400 bytes are headroom for the fixed markup, the caption and the label around the
    // two addresses.
    html.reserve(e.thumb.size() + e.full.size() + 400);
    html += "<figure class=\"zoomable\"><figcaption>" + html_escape(f.caption) +
            "</figcaption><img src=\"";
    html += e.thumb;
    html += lazy ? "\" loading=\"lazy\" data-lb-src=\"" : "\" data-lb-src=\"";
    html += e.full;
    html += "\" data-label=\"" + html_escape(page_label + std::string(LABEL_SEPARATOR) + f.role) +
            "\"><p class=\"zoom-hint\">クリックで拡大</p></figure>\n";
    return html;
}

std::string data_uri(const std::string& jpeg) {
    std::string uri(DATA_URI);
    uri += base64_encode(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    return uri;
}

// Optimised Huffman tables make the encoder hold every coefficient of the
// image (three bytes a pixel at 4:2:0): 450 MB for the largest page. Images
// above this size are therefore encoded one after another, never side by side.
constexpr std::size_t LARGE_ENCODE_PIXELS = 40'000'000;

// The figures of one row; their encodings are independent of each other, so
// they are made on all usable cores. The text comes out the same either way.
// A figure that shows the same pixels as an earlier one gets that one's JPEGs
// (the same bytes an encoding of its own would give, without the work).
std::string figures_html(const std::string& page_label, const std::string& file_prefix,
                         const std::vector<Figure>& figures, int quality, ImageSink* sink) {
    // encoded and kept are indexed like figures. kept holds the thumbnail at 0 and the full JPEG
    // at 1, and only for figures that another figure reuses, so that those bytes can be placed
    // again under the reuser's file names.
    std::vector<EncodedFigure> encoded(figures.size());
    std::vector<std::array<std::string, 2>> kept(figures.size());  // JPEGs that others reuse
    std::vector<bool> reused(figures.size(), false);
    std::vector<std::size_t> own;
    for (std::size_t i = 0; i < figures.size(); ++i) {
        if (figures[i].same_as >= 0) {
            reused[static_cast<std::size_t>(figures[i].same_as)] = true;
        } else {
            own.push_back(i);
        }
    }
    auto file_name = [&](const Figure& f, bool thumb) {
        return file_prefix + "_" + f.file_key + (thumb ? "_thumb" : "") + ".jpg";
    };
    // Tasks come in pairs for each own figure: task 2k is the thumbnail of own[k] and task 2k+1
    // its full image. For example, own = {0, 3} gives tasks 0 to 3, and task 3 is the full image
    // of figure 3. Each task writes only its own member of encoded and kept.
    auto encode = [&](std::size_t task) {
        const std::size_t i = own[task / 2];
        const Figure& f = figures[i];
        const bool thumb = task % 2 == 0;
        std::string jpeg = f.made ? f.made(thumb)
                           : thumb ? thumb_jpeg(*f.image, THUMB_WIDTH, quality)
                                   : img_to_jpeg(*f.image, quality);
        std::string address = sink ? sink->place(jpeg, file_name(f, thumb)) : data_uri(jpeg);
        (thumb ? encoded[i].thumb : encoded[i].full) = std::move(address);
        if (reused[i]) kept[i][thumb ? 0 : 1] = std::move(jpeg);
    };
    std::vector<std::size_t> side_by_side, one_by_one;
    // Only full-size encodings of a PageImage can count as large. Thumbnails and made JPEGs always
    // go side by side. An 8000×6000 page (48 M pixels) is encoded one by one, while a 6000×6000
    // page (36 M) is not.
    for (std::size_t task = 0; task < own.size() * 2; ++task) {
        const Figure& f = figures[own[task / 2]];
        const bool large = task % 2 == 1 && !f.made && f.image->pixel_count() > LARGE_ENCODE_PIXELS;
        (large ? one_by_one : side_by_side).push_back(task);
    }
    // The large encodings run only after the parallel batch has finished, so at most one of them
    // is in progress at a time.
    engine::parallel_for(side_by_side.size(), [&](std::size_t k) { encode(side_by_side[k]); });
    for (const std::size_t task : one_by_one) encode(task);
    // Reusers are filled only after every encoding has finished, so their target's kept bytes
    // exist by then. With a sink, those bytes are placed again under the reuser's own file names.
    // Without a sink, the target's data URIs are copied.
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const int from = figures[i].same_as;
        if (from < 0) continue;
        const auto f = static_cast<std::size_t>(from);
        encoded[i] = sink ? EncodedFigure{sink->place(kept[f][0], file_name(figures[i], true)),
                                          sink->place(kept[f][1], file_name(figures[i], false))}
                          : encoded[f];
    }
    // Drops the reused JPEG bytes before the row's HTML is assembled.
    kept.clear();
    std::string html;
    for (std::size_t i = 0; i < figures.size(); ++i) {
        // Lazy loading is requested only when a sink supplied file paths. Inline data URIs are
        // never marked lazy.
        html += figure_html(page_label, figures[i], encoded[i], sink != nullptr);
    }
    return html;
}

// num_attributes is inserted raw into the opening tag, so callers pass ready-made attribute text.
// content and label are not escaped here.
std::string stat_html(const std::string& num_attributes, const std::string& content,
                      const std::string& label) {
    return "<div class=\"stat\"><div " + num_attributes + ">" + content +
           "</div><div class=\"stat-label\">" + label + "</div></div>\n";
}

// Replaces the first occurrence only. A missing placeholder leaves the text unchanged.
void replace_once(std::string& text, std::string_view placeholder, const std::string& value) {
    const auto at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

// Covers the five characters that matter in element text and in quoted attribute values. Bytes of
// multi-byte UTF-8 sequences never equal these ASCII values, so Japanese text passes through
// unchanged.
std::string html_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#x27;"; break;
            default: out += c;
        }
    }
    return out;
}

// to_chars is correctly rounded like printf, but never takes the locale's
// decimal comma: the console, the report and every file say "0.15".
std::string format_pct(double pct) {
    // Fixed notation with two decimals, rounded like printf: 0.1536 gives "0.15".
    std::array<char, 64> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), pct,
                                   std::chars_format::fixed, 2).ptr;
    return std::string(buffer.data(), end);
}

// Groups the magnitude from the left, using a lead group of one to three digits. For 1234567 the
// lead is 1 and the result is "1,234,567"; for 999 the lead is 3 and no comma is added. The sign
// is put back in front.
std::string group_thousands(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out += digits.substr(0, lead);
    for (std::size_t i = lead; i < digits.size(); i += 3) out += "," + digits.substr(i, 3);
    return n < 0 ? "-" + out : out;
}

// Equal numbers give a single label such as "P.3". Otherwise both sides are named, so 3 and 4 give
// "Before P.3 → After P.4".
std::string match_page_label(int pg_a, int pg_b) {
    if (pg_a == pg_b) return "P." + std::to_string(pg_a);
    return "Before P." + std::to_string(pg_a) + " → After P." + std::to_string(pg_b);
}

// Opens the document with the inline CSS, the lightbox markup, the metadata and the summary bar.
// The page counts are final here, while the four result counters start as "…" with ids. A
// non-empty page range note switches the count labels to the total-pages wording.
std::string _html_head(const std::string& path_a, const std::string& path_b, int n_a, int n_b,
                       int dpi, const std::optional<std::string>& page_range_note,
                       const engine::LocalClock& clock) {
    const bool has_note = page_range_note && !page_range_note->empty();
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
        "<title>PDF差分レポート</title>\n<style>";
    html += STYLE_CSS;
    html +=
        "</style>\n</head>\n<body>\n"
        "<div id=\"lightbox\" role=\"dialog\" aria-modal=\"true\">\n"
        "<button id=\"lb-close\" title=\"閉じる (Esc)\">✕</button>\n"
        "<div id=\"lb-viewport\"><img id=\"lb-img\" src=\"\" alt=\"\"></div>\n"
        "<div id=\"lb-caption-row\"><span id=\"lb-caption\"></span>"
        "<span id=\"lb-flicker-badge\">◀▶</span></div>\n"
        "<div id=\"lb-hint\">← → で画像切替 ／ R で90°回転 ／ ホイールでズーム ／ ドラッグで移動 ／ "
        "Control でパラパラ比較 ／ Esc でズームリセット・閉じる</div>\n"
        "<div id=\"lb-nav\"><button id=\"lb-prev\">◀ 前</button>"
        "<span id=\"lb-index\" style=\"color:#aaa;font-size:12px;\"></span>"
        "<button id=\"lb-next\">次 ▶</button></div>\n"
        "</div>\n"
        "<h1>PDF差分レポート</h1>\n";
    // The time is read from the clock parameter and formatted to the minute. The threshold shown
    // is the engine's DEFAULT_THRESHOLD.
    html += "<p class=\"meta\">生成日時: " + engine::format_time(clock(), "%Y-%m-%d %H:%M") +
            " ／ 解像度: " + std::to_string(dpi) +
            " DPI ／ 差分しきい値: " + std::to_string(engine::DEFAULT_THRESHOLD) + "</p>\n";
    // An empty note is treated as absent. The note and both paths are escaped.
    if (has_note) html += "<p class=\"meta\">比較ページ: " + html_escape(*page_range_note) + "</p>\n";
    html += "<div class=\"files\">Before: <span>" + html_escape(path_a) +
            "</span><br>After:  <span>" + html_escape(path_b) + "</span></div>\n";
    html += "<div class=\"summary\">\n";
    const std::string divider = "<div class=\"divider\"></div>\n";
    html += stat_html("class=\"stat-num\"", std::to_string(n_a),
                      has_note ? "Before 総ページ" : "Before ページ数");
    html += divider;
    html += stat_html("class=\"stat-num\"", std::to_string(n_b),
                      has_note ? "After 総ページ" : "After ページ数");
    html += divider;
    html += stat_html("class=\"stat-num red\" id=\"s-diff\"", "…", "差分あり");
    html += divider;
    html += stat_html("class=\"stat-num green\" id=\"s-ok\"", "…", "変化なし");
    html += divider;
    html += stat_html("class=\"stat-num\" style=\"color:#27ae60\" id=\"s-added\"", "…", "追加ページ");
    html += divider;
    html += stat_html("class=\"stat-num\" style=\"color:#e67e22\" id=\"s-removed\"", "…",
                      "削除ページ");
    html += "</div>\n";
    return html;
}

// Produces space-separated x,y,w,h,kind tuples, with kind 'c' for changed regions and 'm' for
// every other kind. For example, a changed 10×20 box at (5,6) gives "5,6,10,20,c".
std::string regions_attribute(const std::vector<engine::ChangeRegion>& regions) {
    std::string text;
    for (const auto& r : regions) {
        if (!text.empty()) text += ' ';
        text += std::to_string(r.x) + ',' + std::to_string(r.y) + ',' + std::to_string(r.w) + ',' +
                std::to_string(r.h) + ',' + (r.kind == engine::RegionKind::changed ? 'c' : 'm');
    }
    return text;
}

// Every region that is not changed counts as moved. The moved count is added only when it is above
// zero.
std::string region_count_text(const std::vector<engine::ChangeRegion>& regions) {
    const auto changed = std::count_if(regions.begin(), regions.end(), [](const auto& r) {
        return r.kind == engine::RegionKind::changed;
    });
    const auto moved = static_cast<std::ptrdiff_t>(regions.size()) - changed;
    std::string text = "変更 " + std::to_string(changed) + " か所";
    if (moved > 0) text += "（ずれ " + std::to_string(moved) + " か所）";
    return text;
}

namespace {

// A match row around its image grid.
std::string match_row(const std::string& label, const std::string& grid, std::int64_t changed,
                      double pct, const std::vector<engine::ChangeRegion>* regions) {
    // Uses the same differs() test as the engine, so a pair counts only above 0.01 percent. A
    // differing row is open and shows the percentage, the pixel count and, when regions are given,
    // their count and data attribute. Any other row is a collapsed details element.
    if (engine::differs(pct)) {
        const std::string row_attributes =
            regions ? " data-regions=\"" + regions_attribute(*regions) + "\"" : std::string();
        const std::string count =
            regions ? "<span class=\"region-count\">" + region_count_text(*regions) + "</span>"
                    : std::string();
        return "<div class=\"page-row row-diff\"" + row_attributes +
               ">\n<div class=\"page-header\"><span class=\"page-num\">" + html_escape(label) +
               "</span><span class=\"badge badge-diff\">差分あり (" + format_pct(pct) +
               "%)</span><span class='px-count'>変化ピクセル数: " + group_thousands(changed) +
               "</span>" + count + "</div>\n" + grid + "</div>\n";
    }
    return "<details class=\"page-row row-ok\">\n<summary class=\"page-header\"><span class=\"page-num\">" +
           html_escape(label) +
           "</span><span class=\"badge badge-ok\">変化なし</span>"
           "<span class=\"toggle-hint\">▶ クリックで展開</span></summary>\n" +
           grid + "</details>\n";
}

// The four figures of a match row, encoded, in their grid.
std::string match_grid(const std::string& label, int pg_a, int pg_b,
                       const std::vector<Figure>& figures, int quality, ImageSink* sink) {
    // A row's files share a prefix built from both page numbers, giving names such as
    // a3-b4_before_thumb.jpg.
    const std::string files = "a" + std::to_string(pg_a) + "-b" + std::to_string(pg_b);
    return "<div class=\"img-grid\">\n" + figures_html(label, files, figures, quality, sink) +
           "</div>\n";
}

}  // namespace

// Each of the four figures encodes its own image, in the order Before, After, difference,
// highlight. The file keys name the JPEGs.
std::string _html_row_match(int pg_a, int pg_b, const PageImage& page_a, const PageImage& page_b,
                            const PageImage& diff_img, const PageImage& hl_img,
                            std::int64_t changed, double pct, int img_quality,
                            const std::vector<engine::ChangeRegion>* regions, ImageSink* sink) {
    const std::string label = match_page_label(pg_a, pg_b);
    const std::vector<Figure> figures{{"Before", &page_a, "Before", "before"},
                                      {"After", &page_b, "After", "after"},
                                      {"変化箇所を抽出", &diff_img, "変化箇所を抽出", "difference"},
                                      {"変化箇所ハイライト", &hl_img, "変化箇所ハイライト", "highlight"}};
    return match_row(label, match_grid(label, pg_a, pg_b, figures, img_quality, sink), changed, pct,
                     regions);
}

// The lock serialises all callers, including concurrent encode tasks of a row. Each width, height,
// quality and thumbnail combination is encoded once, while the lock is held, and every call
// returns the stored string.
std::string BlackJpegCache::jpeg(int width, int height, int quality, bool thumb) {
    const std::lock_guard guard(lock_);
    const auto key = std::make_tuple(width, height, quality, thumb);
    auto found = made_.find(key);
    if (found == made_.end()) {
        // Encoded as any page image is, so the bytes are those an encoding of
        // a difference image without a changed pixel gives.
        const PageImage black(width, height, 0);
        found = made_.emplace(key, thumb ? thumb_jpeg(black, THUMB_WIDTH, quality)
                                         : img_to_jpeg(black, quality))
                    .first;
    }
    return found->second;
}

// For a pair whose renders are identical. After reuses Before's JPEGs through same_as 0, the
// difference figure comes from the black cache at the page's size, and the row reports 0 changed
// pixels at 0 percent with no regions.
std::string _html_row_match_identical(int pg_a, int pg_b, const PageImage& page,
                                      const PageImage& hl_img, int img_quality,
                                      BlackJpegCache& black, ImageSink* sink) {
    const std::string label = match_page_label(pg_a, pg_b);
    const int w = page.width(), h = page.height();
    const std::vector<Figure> figures{
        {"Before", &page, "Before", "before"},
        {"After", &page, "After", "after", 0},
        {"変化箇所を抽出", nullptr, "変化箇所を抽出", "difference", -1,
         [&](bool thumb) { return black.jpeg(w, h, img_quality, thumb); }},
        {"変化箇所ハイライト", &hl_img, "変化箇所ハイライト", "highlight"}};
    return match_row(label, match_grid(label, pg_a, pg_b, figures, img_quality, sink), 0, 0.0,
                     nullptr);
}

namespace {

// A page without a partner: one figure, named by its document and page number.
std::string single_page_row(const std::string& kind, const std::string& label,
                            const std::string& badge, const std::string& mark,
                            const std::string& files, const PageImage& page, int img_quality,
                            ImageSink* sink) {
    // A single figure with file key "page", so the files get names such as b5_page.jpg. kind
    // selects both the row class and the badge class.
    return "<div class=\"page-row row-" + kind +
           "\">\n<div class=\"page-header\"><span class=\"page-num\">" + label +
           "</span><span class=\"badge badge-" + kind + "\">" + badge + "</span></div>\n" +
           "<div class=\"img-grid img-grid-1\">\n" +
           figures_html(label, files, {{label + "（" + mark + "）", &page, badge, "page"}},
                        img_quality, sink) +
           "</div>\n</div>\n";
}

}  // namespace

// The file prefix is b followed by the After page number, and the label names the After document.
std::string _html_row_added(int pg_b, const PageImage& page_b, int img_quality, ImageSink* sink) {
    return single_page_row("added", "After P." + std::to_string(pg_b), "追加ページ", "追加",
                           "b" + std::to_string(pg_b), page_b, img_quality, sink);
}

// Mirrors the added row, using the Before page number and the prefix a.
std::string _html_row_removed(int pg_a, const PageImage& page_a, int img_quality,
                              ImageSink* sink) {
    return single_page_row("removed", "Before P." + std::to_string(pg_a), "削除ページ", "削除",
                           "a" + std::to_string(pg_a), page_a, img_quality, sink);
}

// Only the leading part differs. With arrow-key navigation enabled, it adds that switching crosses
// pages.
std::string viewer_hint(bool arrow_key_navigation) {
    const std::string head =
        arrow_key_navigation ? "← → キーで画像切替（ページをまたぐ）" : "← → キーで画像切替";
    return head +
           " ／ R キーで90°回転 ／ マウスホイールまたは2本指スクロールでズーム・縮小 ／ ドラッグで移動 ／ "
           "Control キーでフリッカー表示（あおり検査） ／ Esc でズームリセット・閉じる";
}

// Fills three placeholders in the viewer script, the first occurrence of each: the hint text, the
// arrow navigation flag as a JavaScript boolean literal, and the flicker period in milliseconds.
std::string _html_foot(bool arrow_key_navigation, int flicker_ms) {
    std::string script(VIEWER_JS);
    replace_once(script, "{{HINT}}", viewer_hint(arrow_key_navigation));
    replace_once(script, "{{ARROW_ACROSS}}", arrow_key_navigation ? "true" : "false");
    replace_once(script, "{{FLICKER_MS}}", std::to_string(flicker_ms));
    return "<script>" + script + "</script>\n</body>\n</html>";
}

}  // namespace duvo2::report
