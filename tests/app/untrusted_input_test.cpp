// Hostile, damaged and unusual inputs through the whole program: each ends
// with a clear message and status 1 within the (lowered) time limits, keeps
// the rows already written, and never takes the program down.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "raw_pdf.h"
#include "test_support.h"

namespace duvo2 {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// Builds the expected end of stderr for an input that cannot be opened, with the file's base name
// in the brackets; tests match it with EndsWith, so earlier progress lines don't matter.
std::string not_a_pdf(const std::string& name) {
    return "「" + name +
           "」を開けませんでした。\n有効なPDFファイルではないか、ファイルが破損している可能性があります。\n別のファイルを選択してください。\n";
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    // The search resumes one character past each hit, so overlapping occurrences are counted; an
    // empty part matches at every position, giving text.size() + 1.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class UntrustedInput : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder with an empty home folder and a two-page well-formed
    // PDF to use as the other side of a comparison.
    void SetUp() override {
        fs::create_directories(dir.path() / "home");
        plain = testing::make_pdf(dir.path() / "plain.pdf", {"200x200:pattern=1", "200x200:pattern=2"});
    }
    // The program with a 2 s limit for opening and for rendering one page.
    testing::ProcessResult duvo2(std::vector<std::string> args) {
        args.insert(args.begin(), testing::duvo2_binary());
        // HOME points into the temporary folder so the run sees only the empty home made in SetUp.
        return testing::run_process(args, {"HOME=" + dir.file("home"), "PATH=/usr/bin:/bin",
                                           "DUVO2_TEST_PDF_TIME_LIMITS_MS=2000,2000"});
    }
    testing::TempDir dir;
    std::string plain;
};

TEST_F(UntrustedInput, PagesThatNeverFinishRenderingEndTheRunKeepingEveryEarlierRow) {
    // In every hostile case page 1 renders and page 2 never finishes, so the run must stop at page
    // 2 after the first row is done.
    for (const auto& c : testing::HOSTILE_RENDERS) {
        SCOPED_TRACE(c.name);
        const auto pdf = testing::write_hostile_pdf(dir.path() / c.name, c.kind);
        const auto out = dir.file(std::string(c.name) + ".html");
        // The same file on both sides with page detection off pairs pages by number, so page 1
        // compares with no change before page 2 hangs.
        const auto r = duvo2({pdf, pdf, "--no-page-detect", "--dpi", "72", "--out", out});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_THAT(r.out, HasSubstr("      [1/2] Before P.1 ↔ After P.1  変化なし\n"));
        EXPECT_THAT(r.out, Not(HasSubstr("[2/2]")));
        EXPECT_THAT(r.err, HasSubstr("  rendering Before P.2\n"));
        EXPECT_THAT(r.err, HasSubstr("Rendering page 2 took longer than 2 s; its worker process was stopped"));
        const std::string html = testing::read_file(out);
        // Exactly one row survives, and the file ends right after that row's closing tag: the
        // finished row is written out and no second row is begun.
        EXPECT_EQ(count(html, "class=\"page-row"), 1);
        EXPECT_EQ(count(html, "<details class=\"page-row row-ok\">\n<summary class=\"page-header\"><span class=\"page-num\">P.1</span>"), 1);
        EXPECT_THAT(html, EndsWith("</figure>\n</div>\n</details>\n"));

        // With page detection, the pairing pass meets the page first: no
        // report is begun.
        const auto paired = duvo2({pdf, plain, "--out", dir.file("paired.html")});
        EXPECT_EQ(paired.exit_code, 1);
        EXPECT_THAT(paired.err, HasSubstr("  pairing pages by content\n"));
        EXPECT_THAT(paired.err, HasSubstr("Rendering page 2 took longer than 2 s"));
        EXPECT_FALSE(fs::exists(dir.path() / "paired.html"));
    }
}

TEST_F(UntrustedInput, FilesThatCannotBeOpenedAreNotReadablePdfs) {
    const auto tree = testing::write_hostile_pdf(dir.path() / "tree.pdf",
                                                 testing::Hostile::self_referencing_page_tree);
    // Opening a FIFO for reading blocks until a writer appears, so the program has to give up on
    // it rather than wait.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string name;
        // Chooses whether the bad input is the before or the after argument, so both positions are
        // covered.
        bool first;
    } cases[] = {
        {tree, "tree.pdf", true},            // never finishes opening
        {dir.file("pipe"), "pipe", false},   // a pipe, as process substitution gives
        {"/dev/zero", "zero", true},         // a device without end
        {dir.path().string() + "/home", "home", false},  // a folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = c.first ? duvo2({c.path, plain, "--out", dir.file("r.html")})
                               : duvo2({plain, c.path, "--out", dir.file("r.html")});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_THAT(r.err, EndsWith(not_a_pdf(c.name)));
        // A failed open ends the run before any report file is created.
        EXPECT_FALSE(fs::exists(dir.path() / "r.html"));
    }
}

TEST_F(UntrustedInput, NamesThatAreNotUtf8AndAnnotationsAreReadAsViewersShowThem) {
    // A file name whose bytes are not valid UTF-8, copied from the plain PDF.
    const fs::path latin1 = dir.path() / std::string("caf\xe9.pdf");
    fs::copy_file(plain, latin1);
    const auto same = duvo2({latin1.string(), plain, "--dpi", "72", "--out", dir.file("same.html")});
    EXPECT_EQ(same.exit_code, 0) << same.err;
    // Both sides hold the same content, so every count is zero.
    EXPECT_THAT(same.out, HasSubstr("差分あり: 0p ／ 追加: 0p ／ 削除: 0p"));

    const auto original = testing::write_annotated_pdf(dir.path() / "original.pdf", false);
    // Passing true gives the annotated variant; a difference on page 1 shows that annotations are
    // drawn when pages are rendered.
    const auto reviewed = testing::write_annotated_pdf(dir.path() / "reviewed.pdf", true);
    const auto r = duvo2({original, reviewed, "--dpi", "72", "--out", dir.file("review.html")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("[1/1] Before P.1 ↔ After P.1  差分あり ("));
}

}  // namespace
}  // namespace duvo2
