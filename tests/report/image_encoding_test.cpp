/*
 * Checks the image encoding used by the report: base64_encode, the thumb_height rule,
 * img_to_base64 and img_to_jpeg, and the _thumb_b64 and _lb_b64 helpers that produce a figure's
 * thumbnail and full-size image. Most tests decode the output and read its JPEG headers with
 * testing::inspect_jpeg to check size, baseline or progressive coding, chroma sampling and Huffman
 * tables. One test compares img_to_jpeg byte for byte against libvips jpegsave_buffer given the
 * same settings.
 */
#include "report/image_encoding.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include "engine/image_ops.h"

#include "../engine/image_helpers.h"
#include "jpeg_inspect.h"

namespace duvo2::report {
namespace {

TEST(Base64, StandardAlphabetWithPaddingAndNoLineBreaks) {
    // One input byte ends in "==" and two bytes end in "=". The bytes 0xfb 0xff exercise the "+"
    // and "/" characters.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},     {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(base64_encode(reinterpret_cast<const unsigned char*>(in.data()), in.size()), out);
    }
    const std::string long_input(1000, 'x');
    const std::string encoded =
        base64_encode(reinterpret_cast<const unsigned char*>(long_input.data()), long_input.size());
    // 1000 bytes encode to one unbroken line.
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

TEST(ThumbHeight, TruncatesAfterRoundingTheRatio) {
    // The exact value 580 × 300 / 348 is 500, yet 499 is expected. The ratio is rounded before it
    // is multiplied, and the product is truncated.
    EXPECT_EQ(thumb_height(348, 580), 499);
    EXPECT_EQ(thumb_height(150, 200), 400);
    EXPECT_EQ(thumb_height(2480, 3508), 424);
    // Heights are held between 1 and 3000, which is ten times the 300-pixel thumbnail width. A 30
    // × 300 page reaches 3000 exactly.
    EXPECT_EQ(thumb_height(100000, 2), 1);  // very wide images keep one row
    EXPECT_EQ(thumb_height(1, 14000), 3000);  // a sliver of a page: ten times as high as wide
    EXPECT_EQ(thumb_height(30, 300), 3000);
}

TEST(ImgToBase64, ImagesBeyondTheJpegSideLimitAreScaledDownToFit) {
    // Both inputs exceed the JPEG side limit. The longest side comes out at 65500 and the short
    // side keeps at least 1 pixel.
    for (const auto& [w, h] : {std::pair{70000, 2}, std::pair{3, 131070}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto jpeg = testing::inspect_jpeg(
            testing::base64_decode(img_to_base64(testing::solid(w, h, 10, 20, 30), 75)));
        EXPECT_EQ(std::max(jpeg.width, jpeg.height), 65500);
        EXPECT_EQ(std::min(jpeg.width, jpeg.height), 1);
    }
}

TEST(ImgToBase64, BaselineJpegWithOptimisedTablesAndSubsampledChromaAtEveryQuality) {
    const auto page = testing::printed_page(64, 48);
    // The standard luminance DC table of the JPEG reference, which optimised tables replace.
    const std::vector<int> standard_dc = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (int quality : {40, 60, 75, 90, 100}) {
        SCOPED_TRACE(quality);
        const auto jpeg = testing::inspect_jpeg(testing::base64_decode(img_to_base64(page, quality)));
        EXPECT_TRUE(jpeg.baseline);
        EXPECT_FALSE(jpeg.progressive);
        EXPECT_EQ(jpeg.width, 64);
        EXPECT_EQ(jpeg.height, 48);
        // 0x22 on luminance and 0x11 on both chroma components means chroma is halved in both
        // directions.
        EXPECT_EQ(jpeg.sampling, (std::vector<int>{0x22, 0x11, 0x11}));
        ASSERT_FALSE(jpeg.huffman_counts.empty());
        // The first Huffman table differing from the standard one shows that optimised tables were
        // written.
        EXPECT_NE(jpeg.huffman_counts.front(), standard_dc);
    }
}

// The encoder writes exactly what the image library's JPEG writer writes
// with the same settings (the bytes of earlier reports).
TEST(ImgToJpeg, SameBytesAsTheImageLibrarysWriter) {
    // libvips is set up before any VImage is made.
    engine::ensure_image_library();
    PageImage speckled(301, 17);
    for (int y = 0; y < speckled.height(); ++y) {
        for (int x = 0; x < speckled.width() * 3; ++x) {
            // The modulo-251 pattern gives varied bytes, so the entropy coding is tested on more
            // than flat colour.
            speckled.row(y)[x] = static_cast<std::uint8_t>((x * 37 + y * 101 + x * y) % 251);
        }
    }
    std::vector<PageImage> images;
    images.push_back(testing::printed_page(64, 48));
    images.push_back(std::move(speckled));
    images.push_back(testing::solid(1, 1, 10, 20, 30));
    for (const PageImage& img : images) {
        for (int quality : {40, 60, 75, 90, 100}) {
            SCOPED_TRACE(std::to_string(img.width()) + "x" + std::to_string(img.height()) + " Q" +
                         std::to_string(quality));
            vips::VImage image = vips::VImage::new_from_memory(
                const_cast<std::uint8_t*>(img.data()), img.byte_size(), img.width(), img.height(), 3,
                VIPS_FORMAT_UCHAR);
            // These settings are quality, optimised Huffman tables, no progressive scan, forced
            // chroma subsampling and stripped metadata, matching what img_to_jpeg must reproduce.
            VipsBlob* blob = image.jpegsave_buffer(vips::VImage::option()
                                                       ->set("Q", quality)
                                                       ->set("optimize_coding", true)
                                                       ->set("interlace", false)
                                                       ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON)
                                                       ->set("strip", true));
            std::size_t size = 0;
            const auto* bytes = static_cast<const char*>(vips_blob_get(blob, &size));
            const std::string expected(bytes, size);
            // The blob is released once its bytes have been copied into expected.
            vips_area_unref(VIPS_AREA(blob));
            EXPECT_EQ(img_to_jpeg(img, quality), expected);
        }
    }
}

TEST(Thumbnails, AreThreeHundredWideAndFullSizeForTheLightbox) {
    struct Case {
        int w, h, thumb_h;
    };
    // A 150-wide page is scaled up to 300 wide. A 900 × 1 page keeps a 1-row thumbnail, while its
    // full-size copy keeps 900 × 1.
    for (const Case c : {Case{348, 580, 499}, Case{150, 200, 400}, Case{900, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const auto img = testing::solid(c.w, c.h, 200, 100, 50);
        const auto thumb = testing::inspect_jpeg(testing::base64_decode(_thumb_b64(img)));
        EXPECT_EQ(thumb.width, 300);
        EXPECT_EQ(thumb.height, c.thumb_h);
        const auto full = testing::inspect_jpeg(testing::base64_decode(_lb_b64(img)));
        EXPECT_EQ(full.width, c.w);
        EXPECT_EQ(full.height, c.h);
    }
}

}  // namespace
}  // namespace duvo2::report
