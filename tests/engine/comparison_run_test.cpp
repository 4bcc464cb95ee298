/*
 * Tests engine::run end to end on PDFs generated in a temporary folder. The fixture builds
 * RunParams at 36 dpi with a fixed clock, a captured console and a status collector, and each test
 * checks the exact console lines, the status texts, the RunResult counts and the HTML written. The
 * cases cover fixed one-to-one pairing against page detection, position correction, change regions
 * in the report, and the identical-pair shortcut producing the same output as the full path. They
 * also cover cancellation, failures that leave files as they were, and page ranges.
 * _simple_alignment and _unique_path are tested directly.
 */
#include "engine/comparison_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "engine/errors.h"
#include "report/image_folder.h"
#include "report/json_summary.h"
#include "test_support.h"

namespace duvo2::engine {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Pages with equal seeds come out as unchanged in the tests that follow, and a different seed
// gives different content.
std::string page(int seed) { return "100x100:pattern=" + std::to_string(seed); }

class ComparisonRun : public ::testing::Test {
protected:
    // The fixed clock keeps the generated time in the report header the same on every run. Each
    // status text is appended to statuses.
    RunParams params(const std::string& a, const std::string& b) {
        RunParams p;
        p.path_a = a;
        p.path_b = b;
        p.path_out = dir.file("report.html");
        p.dpi = 36;
        p.console = &console;
        p.on_status = [this](const std::string& s) { statuses.push_back(s); };
        p.clock = testing::fixed_local_time;
        return p;
    }
    std::string pdf(const std::string& name, const std::vector<std::string>& pages) {
        return testing::make_pdf(dir.path() / name, pages);
    }
    // Searches again from at+1, so overlapping matches are counted too: "aaa" contains "aa" twice.
    int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    testing::TempDir dir;
    std::ostringstream console;
    std::vector<std::string> statuses;
};

// Detection is off, so pages pair by index and Before P.4 and P.5 become removed rows. The result
// reads as {diff, added, removed}, matching the final line. The 30×30 red square on a 100×100 page
// is 9.00%, and the ratio stays the same at 36 dpi.
TEST_F(ComparisonRun, FixedPairingOfFiveAgainstThreePagesPrintsEveryLine) {
    const auto a = pdf("a.pdf", {page(1), page(2), page(3), page(4), page(5)});
    const auto b = pdf("b.pdf", {page(1), page(2) + ";rect=10,10,30,30,ff0000", page(3)});
    RunParams p = params(a, b);
    p.detect_page_changes = false;
    const RunResult r = run(p);

    EXPECT_EQ(r, (RunResult{1, 0, 2}));
    const std::string out = p.path_out;
    EXPECT_EQ(console.str(),
              "[1/3] ページ対応付け中...\n"
              "      ページ対応付け中...\n"
              "      ページ追加/削除検知オフ：1対1固定比較\n"
              "      ⚠ ページ数が異なります（Before: 5 ／ After: 3）。余ったページは追加/削除として表示されます。\n"
              "      マッチ: 3p ／ 追加: 0p ／ 削除: 2p\n"
              "[2/3] 差分計算・HTML生成中: " + out + "\n"
              "      P.1 ↔ P.1 を処理中...  (1/5)\n"
              "      [1/5] Before P.1 ↔ After P.1  変化なし\n"
              "      P.2 ↔ P.2 を処理中...  (2/5)\n"
              "      [2/5] Before P.2 ↔ After P.2  差分あり (9.00%)\n"
              "      P.3 ↔ P.3 を処理中...  (3/5)\n"
              "      [3/5] Before P.3 ↔ After P.3  変化なし\n"
              "      Before P.4 を処理中...（削除ページ）  (4/5)\n"
              "      [4/5] Before P.4  削除ページ\n"
              "      Before P.5 を処理中...（削除ページ）  (5/5)\n"
              "      [5/5] Before P.5  削除ページ\n"
              "\n"
              "[3/3] 完了！ 差分あり: 1p ／ 追加: 0p ／ 削除: 2p → " + out + "\n");
    // Status texts are the console's step lines without indentation, the [n/3] headers or the
    // per-entry result lines.
    EXPECT_EQ(statuses,
              (std::vector<std::string>{
                  "ページ対応付け中...", "ページ追加/削除検知オフ：1対1固定比較",
                  "⚠ ページ数が異なります（Before: 5 ／ After: 3）。余ったページは追加/削除として表示されます。",
                  "P.1 ↔ P.1 を処理中...  (1/5)", "P.2 ↔ P.2 を処理中...  (2/5)",
                  "P.3 ↔ P.3 を処理中...  (3/5)", "Before P.4 を処理中...（削除ページ）  (4/5)",
                  "Before P.5 を処理中...（削除ページ）  (5/5)"}));

    const std::string html = testing::read_file(p.path_out);
    EXPECT_THAT(html, StartsWith("<!DOCTYPE html>"));
    EXPECT_THAT(html, EndsWith("</html>"));
    EXPECT_THAT(html, HasSubstr("生成日時: 2025-03-07 09:05 ／ 解像度: 36 DPI ／ 差分しきい値: 1"));
    EXPECT_EQ(count(html, "class=\"page-row row-diff\""), 1);
    EXPECT_EQ(count(html, "class=\"page-row row-ok\""), 2);
    EXPECT_EQ(count(html, "class=\"page-row row-removed\""), 2);
}

// With two Before pages against four, the unmatched After pages follow the matches as added rows
// in After order.
TEST_F(ComparisonRun, ShorterBeforeGetsAddedRowsInOrder) {
    const auto a = pdf("a.pdf", {page(1), page(2)});
    const auto b = pdf("b.pdf", {page(1), page(2), page(3), page(4)});
    RunParams p = params(a, b);
    p.detect_page_changes = false;
    EXPECT_EQ(run(p), (RunResult{0, 2, 0}));
    const std::string out = console.str();
    EXPECT_LT(out.find("[3/4] After P.3  追加ページ"), out.find("[4/4] After P.4  追加ページ"));
}

// With detection on, the inserted After P.2 (pattern 7) becomes an added page, so Before P.2 pairs
// with After P.3. That page holds the same content moved down 30 pt, which is 30 px at 72 dpi, and
// it is reported as (+0px, -30px).
TEST_F(ComparisonRun, PageCorrespondenceAndShiftNoteReachTheConsole) {
    const auto a = pdf("a.pdf", {"200x300:pattern=1", "200x300:pattern=2", "200x300:pattern=3"});
    const auto b = pdf("b.pdf", {"200x300:pattern=1", "200x300:pattern=7",
                                 "200x300:shift=0,30;pattern=2", "200x300:pattern=3"});
    RunParams p = params(a, b);
    p.dpi = 72;
    EXPECT_EQ(run(p).added_count, 1);
    const std::string out = console.str();
    EXPECT_THAT(out, HasSubstr("      マッチ: 3p ／ 追加: 1p ／ 削除: 0p\n"));
    EXPECT_THAT(out, HasSubstr("      [2/4] After P.2  追加ページ\n"));
    EXPECT_THAT(out, HasSubstr("[3/4] Before P.2 ↔ After P.3  "));
    EXPECT_THAT(out, HasSubstr("  位置補正: (+0px, -30px)\n"));
    EXPECT_THAT(out, Not(HasSubstr("1対1固定比較")));
}

// Page 1 moved by 100 px is reported as a skipped correction and stays a difference. Page 2 has
// the same drawing on a 240×340 sheet, which the console reports as unchanged.
TEST_F(ComparisonRun, ImplausibleShiftsAreSkippedAndLargerSheetsAreExtended) {
    const std::string drawing = "rect=20,20,80,60,000000;rect=100,150,60,100,2255aa;rect=30,200,50,20,aa3322";
    const auto a = pdf("a.pdf", {"200x300:pattern=1", "200x300:" + drawing});
    const auto b = pdf("b.pdf", {"200x300:shift=0,100;pattern=1", "240x340:" + drawing});
    RunParams p = params(a, b);
    p.dpi = 72;
    p.detect_page_changes = false;
    const RunResult r = run(p);
    const std::string out = console.str();
    EXPECT_THAT(out, HasSubstr("  位置補正: 補正スキップ(+0px, -100px)\n"));
    // The same content on a larger sheet: placed at the origin, extended with
    // white, and no difference.
    EXPECT_THAT(out, HasSubstr("      [2/2] Before P.2 ↔ After P.2  変化なし\n"));
    EXPECT_EQ(r.diff_count, 1);
}

// Page 1 gets two separate changes. Page 2 moves a 160 px line by one pixel: 160×2 px of a 200×200
// page gives 0.80%.
TEST_F(ComparisonRun, DifferingRowsCarryTheirChangeRegions) {
    const std::string frame = "200x200:rect=10,10,60,40,3366aa;rect=110,120,70,60,aa3333";
    const auto a = pdf("a.pdf", {frame, frame + ";rect=20,100,160,1,000000", frame});
    const auto b = pdf("b.pdf", {frame + ";rect=120,20,30,10,000000;rect=20,160,20,20,00aa00",
                                 frame + ";rect=20,101,160,1,000000", frame});
    RunParams p = params(a, b);
    p.dpi = 72;
    p.detect_page_changes = false;
    EXPECT_EQ(run(p).diff_count, 2);
    // The console lines stay as they were.
    EXPECT_THAT(console.str(), HasSubstr("      [2/3] Before P.2 ↔ After P.2  差分あり (0.80%)\n"));
    const std::string html = testing::read_file(p.path_out);
    // data-regions lists x,y,w,h,kind separated by spaces, with c for a change and m for a move.
    EXPECT_THAT(html, HasSubstr("<div class=\"page-row row-diff\" data-regions=\"120,20,30,10,c 20,160,20,20,c\">\n"
                                "<div class=\"page-header\"><span class=\"page-num\">P.1</span>"));
    EXPECT_THAT(html, HasSubstr("<span class=\"region-count\">変更 2 か所</span></div>"));
    // A line moved by a pixel: still a difference, but no change to visit.
    EXPECT_THAT(html, HasSubstr("<div class=\"page-row row-diff\" data-regions=\"20,100,160,2,m\">\n"));
    EXPECT_THAT(html, HasSubstr("<span class=\"region-count\">変更 0 か所（ずれ 1 か所）</span></div>"));
    // Page 3 is identical, and only differing rows carry data-regions.
    EXPECT_EQ(count(html, "data-regions="), 2);
}

// Pairs whose two renders are byte-identical take a shortcut; everything a
// run writes must come out as on the full path: the report, the console, the
// status texts, the summary and the folder layout's image files.
TEST_F(ComparisonRun, IdenticalPairsWriteWhatTheFullPathWrites) {
    // Four pairs render identically: P.1, Before P.3 against After P.4, the wide page and the
    // blank page. After P.2 is an insert and the pattern-5 page is shifted, so those take the full
    // path.
    const std::string wide = "150x90:pattern=4;text=10,40,12,same words";
    const std::string blank = "100x100";
    const auto a = pdf("a.pdf", {page(1), page(2), page(3), wide, page(5), blank});
    const auto b = pdf("b.pdf", {page(1), page(9), page(2) + ";rect=10,10,30,30,ff0000", page(3),
                                 wide, "100x100:shift=2,1;pattern=5", blank});
    struct Outcome {
        std::string report, console, summary;
        std::vector<std::string> statuses;
        std::map<std::string, std::string> files;
        int identical = 0;
    };
    // Runs once with the shortcut and once without. Console and statuses are cleared before each
    // run so the outcomes can be compared directly. The folder's image files are read only for the
    // folder layout.
    auto run_with = [&](ReportLayout layout, bool shortcut) {
        RunParams p = params(a, b);
        p.dpi = 54;
        p.layout = layout;
        p.shortcut_identical_pairs = shortcut;
        RunLog log;
        p.log = &log;
        console.str("");
        statuses.clear();
        const RunResult result = run(p);
        Outcome o{testing::read_file(p.path_out), console.str(),
                  report::summary_json({p, log, result}), statuses, {}, 0};
        const auto folder = report::ImageFolder::folder_for(p.path_out);
        if (layout == ReportLayout::folder) {
            for (const auto& f : std::filesystem::directory_iterator(folder)) {
                o.files[f.path().filename().string()] = testing::read_file(f.path());
            }
        }
        // Counts the log entries marked identical. The shortcut is the only thing that sets these.
        for (const auto& e : log.entries) o.identical += e.identical ? 1 : 0;
        return o;
    };
    for (const ReportLayout layout : {ReportLayout::single, ReportLayout::folder}) {
        SCOPED_TRACE(layout == ReportLayout::single ? "single" : "folder");
        const Outcome full = run_with(layout, false);
        const Outcome fast = run_with(layout, true);
        EXPECT_EQ(full.identical, 0);
        EXPECT_EQ(fast.identical, 4);  // P.1, Before P.3 → After P.4, the wide and the blank page
        EXPECT_EQ(fast.report, full.report);
        EXPECT_EQ(fast.console, full.console);
        EXPECT_EQ(fast.statuses, full.statuses);
        EXPECT_EQ(fast.summary, full.summary);
        EXPECT_EQ(fast.files, full.files);
        // The single layout writes no image folder, and the folder layout must write exactly this
        // many files on both paths.
        EXPECT_EQ(fast.files.size(), layout == ReportLayout::folder ? 6u * 8 + 2 : 0u);
        EXPECT_THAT(full.console, HasSubstr("[4/7] Before P.3 ↔ After P.4  変化なし\n"));
        EXPECT_THAT(full.console, HasSubstr("[7/7] Before P.6 ↔ After P.7  変化なし\n"));
    }
}

// The cancel flag is set before the run starts. run throws CancelledError after writing the report
// head, with no page rows and no closing </html>.
TEST_F(ComparisonRun, CancelledBeforeTheFirstEntryLeavesOnlyTheHead) {
    const auto a = pdf("a.pdf", {page(1), page(2)});
    std::atomic<bool> cancel{true};
    RunParams p = params(a, a);
    p.cancel_event = &cancel;
    EXPECT_THROW(run(p), CancelledError);
    const std::string html = testing::read_file(p.path_out);
    EXPECT_THAT(html, HasSubstr("id=\"s-removed\""));
    EXPECT_THAT(html, Not(HasSubstr("class=\"page-row")));
    EXPECT_THAT(html, Not(HasSubstr("</html>")));
}

// A missing input fails during pairing with ContextError. The existing report keeps its content
// and step [2/3] is never printed.
TEST_F(ComparisonRun, FailureInPairingLeavesAnExistingFileUntouched) {
    testing::write_file(dir.path() / "report.html", "keep me");
    RunParams p = params(dir.file("missing.pdf"), dir.file("missing.pdf"));
    EXPECT_THROW(run(p), ContextError);
    EXPECT_EQ(testing::read_file(p.path_out), "keep me");
    EXPECT_THAT(console.str(), Not(HasSubstr("[2/3]")));
}

// A report folder that does not exist fails with ReportFileError before anything is printed, and
// the folder is not created.
TEST_F(ComparisonRun, MissingReportFolderFailsBeforeAnyPageIsRead) {
    const auto a = pdf("a.pdf", {page(1)});
    RunParams p = params(a, a);
    p.path_out = dir.file("no-such-folder/report.html");
    EXPECT_THROW(run(p), ReportFileError);
    EXPECT_EQ(console.str(), "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no-such-folder"));
}

