/*
 * Checks the pieces the HTML report is built from: number and text formatting, the head up to the
 * summary block, one row per page pairing (matched, added or removed), and the foot that embeds
 * the viewer script. Each figure embeds base64 JPEG data URIs. testing::without_image_data
 * replaces those payloads with "…" so the markup can be compared exactly, and
 * testing::embedded_images pulls the payloads out for decoding. The Japanese strings are the
 * report's own visible text, so any change to them must be matched here.
 */
#include "report/html_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../engine/image_helpers.h"
#include "jpeg_inspect.h"
#include "test_support.h"
#include "style.css.h"
#include "viewer.js.h"

namespace duvo2::report {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A fixed clock makes the generation time in the head reproducible, so the head can be compared as
// a whole string.
const auto fixed_time = testing::fixed_local_time;

TEST(Formatting, PercentagesPixelCountsAndEscapes) {
    // Values are shown with two decimals: 12.345678 gives 12.35.
    EXPECT_EQ(format_pct(0.012), "0.01");
    EXPECT_EQ(format_pct(12.345678), "12.35");
    EXPECT_EQ(format_pct(0.125), "0.12");  // exact tie goes to even
    EXPECT_EQ(format_pct(100.0), "100.00");
    // Commas go every three digits counted from the right, so 999 has none and 1000 has one.
    EXPECT_EQ(group_thousands(1234567), "1,234,567");
    EXPECT_EQ(group_thousands(999), "999");
    EXPECT_EQ(group_thousands(1000), "1,000");
    EXPECT_EQ(group_thousands(0), "0");
    // Single quotes are escaped as well, as &#x27;, beside the four usual characters.
    EXPECT_EQ(html_escape("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&#x27;");
    // Equal Before and After numbers collapse to one "P.n". Otherwise both sides are named.
    EXPECT_EQ(match_page_label(3, 3), "P.3");
    EXPECT_EQ(match_page_label(3, 4), "Before P.3 → After P.4");
}

TEST(Head, FramesTheDocumentUpToTheSummary) {
    const std::string head =
        _html_head("in/a&<b>.pdf", "b.pdf", 12, 13, 300, std::nullopt, fixed_time);
    // The stylesheet is inlined verbatim inside the style element, not linked.
    EXPECT_THAT(head, StartsWith("<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n"
                                 "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
                                 "<title>PDF差分レポート</title>\n<style>" +
                                 std::string(STYLE_CSS) + "</style>\n</head>\n<body>\n"));
    // The Before file name appears HTML-escaped. The DPI shown in the meta line is the 300 passed
    // in.
    EXPECT_THAT(head, HasSubstr(
        "<div id=\"lightbox\" role=\"dialog\" aria-modal=\"true\">\n"
        "<button id=\"lb-close\" title=\"閉じる (Esc)\">✕</button>\n"
        "<div id=\"lb-viewport\"><img id=\"lb-img\" src=\"\" alt=\"\"></div>\n"
        "<div id=\"lb-caption-row\"><span id=\"lb-caption\"></span><span id=\"lb-flicker-badge\">◀▶</span></div>\n"
        "<div id=\"lb-hint\">← → で画像切替 ／ R で90°回転 ／ ホイールでズーム ／ ドラッグで移動 ／ Control でパラパラ比較 ／ Esc でズームリセット・閉じる</div>\n"
        "<div id=\"lb-nav\"><button id=\"lb-prev\">◀ 前</button><span id=\"lb-index\" style=\"color:#aaa;font-size:12px;\"></span><button id=\"lb-next\">次 ▶</button></div>\n"
        "</div>\n<h1>PDF差分レポート</h1>\n"
        "<p class=\"meta\">生成日時: 2025-03-07 09:05 ／ 解像度: 300 DPI ／ 差分しきい値: 1</p>\n"
        "<div class=\"files\">Before: <span>in/a&amp;&lt;b&gt;.pdf</span><br>After:  <span>b.pdf</span></div>\n"));
    // The Before and After counts of 12 and 13 fill the first two stats. The four result stats
    // carry ids and hold "…" in the head.
    EXPECT_THAT(head, EndsWith(
        "<div class=\"summary\">\n"
        "<div class=\"stat\"><div class=\"stat-num\">12</div><div class=\"stat-label\">Before ページ数</div></div>\n"
        "<div class=\"divider\"></div>\n"
        "<div class=\"stat\"><div class=\"stat-num\">13</div><div class=\"stat-label\">After ページ数</div></div>\n"
        "<div class=\"divider\"></div>\n"
        "<div class=\"stat\"><div class=\"stat-num red\" id=\"s-diff\">…</div><div class=\"stat-label\">差分あり</div></div>\n"
        "<div class=\"divider\"></div>\n"
        "<div class=\"stat\"><div class=\"stat-num green\" id=\"s-ok\">…</div><div class=\"stat-label\">変化なし</div></div>\n"
        "<div class=\"divider\"></div>\n"
        "<div class=\"stat\"><div class=\"stat-num\" style=\"color:#27ae60\" id=\"s-added\">…</div><div class=\"stat-label\">追加ページ</div></div>\n"
        "<div class=\"divider\"></div>\n"
        "<div class=\"stat\"><div class=\"stat-num\" style=\"color:#e67e22\" id=\"s-removed\">…</div><div class=\"stat-label\">削除ページ</div></div>\n"
        "</div>\n"));
    // Without a range note there is no "比較ページ" line.
    EXPECT_THAT(head, Not(HasSubstr("比較ページ")));
    EXPECT_EQ(head, _html_head("in/a&<b>.pdf", "b.pdf", 12, 13, 300, std::string(), fixed_time));
}

// The note adds a second meta line right after the threshold line. The count labels change from
// ページ数 to 総ページ.
TEST(Head, RangeNoteAddsALineAndRenamesTheCounts) {
    const std::string head =
        _html_head("a.pdf", "b.pdf", 3, 4, 150, std::string("Before 1-3 ／ After 全ページ"), fixed_time);
    EXPECT_THAT(head, HasSubstr("差分しきい値: 1</p>\n<p class=\"meta\">比較ページ: Before 1-3 ／ After 全ページ</p>\n"));
    EXPECT_THAT(head, HasSubstr(">Before 総ページ<"));
    EXPECT_THAT(head, HasSubstr(">After 総ページ<"));
}

// Four 60 × 80 images are passed in this order to the row functions. a is white, b differs from it
// by 5 in red, d is black and h is dark grey.
class Rows : public ::testing::Test {
protected:
    engine::PageImage a = testing::solid(60, 80, 255, 255, 255);
    engine::PageImage b = testing::solid(60, 80, 250, 255, 255);
    engine::PageImage d = testing::solid(60, 80, 0, 0, 0);
    engine::PageImage h = testing::solid(60, 80, 25, 25, 25);
};

TEST_F(Rows, DifferingMatchRowShowsBadgeCountAndFourFigures) {
    const std::string row = _html_row_match(3, 4, a, b, d, h, 1234567, 12.345678, 75);
    const std::string fig = "<figure class=\"zoomable\"><figcaption>{cap}</figcaption><img src=\"data:image/jpeg;base64,…\" data-lb-src=\"data:image/jpeg;base64,…\" data-label=\"Before P.3 → After P.4 — {role}\"><p class=\"zoom-hint\">クリックで拡大</p></figure>\n";
    auto figure = [&](const std::string& caption) {
        std::string f = fig;
        // The placeholder lengths are 5 for "{cap}" and 6 for "{role}". Here the caption and the
        // label role are the same text.
        f.replace(f.find("{cap}"), 5, caption);
        f.replace(f.find("{role}"), 6, caption);
        return f;
    };
    EXPECT_EQ(testing::without_image_data(row),
              "<div class=\"page-row row-diff\">\n<div class=\"page-header\"><span class=\"page-num\">Before P.3 → After P.4</span>"
              "<span class=\"badge badge-diff\">差分あり (12.35%)</span><span class='px-count'>変化ピクセル数: 1,234,567</span></div>\n"
              "<div class=\"img-grid\">\n" +
                  figure("Before") + figure("After") + figure("変化箇所を抽出") + figure("変化箇所ハイライト") +
                  "</div>\n</div>\n");
    // Each of the four figures carries two images, a thumbnail in src and a full-size copy in
    // data-lb-src, which gives 8.
    const auto images = testing::embedded_images(row);
    ASSERT_EQ(images.size(), 8u);
    // The thumbnail is 300 wide. A 60 × 80 page scales to 300 × 400.
    EXPECT_EQ(testing::inspect_jpeg(testing::base64_decode(images[0])).width, 300);
    EXPECT_EQ(testing::inspect_jpeg(testing::base64_decode(images[0])).height, 400);
    EXPECT_EQ(testing::inspect_jpeg(testing::base64_decode(images[1])).width, 60);
}

TEST_F(Rows, UnchangedMatchRowIsFoldedWithoutPixelCount) {
    // A share of 0.01 or less folds the row into a details element and leaves out the pixel count.
    for (double pct : {0.0, 0.01}) {
        const std::string row = testing::without_image_data(_html_row_match(3, 3, a, b, d, h, 1, pct));
        EXPECT_THAT(row, StartsWith("<details class=\"page-row row-ok\">\n<summary class=\"page-header\"><span class=\"page-num\">P.3</span>"
                                    "<span class=\"badge badge-ok\">変化なし</span><span class=\"toggle-hint\">▶ クリックで展開</span></summary>\n"
                                    "<div class=\"img-grid\">\n<figure class=\"zoomable\"><figcaption>Before</figcaption>"));
        EXPECT_THAT(row, HasSubstr("data-label=\"P.3 — 変化箇所ハイライト\""));
        EXPECT_THAT(row, EndsWith("</div>\n</details>\n"));
        EXPECT_THAT(row, Not(HasSubstr("px-count")));
    }
    // A share of 0.012 still differs, although it prints as "0.01". The fold decision uses the raw
    // share, not the formatted one.
    EXPECT_THAT(_html_row_match(3, 3, a, b, d, h, 1, 0.012), HasSubstr("差分あり (0.01%)"));
}

TEST_F(Rows, ChangeRegionsAreAddedToADifferingRowOnly) {
    using engine::ChangeRegion;
    constexpr auto C = engine::RegionKind::changed;
    constexpr auto M = engine::RegionKind::moved;
    const std::string plain = testing::without_image_data(_html_row_match(3, 4, a, b, d, h, 1234567, 12.345678, 75));
    struct Case {
        std::vector<ChangeRegion> regions;
        std::string attribute, count;
    };
    // Each region is written as x,y,w,h and a kind letter (c or m), with regions separated by
    // spaces. Changed regions are counted in the main figure. Moved regions are added in
    // parentheses only when there are any.
    const Case cases[] = {
        {{{12, 40, 300, 18, C}}, "12,40,300,18,c", "変更 1 か所"},
        {{{0, 0, 1, 1, C}, {5, 9, 20, 2, M}, {7, 30, 4, 4, C}}, "0,0,1,1,c 5,9,20,2,m 7,30,4,4,c", "変更 2 か所（ずれ 1 か所）"},
        {{{5, 9, 20, 2, M}, {7, 30, 4, 4, M}}, "5,9,20,2,m 7,30,4,4,m", "変更 0 か所（ずれ 2 か所）"},
    };
    for (const Case& c : cases) {
        // The row without regions, with one attribute and one span added.
        std::string expected = plain;
        // The data-regions attribute goes directly after the class of the row's opening div.
        expected.insert(std::string("<div class=\"page-row row-diff\"").size(), " data-regions=\"" + c.attribute + "\"");
        // The first "</span></div>\n" ends the header. Adding 7 skips "</span>", so the region
        // count becomes the header's last span.
        expected.insert(expected.find("</span></div>\n") + 7, "<span class=\"region-count\">" + c.count + "</span>");
        EXPECT_EQ(testing::without_image_data(_html_row_match(3, 4, a, b, d, h, 1234567, 12.345678, 75, &c.regions)),
                  expected);
    }
    // A row with no difference ignores the regions it is given. The output is byte-identical to a
    // row given none.
    const std::vector<ChangeRegion> some{{1, 1, 1, 1, C}};
    EXPECT_EQ(_html_row_match(3, 3, a, b, d, h, 1, 0.01, 75, &some), _html_row_match(3, 3, a, b, d, h, 1, 0.01, 75));
}

// Added and removed pages get a single-figure grid (img-grid-1). The label names the side the page
// exists on.
TEST_F(Rows, AddedAndRemovedRowsHoldOneFigure) {
    EXPECT_EQ(testing::without_image_data(_html_row_added(5, b)),
              "<div class=\"page-row row-added\">\n<div class=\"page-header\"><span class=\"page-num\">After P.5</span>"
              "<span class=\"badge badge-added\">追加ページ</span></div>\n<div class=\"img-grid img-grid-1\">\n"
              "<figure class=\"zoomable\"><figcaption>After P.5（追加）</figcaption><img src=\"data:image/jpeg;base64,…\" "
              "data-lb-src=\"data:image/jpeg;base64,…\" data-label=\"After P.5 — 追加ページ\"><p class=\"zoom-hint\">クリックで拡大</p></figure>\n"
              "</div>\n</div>\n");
    EXPECT_EQ(testing::without_image_data(_html_row_removed(2, a)),
              "<div class=\"page-row row-removed\">\n<div class=\"page-header\"><span class=\"page-num\">Before P.2</span>"
              "<span class=\"badge badge-removed\">削除ページ</span></div>\n<div class=\"img-grid img-grid-1\">\n"
              "<figure class=\"zoomable\"><figcaption>Before P.2（削除）</figcaption><img src=\"data:image/jpeg;base64,…\" "
              "data-lb-src=\"data:image/jpeg;base64,…\" data-label=\"Before P.2 — 削除ページ\"><p class=\"zoom-hint\">クリックで拡大</p></figure>\n"
              "</div>\n</div>\n");
}

TEST(Foot, EmbedsTheViewerWithItsThreeValuesAndEndsTheDocument) {
    // Passing true and 600 switches on arrow keys that cross pages and sets a 600 ms value. The
    // hint text changes with the flag.
    const std::string foot = _html_foot(true, 600);
    EXPECT_THAT(foot, StartsWith("<script>"));
    EXPECT_THAT(foot, EndsWith("</script>\n</body>\n</html>"));
    EXPECT_THAT(foot, HasSubstr("\"← → キーで画像切替（ページをまたぐ） ／ R キーで90°回転 ／ マウスホイールまたは2本指スクロールでズーム・縮小 ／ ドラッグで移動 ／ Control キーでフリッカー表示（あおり検査） ／ Esc でズームリセット・閉じる\""));
    EXPECT_THAT(foot, HasSubstr(" = true;"));
    EXPECT_THAT(foot, HasSubstr(" = 600;"));
    // No "{{" is left, so every placeholder was filled.
    EXPECT_THAT(foot, Not(HasSubstr("{{")));

    // The defaults are false and 200.
    const std::string plain = _html_foot();
    EXPECT_THAT(plain, HasSubstr("\"← → キーで画像切替 ／ R キーで90°回転"));
    EXPECT_THAT(plain, HasSubstr(" = false;"));
    EXPECT_THAT(plain, HasSubstr(" = 200;"));
    // Each value is filled in exactly once.
    for (const char* placeholder : {"{{HINT}}", "{{ARROW_ACROSS}}", "{{FLICKER_MS}}"}) {
        const std::string_view js = VIEWER_JS;
        const auto first = js.find(placeholder);
        ASSERT_NE(first, std::string_view::npos) << placeholder;
        EXPECT_EQ(js.find(placeholder, first + 1), std::string_view::npos) << placeholder;
    }
}

}  // namespace
}  // namespace duvo2::report
