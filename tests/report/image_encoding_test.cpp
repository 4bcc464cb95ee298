#include "report/image_encoding.h"

#include <gtest/gtest.h>

#include "../engine/image_helpers.h"
#include "jpeg_inspect.h"

namespace duvo2::report {
namespace {

TEST(Base64, StandardAlphabetWithPaddingAndNoLineBreaks) {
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
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

TEST(ThumbHeight, TruncatesAfterRoundingTheRatio) {
    EXPECT_EQ(thumb_height(348, 580), 499);
    EXPECT_EQ(thumb_height(150, 200), 400);
    EXPECT_EQ(thumb_height(2480, 3508), 424);
    EXPECT_EQ(thumb_height(100000, 2), 1);  // very wide images keep one row
    EXPECT_EQ(thumb_height(1, 14000), 3000);  // a sliver of a page: ten times as high as wide
    EXPECT_EQ(thumb_height(30, 300), 3000);
}

TEST(ImgToBase64, ImagesBeyondTheJpegSideLimitAreScaledDownToFit) {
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
        EXPECT_EQ(jpeg.sampling, (std::vector<int>{0x22, 0x11, 0x11}));
        ASSERT_FALSE(jpeg.huffman_counts.empty());
        EXPECT_NE(jpeg.huffman_counts.front(), standard_dc);
    }
}

TEST(Thumbnails, AreThreeHundredWideAndFullSizeForTheLightbox) {
    struct Case {
        int w, h, thumb_h;
    };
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