// A report path equal to an input is refused with InputError before any output, and the PDF keeps
// its bytes.
TEST_F(ComparisonRun, ReportNamingAnInputIsRefusedInEveryMode) {
    const auto a = pdf("a.pdf", {page(1)});
    const std::string before = testing::read_file(a);
    RunParams p = params(a, a);
    p.path_out = a;
    EXPECT_THROW(run(p), InputError);
    EXPECT_EQ(console.str(), "");
    EXPECT_EQ(testing::read_file(a), before);
}

// PageSet indices are zero-based. Index 1 does not exist in the one-page After document and is
// dropped without an error, so the console shows After:1.
TEST_F(ComparisonRun, RangesBeyondTheDocumentAreLimitedSilently) {
    const auto a = pdf("a.pdf", {page(1), page(2)});
    const auto b = pdf("b.pdf", {page(1)});
    RunParams p = params(a, b);
    p.detect_page_changes = false;
    p.pages_a = PageSet::of({0, 1});
    p.pages_b = PageSet::of({0, 1});  // After P.2 does not exist: limited away
    EXPECT_EQ(run(p).diff_count, 0);
    EXPECT_THAT(console.str(), HasSubstr("      ページ絞り込み中... Before:1-2 / After:1\n"
                                         "      絞り込み後: 1 ページ\n"));
}

