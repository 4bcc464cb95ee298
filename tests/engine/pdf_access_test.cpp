/*
 * Tests PDF access: the limits _safe_scale puts on rendered size, page counting and rendering of
 * generated PDFs, and the reasons PdfError carries for locked, damaged, missing or cut files. The
 * scale cases keep the requested scale unless a page would exceed 14000 pixels on a side or 150
 * million pixels in all, and the smaller allowed scale wins.
 */
#include "engine/pdf_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "engine/errors.h"
#include "test_support.h"

namespace duvo2::engine {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct ScaleCase {
    const char* name;
    std::optional<PageSize> page;
    double scale;
    double expected;
};

TEST(SafeScale, LimitsPixelsAndSidesKeepingTheRequestOtherwise) {
    const double s300 = 300.0 / 72.0;
    // The 5000 pt square at 300 dpi would be 20833 pixels on a side. The side limit allows 2.8 and
    // the pixel limit allows sqrt(150e6 / 25e6) = 2.449490, and the lower one wins. For A0 the
    // side limit gives 14000 / 3370.39 = 4.153822, leaving about 139 million pixels. Unreadable or
    // non-positive sizes, and non-positive scales, return the requested scale unchanged.
    const ScaleCase cases[] = {
        {"A4 at 300 dpi", PageSize{595.28, 841.89}, s300, s300},
        {"A0 at 300 dpi: side limit", PageSize{2383.94, 3370.39}, s300, 4.153822},
        {"5000 pt square: pixel limit wins", PageSize{5000, 5000}, s300, 2.449490},
        {"14000 pt long at 72 dpi", PageSize{100, 14000}, 1.0, 1.0},
        {"exactly 150 million pixels", PageSize{12000, 12500}, 1.0, 1.0},
        {"14001 pt long", PageSize{100, 14001}, 1.0, 14000.0 / 14001.0},
        {"size unreadable", std::nullopt, s300, s300},
        {"zero width", PageSize{0, 842}, s300, s300},
        {"negative height", PageSize{595, -1}, s300, s300},
        {"zero scale", PageSize{595, 842}, 0.0, 0.0},
        {"negative scale", PageSize{595, 842}, -1.0, -1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A tolerance of 5e-7 suits the six decimals the expected values are written with.
        EXPECT_NEAR(_safe_scale(c.page, c.scale), c.expected, 5e-7);
    }
}

TEST(SafeScale, RenderedA0SideStaysWithinTheLimit) {
    const double scale = _safe_scale(PageSize{2383.94, 3370.39}, 300.0 / 72.0);
    EXPECT_LE(3370.39 * scale, SAFE_MAX_DIM + 1e-6);
    // The short side scales by the same factor: 2383.94 * 4.153822 is about 9902.5.
    EXPECT_NEAR(2383.94 * scale, 9902.5, 0.1);
}

class PdfAccess : public ::testing::Test {
protected:
    testing::TempDir dir;
};

TEST_F(PdfAccess, CountsAndRendersPagesAtTheirOwnSizes) {
    const auto pdf = testing::make_pdf(dir.path() / "two.pdf",
                                       {"612x792:rect=0,0,306,792,000000", "200x100:rect=0,0,10,10,ff0000"});
    EXPECT_EQ(_pdf_page_count(pdf, std::nullopt), 2);

    // At 72 dpi one point is one pixel, so the Letter page renders at 612 by 792.
    const PageImage letter = _pdf_render_page(pdf, 72, 0, std::nullopt);
    EXPECT_EQ(letter.width(), 612);
    EXPECT_EQ(letter.height(), 792);
    // Left half black, right half white: the unpainted page is composited over white.
    EXPECT_EQ(letter.row(400)[100 * 3], 0);
    // Byte x * 3 of a row is the first channel of pixel x; the right half is white in both its
    // first and its last channel.
    EXPECT_EQ(letter.row(400)[500 * 3], 255);
    EXPECT_EQ(letter.row(400)[500 * 3 + 2], 255);

    const auto all = _pdf_render_all(pdf, 144, std::nullopt);
    ASSERT_EQ(all.size(), 2u);
    // At 144 dpi each point becomes two pixels, so 200 by 100 pt gives 400 by 200.
    EXPECT_EQ(all[1].width(), 400);
    EXPECT_EQ(all[1].height(), 200);
}

TEST_F(PdfAccess, A4At300DpiRoundsUpToWholePixels) {
    const auto pdf = testing::make_pdf(dir.path() / "a4.pdf", {"595.28x841.89"});
    const PageImage page = _pdf_render_page(pdf, 300, 0, std::nullopt);
    // 595.28 * 300 / 72 = 2480.33 and 841.89 * 300 / 72 = 3507.875, and both round up to the next
    // whole pixel.
    EXPECT_EQ(page.width(), 2481);
    EXPECT_EQ(page.height(), 3508);
}

TEST_F(PdfAccess, DocumentWithoutPagesHasNothingToRender) {
    const auto pdf = testing::make_pdf(dir.path() / "empty.pdf", {});
    EXPECT_EQ(_pdf_page_count(pdf, std::nullopt), 0);
    EXPECT_TRUE(_pdf_render_all(pdf, 72, std::nullopt).empty());
}

TEST_F(PdfAccess, FailuresCarryAReasonThatTellsPasswordsFromDamage) {
    const auto plain = testing::make_pdf(dir.path() / "plain.pdf", {"100x100"});
    const auto locked = testing::encrypt_pdf(plain, dir.path() / "locked.pdf", "secret");
    testing::write_file(dir.path() / "notes.pdf", "just some text\n");

    auto reason = [](const auto& call) {
        try {
            call();
        } catch (const PdfError& e) {
            return e.reason();
        }
        return std::string("no failure");
    };
    // A missing password and a wrong one give the same reason, while the right one opens the file
    // and counts its single page.
    EXPECT_EQ(reason([&] { _pdf_open_test(locked, std::nullopt); }), "Incorrect password");
    EXPECT_EQ(reason([&] { _pdf_open_test(locked, std::string("wrong!")); }), "Incorrect password");
    EXPECT_NO_THROW(_pdf_open_test(locked, std::string("secret")));
    EXPECT_EQ(_pdf_page_count(locked, std::string("secret")), 1);

    const std::string words[] = {"password", "encrypt", "decrypt", "wrong", "protected"};
    // A plain text file and a missing file must fail with a reason that, once lowercased, mentions
    // nothing about passwords or encryption, so damage is never reported as a locked file.
    for (const auto& path : {dir.file("notes.pdf"), dir.file("missing.pdf")}) {
        SCOPED_TRACE(path);
        std::string text = reason([&] { _pdf_open_test(path, std::nullopt); });
        EXPECT_NE(text, "no failure");
        for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const auto& w : words) EXPECT_THAT(text, Not(HasSubstr(w)));
    }
    // The one-page file has no index 1, and 0 dpi would give an image without pixels; both come
    // back as PdfError reasons.
    EXPECT_THAT(reason([&] { _pdf_render_page(plain, 72, 1, std::nullopt); }),
                HasSubstr("out of range"));
    EXPECT_THAT(reason([&] { _pdf_render_page(plain, 0, 0, std::nullopt); }),
                HasSubstr("without pixels"));
}

TEST_F(PdfAccess, TruncatedFileFailsWithoutCrashing) {
    const auto pdf = testing::make_pdf(dir.path() / "full.pdf", {"300x300:pattern=4", "300x300:pattern=5"});
    const std::string bytes = testing::read_file(pdf);
    // Keeps the first third of the bytes. The test passes if every counted page renders or if a
    // PdfError is thrown; any other exception fails it.
    testing::write_file(dir.path() / "cut.pdf", bytes.substr(0, bytes.size() / 3));
    try {
        const int pages = _pdf_page_count(dir.file("cut.pdf"), std::nullopt);
        for (int i = 0; i < pages; ++i) (void)_pdf_render_page(dir.file("cut.pdf"), 72, i, std::nullopt);
    } catch (const PdfError&) {
        SUCCEED();  // a clear failure is as good as a partial rendering
    }
}

}  // namespace
}  // namespace duvo2::engine