// Ranges are one-based strings for _parse_page_range. nullopt leaves that side unrestricted.
struct NarrowCase {
    const char* name;
    int n_a;
    int n_b;
    std::optional<std::string> pages_a;
    std::optional<std::string> pages_b;
    std::vector<std::string> lines;  // expected entry lines, in order
    RunResult result;
};

// Any range turns detection off, and the selected pages pair up by rank. For example, Before 1-3
// against After 5 gives one pair, P.1 ↔ P.5, and the rest are left out.
TEST_F(ComparisonRun, PageRangesNarrowTheFixedPairing) {
    const NarrowCase cases[] = {
        {"ranks pair up", 3, 5, "1-3", "5", {"[1/1] Before P.1 ↔ After P.5  "}, {1, 0, 0}},
        {"two by two", 4, 8, "2,4", "6,8",
         {"[1/2] Before P.2 ↔ After P.6  ", "[2/2] Before P.4 ↔ After P.8  "}, {2, 0, 0}},
        {"only Before given keeps added pages", 3, 5, "1", std::nullopt,
         {"[1/3] Before P.1 ↔ After P.1  ", "[2/3] After P.4  追加ページ", "[3/3] After P.5  追加ページ"},
         {0, 2, 0}},
        {"only After given", 3, 5, std::nullopt, "5", {"[1/1] After P.5  追加ページ"}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> pages_a, pages_b;
        for (int i = 0; i < c.n_a; ++i) pages_a.push_back(page(i + 1));
        for (int i = 0; i < c.n_b; ++i) pages_b.push_back(page(i + 1));
        RunParams p = params(pdf("a.pdf", pages_a), pdf("b.pdf", pages_b));
        p.pages_a = _parse_page_range(c.pages_a);
        p.pages_b = _parse_page_range(c.pages_b);
        console.str("");
        EXPECT_EQ(run(p), c.result);
        const std::string out = console.str();
        // The search resumes from the last match, so the lines must appear in the listed order.
        std::size_t at = 0;
        for (const auto& line : c.lines) {
            at = out.find(line, at);
            EXPECT_NE(at, std::string::npos) << line;
        }
        // Two notices come before step [1/3], and no page-count warning appears even though the
        // documents differ in length.
        EXPECT_THAT(out, StartsWith("      ページ指定あり → ページ追加/削除検知を自動でオフにして1対1比較します\n"
                                    "      ページ指定あり：ページ追加/削除検知を自動でオフ（1対1固定比較）\n"
                                    "[1/3] ページ対応付け中...\n"));
        EXPECT_THAT(out, Not(HasSubstr("⚠")));
        EXPECT_THAT(out, HasSubstr("絞り込み後: " + std::to_string(c.lines.size()) + " ページ\n"));
        EXPECT_THAT(testing::read_file(p.path_out), HasSubstr("比較ページ: Before "));
    }
}

// The first status is the range notice. The console and the report print the range condensed as 1,
// 3, 7-10, and After reads as all pages.
TEST_F(ComparisonRun, RangeNoticeAndNoteName) {
    std::vector<std::string> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(page(i + 1));
    RunParams p = params(pdf("a.pdf", twelve), pdf("b.pdf", twelve));
    p.dpi = 9;
    p.pages_a = _parse_page_range(std::string("1,3,7-10"));
    run(p);
    EXPECT_EQ(statuses.front(), "ページ指定あり → ページ追加/削除検知を自動でオフにして1対1比較します");
    EXPECT_THAT(console.str(), HasSubstr("      ページ絞り込み中... Before:1, 3, 7-10 / After:全\n"));
    const std::string html = testing::read_file(p.path_out);
    EXPECT_THAT(html, HasSubstr("<p class=\"meta\">比較ページ: Before 1, 3, 7-10 ／ After 全ページ</p>"));
    EXPECT_THAT(html, HasSubstr("Before 総ページ"));
}

// A Before range entirely past page 10 fails with InputError naming the range and the page total,
// and no report file is created.
TEST_F(ComparisonRun, RangesOutsideTheDocumentFailBeforeAnyFileExists) {
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(page(i + 1));
    const auto a = pdf("a.pdf", ten);
    RunParams p = params(a, a);
    p.dpi = 9;
    p.pages_a = _parse_page_range(std::string("11-12"));
    p.pages_b = _parse_page_range(std::string("20"));
    // The exception is caught so that its message can be compared, and ADD_FAILURE marks a run
    // that did not throw.
    try {
        run(p);
        ADD_FAILURE() << "no failure";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "Before に指定されたページ（11-12）は\nこのPDFに存在しません（総ページ数: 10）。");
    }
    EXPECT_FALSE(std::filesystem::exists(p.path_out));

    // A range only partly inside the document is cut to 8-10 and the run goes on.
    p.pages_a = _parse_page_range(std::string("8-12"));
    p.pages_b.reset();
    run(p);
    EXPECT_THAT(console.str(), HasSubstr("ページ絞り込み中... Before:8-10 / After:全\n"));
}

// Indices are zero-based: matches come first, then Before's leftover pages as removed, or After's
// as added.
TEST(SimpleAlignment, MatchesThenRemovedThenAdded) {
    using E = AlignmentEntry;
    EXPECT_EQ(_simple_alignment(3, 3), (std::vector<E>{E::match(0, 0), E::match(1, 1), E::match(2, 2)}));
    EXPECT_EQ(_simple_alignment(3, 1), (std::vector<E>{E::match(0, 0), E::removed(1), E::removed(2)}));
    EXPECT_EQ(_simple_alignment(0, 2), (std::vector<E>{E::added(0), E::added(1)}));
}

// Returns the base name if it is free. Otherwise it appends _N, starting at 2 and skipping every
// name already taken, so _2 being taken yields _3. A directory of that name also counts as taken.
TEST(UniquePath, PicksTheFirstFreeNumberedName) {
    testing::TempDir dir;
    const std::string base = dir.file("diff_report_20250131_0905.html");
    EXPECT_EQ(_unique_path(base), base);
    testing::write_file(base, "");
    testing::write_file(dir.file("diff_report_20250131_0905_2.html"), "");
    EXPECT_EQ(_unique_path(base), dir.file("diff_report_20250131_0905_3.html"));
    std::filesystem::create_directory(dir.path() / "taken.html");
    EXPECT_EQ(_unique_path(dir.file("taken.html")), dir.file("taken_2.html"));
}

}  // namespace
}  // namespace duvo2::engine
