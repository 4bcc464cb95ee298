// The console program as a user runs it: a real process, real PDFs, a
// temporary home folder, and a stand-in for the browser opener on PATH.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include <unistd.h>

#include "app/interactive_mode.h"
#include "desktop/browser_opener.h"
#include "report/html_writer.h"
#include "report/image_encoding.h"
#include "report/jpeg_inspect.h"
#include "test_support.h"

namespace duvo2 {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// This is the exact standard error for an input that is not a PDF: three lines, each ending in a
// newline.
const std::string NOT_A_PDF =
    "「notes.txt」を開けませんでした。\n有効なPDFファイルではないか、ファイルが破損している可能性があります。\n別のファイルを選択してください。\n";

// Each test gets its own temporary directory holding a home folder, a bin folder with a recording
// xdg-open, and plain.pdf, a PDF of two different 100×100 pages.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home() / ".config" / "duvo2");
        fs::create_directories(dir.path() / "bin");
        // Records every URI handed to the browser instead of starting one.
        testing::write_file(dir.path() / "bin" / "xdg-open",
                            "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + dir.file("opened.txt") + "\"\n");
        // Without the execute bit, the script on PATH could not be run as the browser opener.
        fs::permissions(dir.path() / "bin" / "xdg-open", fs::perms::owner_all);
        plain = testing::make_pdf(dir.path() / "plain.pdf", {"100x100:pattern=1", "100x100:pattern=2"});
    }

    fs::path home() const { return dir.path() / "home"; }
    void settings(const std::string& json) {
        testing::write_file(home() / ".config" / "duvo2" / "settings.json", json);
    }
    // The child gets only HOME and PATH in its environment, with bin placed first so that the
    // recording xdg-open is found before any other. An unset PATH falls back to "/usr/bin:/bin",
    // and `input` is fed to standard input.
    testing::ProcessResult duvo2(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), testing::duvo2_binary());
        const char* path = std::getenv("PATH");
        return testing::run_process(
            args, {"HOME=" + home().string(), "PATH=" + dir.file("bin") + ":" + (path ? path : "/usr/bin:/bin")},
            input);
    }
    // opened.txt holds one line per URI the program asked to open, and it exists only once one was
    // asked for.
    std::string opened() const { return testing::read_file(dir.path() / "opened.txt"); }

    testing::TempDir dir;
    std::string plain;
};

TEST_F(CommandLine, HelpListsEveryOptionAndEndsWithStatusZero) {
    const auto r = duvo2({"--help"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const char* text :
         {"DUVO2 — PDF差分比較ツール", "修正前PDF（省略するとダイアログで選択）", "修正後PDF（省略するとダイアログで選択）",
          "--dpi", "解像度 (default: 300)", "--threshold", "差分しきい値 (default: 1)", "--amplify",
          "差分増幅倍率 (default: 6)", "--out", "出力HTMLファイル名", "--no-page-detect",
          "ページ追加/削除の検知をオフにして1対1固定比較する", "--pages-a", "--pages-b", "RANGE",
          "Beforeのページ指定 (例: 4-5 または 1,3,7-10)", "Afterのページ指定 (例: 4-5 または 1,3,7-10)"}) {
        EXPECT_THAT(r.out, HasSubstr(text));
    }
    const std::string out = r.out;
    // The HasSubstr loop has already shown that all three options are present, so these finds are
    // not npos, and the comparisons check the order in which help lists them.
    EXPECT_LT(out.find("--out"), out.find("--no-page-detect"));
    EXPECT_LT(out.find("--no-page-detect"), out.find("--pages-a"));
    EXPECT_EQ(duvo2({"-h"}).exit_code, 0);
}

TEST_F(CommandLine, MalformedCommandLinesPrintUsageAndEndWithStatusTwo) {
    // The cases are an unknown option, a missing value, a non-numeric value, a third file and a
    // non-integer amplification.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"a.pdf", "b.pdf", "--dpi"}, {"a.pdf", "b.pdf", "--dpi", "many"},
        {"a.pdf", "b.pdf", "c.pdf"}, {"--amplify", "1.5", "a.pdf", "b.pdf"}};
    for (const auto& args : cases) {
        // The last argument differs in every case, so it names the failing one.
        SCOPED_TRACE(args.back());
        const auto r = duvo2(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_THAT(r.err, HasSubstr("Usage"));
        EXPECT_THAT(r.out, IsEmpty());
        // No Desktop folder means no default report location was touched.
        EXPECT_FALSE(fs::exists(home() / "Desktop"));
    }
}

TEST_F(CommandLine, FileThatIsNotAPdfIsReportedInThreePlainLines) {
    testing::write_file(dir.path() / "notes.txt", "hello\n");
    const auto r = duvo2({dir.file("notes.txt"), plain, "--out", dir.file("r.html")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, NOT_A_PDF);
    // Output stops at step [0/3], so nothing past the password check ran.
    EXPECT_EQ(r.out, "[0/3] PDFのパスワード確認中...\n");
    EXPECT_FALSE(fs::exists(dir.path() / "r.html"));

    const auto missing = duvo2({plain, dir.file("gone.pdf"), "--out", dir.file("r.html")});
    EXPECT_EQ(missing.exit_code, 1);
    // The message names the file by its base name, "gone.pdf", not by its full path.
    EXPECT_THAT(missing.err, StartsWith("「gone.pdf」を開けませんでした。\n"));
}

TEST_F(CommandLine, WritesTheReportAndHandsItsAbsoluteUriToTheBrowser) {
    // A relative --out then resolves inside the temporary directory, and the URI handed over must
    // still be absolute.
    fs::current_path(dir.path());
    const auto r = duvo2({plain, plain, "--out", "r.html", "--dpi", "36"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, IsEmpty());
    EXPECT_THAT(r.out, StartsWith("[0/3] PDFのパスワード確認中...\n[1/3] ページ対応付け中...\n"));
    EXPECT_THAT(r.out, EndsWith("[3/3] 完了！ 差分あり: 0p ／ 追加: 0p ／ 削除: 0p → r.html\n"));
    EXPECT_THAT(testing::read_file(dir.path() / "r.html"), EndsWith("</html>"));
    // Exactly one line was recorded, and it holds the file URI of the absolute report path.
    EXPECT_EQ(opened(), desktop::file_uri(dir.file("r.html")) + "\n");
    EXPECT_THAT(opened(), StartsWith("file:///"));

    // Scripts can keep the browser shut whatever the settings say.
    ASSERT_EQ(duvo2({plain, plain, "--out", "r2.html", "--dpi", "36", "--no-browser"}).exit_code, 0);
    // The second run added no line, so --no-browser kept the opener from being run.
    EXPECT_EQ(opened(), desktop::file_uri(dir.file("r.html")) + "\n");
}

TEST_F(CommandLine, DefaultReportGoesToTheDesktopUnderAFreshName) {
    fs::create_directories(home() / "Desktop");
    ASSERT_EQ(duvo2({plain, plain, "--dpi", "18"}).exit_code, 0);
    ASSERT_EQ(duvo2({plain, plain, "--dpi", "18"}).exit_code, 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home() / "Desktop")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    // The second name may carry "_2" when both runs fall in the same minute. The count of two
    // shows that no report replaced the other. After sorting, "…_1234.html" comes before
    // "…_1234_2.html" because '.' (0x2E) sorts below '_' (0x5F).
    const std::regex first(R"(diff_report_\d{8}_\d{4}\.html)");
    const std::regex second(R"(diff_report_\d{8}_\d{4}(_2)?\.html)");
    EXPECT_TRUE(std::regex_match(names[0], first)) << names[0];
    EXPECT_TRUE(std::regex_match(names[1], second)) << names[1];
}

TEST_F(CommandLine, SettingsChooseFolderPairingKeysAndBrowser) {
    fs::create_directories(dir.path() / "レポート");
    settings(R"({"report_save_dir": ")" + dir.file("レポート") +
             R"(", "detect_page_changes": false, "arrow_key_navigation": true,
                 "auto_open_browser": false, "flicker_speed": "slow", "report_quality": "lightest"})");
    const auto r = duvo2({plain, plain, "--dpi", "18"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("      ページ追加/削除検知オフ：1対1固定比較\n"));
    EXPECT_THAT(r.out, HasSubstr(" → " + dir.file("レポート") + "/diff_report_"));
    EXPECT_FALSE(fs::exists(dir.path() / "opened.txt"));
    // With exactly one entry in the folder, the iterator below reads the report itself.
    ASSERT_EQ(std::distance(fs::directory_iterator(dir.path() / "レポート"), fs::directory_iterator()), 1);
    const std::string html =
        testing::read_file(fs::directory_iterator(dir.path() / "レポート")->path());
    EXPECT_THAT(html, HasSubstr("キーで画像切替（ページをまたぐ）"));  // arrow keys across pages
    EXPECT_THAT(html, HasSubstr(" = 200;"));                               // flicker stays fast
    EXPECT_THAT(html, Not(HasSubstr(" = 600;")));
}

TEST_F(CommandLine, NoPageDetectOptionTurnsDetectionOff) {
    const auto on = duvo2({plain, plain, "--dpi", "18", "--out", dir.file("r.html")});
    // With detection on, the run first loads pages at low resolution. With it off, that pass is
    // skipped and the fixed 1:1 line appears instead.
    EXPECT_THAT(on.out, HasSubstr("低解像度で読み込み中: plain.pdf"));
    const auto off = duvo2({plain, plain, "--dpi", "18", "--out", dir.file("r.html"), "--no-page-detect"});
    EXPECT_THAT(off.out, HasSubstr("1対1固定比較"));
    EXPECT_THAT(off.out, Not(HasSubstr("低解像度")));
}

TEST_F(CommandLine, ProtectedFilesAskOnTheConsoleUpToThreeTimes) {
    const auto locked = testing::encrypt_pdf(plain, dir.path() / "enc.pdf", "secret");
    struct Case {
        const char* name;
        std::string input;
        int exit_code;
        // Each line is searched for from where the previous one was found, so the lines must
        // appear in this order.
        std::vector<std::string> lines;  // expected in order on standard output
        std::string err_end;
    };
    const Case cases[] = {
        {"right first time", "secret\n", 0,
         {"      「enc.pdf」はパスワード保護されています。\n", "      パスワード認証OK: enc.pdf\n", "[3/3]"}, ""},
        {"right at the second try", "nope\nsecret\n", 0,
         {"      パスワードが違います（試行 1回目）\n", "      パスワード認証OK: enc.pdf\n"}, ""},
        {"three wrong", "a\nb\nc\nsecret\n", 1,
         {"（試行 1回目）\n", "（試行 2回目）\n", "（試行 3回目）\n"},
         "InputError: パスワード認証に3回失敗しました: enc.pdf\n"},
        {"empty input", "\n", 1, {"はパスワード保護されています。\n"},
         "InputError: パスワードが入力されませんでした: enc.pdf\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = duvo2({locked, plain, "--dpi", "18", "--out", dir.file("r.html")}, c.input);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        std::size_t at = 0;
        for (const auto& line : c.lines) {
            at = r.out.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << r.out;
        }
        // The prompt goes to standard error in every case, naming the file.
        EXPECT_THAT(r.err, HasSubstr("パスワード (enc.pdf): "));
        if (!c.err_end.empty()) {
            EXPECT_THAT(r.err, EndsWith(c.err_end));
        }
    }
    // An empty answer at the first prompt gives no wrong-password line, even without --dpi.
    const auto empty = duvo2({locked, plain, "--out", dir.file("r.html")}, "\n");
    EXPECT_THAT(empty.out, Not(HasSubstr("違います")));
}

TEST_F(CommandLine, PasswordsComeBeforeRangeErrorsAndBothFilesAreAskedInOrder) {
    const auto a = testing::encrypt_pdf(plain, dir.path() / "a.pdf", "one");
    const auto b = testing::encrypt_pdf(plain, dir.path() / "b.pdf", "two");
    // Both inputs are locked with different passwords, and the invalid --pages-b value is only
    // reported after both passwords were accepted, a.pdf before b.pdf.
    const auto r = duvo2({a, b, "--pages-b", "x", "--out", dir.file("r.html")}, "one\ntwo\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_LT(r.out.find("パスワード認証OK: a.pdf"), r.out.find("パスワード認証OK: b.pdf"));
    EXPECT_THAT(r.err, HasSubstr("InputError"));
    EXPECT_FALSE(fs::exists(dir.path() / "r.html"));
}

TEST_F(CommandLine, RangeBeyondTheDocumentEndsWithStatusOneAndNoReport) {
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back("100x100:pattern=" + std::to_string(i));
    const auto doc = testing::make_pdf(dir.path() / "ten.pdf", ten);
    const auto r = duvo2({doc, doc, "--pages-a", "11-12", "--out", dir.file("r.html")});
    EXPECT_EQ(r.exit_code, 1);
    // The range is quoted as given and the total page count, 10, is added.
    EXPECT_THAT(r.err, EndsWith("Before に指定されたページ（11-12）は\nこのPDFに存在しません（総ページ数: 10）。\n"));
    EXPECT_FALSE(fs::exists(dir.path() / "r.html"));
}

TEST_F(CommandLine, UnwritableReportFolderIsRefusedBeforeAnyWork) {
    fs::create_directories(dir.path() / "locked");
    fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const bool root = ::geteuid() == 0;  // root writes anywhere
    // The three targets are a folder that does not exist, a read-only folder, and a folder's own
    // path.
    for (const std::string& out : {dir.file("nowhere/r.html"), dir.file("locked/r.html"), dir.file("locked")}) {
        if (root && out.find("locked") != std::string::npos) continue;
        SCOPED_TRACE(out);
        const auto r = duvo2({plain, plain, "--dpi", "18", "--out", out});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, StartsWith("レポートを保存できません: " + out +
                                      "（フォルダーが存在しないか、書き込みできません）\n"));
        EXPECT_THAT(r.err, HasSubstr("ReportFileError"));
    }
    // The refusal does not create the missing folder.
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

TEST_F(CommandLine, ReportNamingAnInputPdfIsRefusedAndThePdfKept) {
    const std::string original = testing::read_file(plain);
    fs::create_symlink(plain, dir.path() / "link.pdf");
    fs::create_hard_link(plain, dir.path() / "hard.pdf");
    for (const std::string& out : {plain, dir.file("link.pdf"), dir.file("hard.pdf")}) {
        SCOPED_TRACE(out);
        // The inputs are the hard link and the symbolic link, so every target, including plain
        // itself, is the same file as both inputs.
        const auto r = duvo2({dir.file("hard.pdf"), dir.file("link.pdf"), "--dpi", "18", "--out", out});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, StartsWith("レポートの保存先「" + out + "」は、比較するPDF「"));
        EXPECT_THAT(r.err, HasSubstr("」と同じファイルです。\nPDFが上書きされないよう、別の保存先を指定してください。\n"));
        // The PDF keeps its bytes after each refusal.
        EXPECT_EQ(testing::read_file(plain), original);
    }
}

TEST_F(CommandLine, OptionValuesAreReadAsPeopleWriteThem) {
    struct Case {
        std::vector<std::string> options;
        int exit_code;
        const char* in_report;  // the resolution the head reports, when it runs
    };
    const Case cases[] = {
        {{"--dpi", "072"}, 0, "解像度: 72 DPI"},          // leading zeros are decimal, not octal
        {{"--dpi", " ７２ "}, 0, "解像度: 72 DPI"},       // full-width digits, blanks around
        {{"--dpi", "+36", "--amplify", "-3"}, 0, "解像度: 36 DPI"},  // signs; negative numbers are values
        {{"--dpi", "0x48"}, 2, nullptr},
        {{"--dpi", "7 2"}, 2, nullptr},
        {{"--dpi", "1_0"}, 2, nullptr},
        {{"--amplify", ""}, 2, nullptr},
        {{"--threshold", "1e3"}, 2, nullptr},
        {{"--dpi", "99999999999"}, 2, nullptr},
        {{"--dpi", "0"}, 2, nullptr},
        {{"--dpi", "-5"}, 2, nullptr},
        {{"--out", "--no-page-detect"}, 2, nullptr},  // a missing value, not a file name
        {{"--out", "-h"}, 2, nullptr},
        {{"--pages-a", "--out", "x.html"}, 2, nullptr},
        {{"--dpi", "--amplify", "3"}, 2, nullptr},
    };
    fs::current_path(dir.path());
    for (const auto& c : cases) {
        std::vector<std::string> args = {plain, plain, "--no-page-detect"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Only runs expected to succeed write r.html, and each overwrites the previous one before
        // being read below.
        if (c.exit_code == 0) args.insert(args.end(), {"--out", "r.html"});
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const auto r = duvo2(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (c.in_report) {
            EXPECT_THAT(testing::read_file(dir.path() / "r.html"), HasSubstr(c.in_report));
        } else {
            EXPECT_THAT(r.err, HasSubstr("Usage"));
            EXPECT_EQ(r.out, "");
        }
    }
    // None of the values taken for options became a report file.
    for (const char* name : {"--no-page-detect", "-h", "x.html"}) EXPECT_FALSE(fs::exists(dir.path() / name));
}

TEST_F(CommandLine, PercentagesKeepTheirDecimalPointUnderACommaLocale) {
    // A comma-decimal locale made by the test itself, so that no system locale is needed.
    const fs::path locales = dir.path() / "locales";
    fs::create_directories(locales);
    // A German comma-decimal locale is built into the temporary folder and found through LOCPATH.
    const auto made = testing::run_process(
        {"localedef", "-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const auto changed = testing::make_pdf(dir.path() / "changed.pdf",
                                           {"100x100:pattern=1;rect=10,10,30,30,c0392b", "100x100:pattern=2"});
    const char* path = std::getenv("PATH");
    const auto r = testing::run_process(
        {testing::duvo2_binary(), plain, changed, "--dpi", "36", "--out", dir.file("r.html")},
        {"HOME=" + home().string(), "PATH=" + dir.file("bin") + ":" + (path ? path : "/usr/bin:/bin"),
         "LOCPATH=" + locales.string(), "LC_ALL=de_DE.UTF-8"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The pattern accepts either separator, so a comma is caught by the check below rather than by
    // a failed match.
    const std::regex pct(R"(差分あり \((\d+[.,]\d\d)%\))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, pct)) << r.out;
    EXPECT_THAT(m[1].str(), Not(HasSubstr(",")));
    // The report must show the same percentage text as the console.
    EXPECT_THAT(testing::read_file(dir.path() / "r.html"), HasSubstr("差分あり (" + m[1].str() + "%)"));
}

TEST_F(CommandLine, WithoutADisplayTheDesktopApplicationExplainsItselfAndEndsWithStatusOne) {
    // These three argument lists all start the desktop application: one file, one file with an
    // empty second, and none. SCOPED_TRACE names them by size: 1, 2 and 0.
    for (const std::vector<std::string>& args : {std::vector<std::string>{plain}, {plain, ""}, {}}) {
        SCOPED_TRACE(args.size());
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), testing::duvo2_binary());
        const auto r = testing::run_process(
            argv, {"HOME=" + home().string(), "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_THAT(r.err, StartsWith(std::string(app::NO_DISPLAY_MESSAGE) + "\n"));
    }
}

TEST_F(CommandLine, APathWithoutAFileNameIsNamedAsGiven) {
    const auto r = duvo2({dir.file("folder/"), plain, "--out", dir.file("r.html")});
    EXPECT_EQ(r.exit_code, 1);
    // A path ending in "/" has an empty file name, so the message quotes the path as given.
    EXPECT_THAT(r.err, StartsWith("「" + dir.file("folder/") + "」を開けませんでした。\n"));
}

TEST_F(CommandLine, ExitCodeOptionTellsScriptsWhetherAnythingChanged) {
    const auto changed = testing::make_pdf(dir.path() / "changed.pdf",
                                           {"100x100:pattern=1;rect=10,10,30,30,c0392b", "100x100:pattern=2"});
    const auto longer = testing::make_pdf(dir.path() / "longer.pdf",
                                          {"100x100:pattern=1", "100x100:pattern=2", "100x100:pattern=3"});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
    };
    const Case cases[] = {
        {"same, asked", {plain, plain, "--exit-code"}, 0},
        {"changed, asked", {plain, changed, "--exit-code"}, 3},
        {"page added, asked", {plain, longer, "--exit-code"}, 3},
        {"page removed, asked", {longer, plain, "--exit-code"}, 3},
        {"changed, not asked", {plain, changed}, 0},
        {"failure, asked", {plain, dir.file("gone.pdf"), "--exit-code"}, 1},
        {"malformed, asked", {plain, changed, "--exit-code", "--dpi", "x"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out", dir.file("r.html")});
        // Exit 3 means something changed, whether a differing page, an added page or a removed
        // one. Without --exit-code a changed pair still exits 0.
        if (c.exit_code != 2) args.insert(args.end(), {"--dpi", "36"});
        EXPECT_EQ(duvo2(args).exit_code, c.exit_code);
    }
    const auto version = duvo2({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // --version prints exactly one line, "duvo2" and three dot-separated numbers.
    EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(duvo2 \d+\.\d+\.\d+\n)"))) << version.out;
    EXPECT_THAT(duvo2({"--help"}).out, HasSubstr("--exit-code"));
}

TEST_F(CommandLine, FolderLayoutIsTheSameDocumentWithItsImagesBesideIt) {
    const auto changed = testing::make_pdf(dir.path() / "changed.pdf",
                                           {"100x100:pattern=1;rect=10,10,30,30,c0392b", "100x100:pattern=3",
                                            "100x100:pattern=2"});
    fs::create_directories(dir.path() / "out");
    // The space and '#' in the report name make the folder address need escaping:
    // "a%20report%231_files/".
    const std::string single = dir.file("out/single.html"), folder = dir.file("out/a report#1.html");
    ASSERT_EQ(duvo2({plain, changed, "--dpi", "36", "--out", single}).exit_code, 0);
    const auto r = duvo2({plain, changed, "--dpi", "36", "--out", folder, "--report-layout", "folder"});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    // Put each file's bytes back in place of its address: the single file comes out.
    std::string html = testing::read_file(folder);
    // Each tag's thumbnail and lightbox addresses are captured. The rebuilt tag drops
    // loading="lazy", so equality also shows that the single-file report writes no loading
    // attribute.
    const std::regex img(
        R"re(<img src="a%20report%231_files/([^"]+)" loading="lazy" data-lb-src="a%20report%231_files/([^"]+)")re");
    std::string rebuilt;
    auto last = html.cbegin();
    int images = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), img); it != std::sregex_iterator(); ++it, ++images) {
        const auto& m = *it;
        auto uri = [&](const std::string& name) {
            const std::string jpeg = testing::read_file(dir.path() / "out" / "a report#1_files" / name);
            return "data:image/jpeg;base64," +
                   report::base64_encode(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
        };
        rebuilt.append(last, m[0].first);
        rebuilt += "<img src=\"" + uri(m[1]) + "\" data-lb-src=\"" + uri(m[2]) + "\"";
        last = m[0].second;
    }
    rebuilt.append(last, html.cend());
    EXPECT_EQ(images, 9);  // two matched rows of four images and an added page
    const std::regex time("生成日時: [0-9-]+ [0-9:]+");
    // The generation time is removed from both reports because the two runs may differ in it.
    EXPECT_TRUE(std::regex_replace(rebuilt, time, "") == std::regex_replace(testing::read_file(single), time, ""));
    // Each tag refers to two distinct files, a thumbnail and a lightbox image, so 9 tags give 18
    // files.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "out" / "a report#1_files"), fs::directory_iterator()),
              2 * images);
}

TEST_F(CommandLine, FolderLayoutReplacesOnlyAFolderOfItsOwnImages) {
    const std::string report = dir.file("r.html");
    const fs::path files = dir.path() / "r_files";
    fs::create_directories(files);
    testing::write_file(files / "a9-b9_before.jpg", "stale");
    ASSERT_EQ(duvo2({plain, plain, "--dpi", "18", "--out", report, "--report-layout", "folder"}).exit_code, 0);
    // The stale file has a name the writer uses, so it is removed when the folder is replaced.
    EXPECT_FALSE(fs::exists(files / "a9-b9_before.jpg"));
    EXPECT_TRUE(fs::exists(files / "a1-b1_before.jpg"));

    testing::write_file(files / "notes.txt", "mine");
    testing::write_file(report, "old report");
    const auto r = duvo2({plain, plain, "--dpi", "18", "--out", report, "--report-layout", "folder"});
    // A foreign file makes the run refuse before any work: nothing is printed, and notes.txt, the
    // earlier images and the old report all stay.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("画像フォルダー「" + files.string() + "」にDUVO2が書いたもの以外のファイルがあるため、置き換えられません。\n"));
    EXPECT_EQ(testing::read_file(files / "notes.txt"), "mine");
    EXPECT_TRUE(fs::exists(files / "a1-b1_before.jpg"));
    EXPECT_EQ(testing::read_file(report), "old report");
    // An unknown layout name is a usage error.
    EXPECT_EQ(duvo2({plain, plain, "--out", report, "--report-layout", "pages"}).exit_code, 2);
}

TEST_F(CommandLine, JsonSummaryAgreesWithTheConsoleAndTheReport) {
    const auto changed = testing::make_pdf(
        dir.path() / "changed.pdf",
        {"100x100:pattern=1;rect=10,10,30,30,c0392b", "100x100:pattern=9", "100x100:shift=0,5;pattern=2"});
    const std::string json_path = dir.file("summary.json");
    const auto r = duvo2({plain, changed, "--dpi", "72", "--out", dir.file("r.html"), "--json", json_path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto j = nlohmann::json::parse(testing::read_file(json_path));
    EXPECT_EQ(j["format"], "duvo2-summary");
    EXPECT_EQ(j["version"], 1);
    EXPECT_EQ(j["before"], (nlohmann::json{{"path", plain}, {"pages", 2}}));
    EXPECT_EQ(j["after"], (nlohmann::json{{"path", changed}, {"pages", 3}}));
    EXPECT_EQ(j["dpi"], 72);
    EXPECT_EQ(j["report"], dir.file("r.html"));
    EXPECT_EQ(j["report_layout"], "single");
    // The third page of changed.pdf is plain's second page moved down, and the entries line up
    // with the console's "[k/3]" counters.
    EXPECT_EQ(j["counts"], (nlohmann::json{{"differing", 2}, {"added", 1}, {"removed", 0}}));  // the moved page loses its edge

    // Each entry says what its console line says.
    const std::string html = testing::read_file(dir.path() / "r.html");
    ASSERT_EQ(j["entries"].size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& e = j["entries"][k];
        const std::string counter = "[" + std::to_string(k + 1) + "/3] ";
        SCOPED_TRACE(e.dump());
        if (e["kind"] == "added") {
            EXPECT_THAT(r.out, HasSubstr(counter + "After P." + e["after_page"].dump() + "  追加ページ\n"));
            EXPECT_TRUE(e["before_page"].is_null());
            continue;
        }
        ASSERT_EQ(e["kind"], "match");
        const std::string pages = "Before P." + e["before_page"].dump() + " ↔ After P." + e["after_page"].dump();
        const bool differs = e["differs"];
        EXPECT_THAT(r.out, HasSubstr(counter + pages + "  " +
                                     (differs ? "差分あり (" + report::format_pct(e["percent"]) + "%)" : "変化なし")));
        if (e["shift"].is_null()) {
            EXPECT_THAT(r.out, Not(HasSubstr(counter + pages + "  変化なし  位置補正")));
        } else {
            // A non-negative offset is printed with "+", for example "(+0px, +5px)".
            EXPECT_THAT(r.out, HasSubstr("位置補正: (" + std::string(e["shift"]["x"] >= 0 ? "+" : "") +
                                         e["shift"]["x"].dump() + "px, " + (e["shift"]["y"] >= 0 ? "+" : "") +
                                         e["shift"]["y"].dump() + "px)"));
        }
        EXPECT_EQ(e["shift_skipped"], false);
        if (differs) {
            EXPECT_THAT(html, HasSubstr("変化ピクセル数: " + report::group_thousands(e["changed_pixels"])));
            std::string regions;
            for (const auto& g : e["regions"]) {
                // The data-regions value is rebuilt from the JSON regions, for example
                // "10,10,30,30,c", joined by single spaces.
                regions += (regions.empty() ? "" : " ") + g["x"].dump() + "," + g["y"].dump() + "," + g["w"].dump() +
                           "," + g["h"].dump() + "," + (g["kind"] == "changed" ? "c" : "m");
            }
            EXPECT_THAT(html, HasSubstr("data-regions=\"" + regions + "\""));
        } else {
            EXPECT_TRUE(e["regions"].empty());
        }
    }
    EXPECT_FALSE(j["entries"][2]["shift"].is_null());  // the moved page

    // Refused before any work: the summary would overwrite the report or an input.
    for (const std::string& target : {dir.file("r.html"), plain}) {
        // These runs pass no --dpi, and the empty output shows they stopped before any page was
        // processed.
        const auto refused = duvo2({plain, changed, "--out", dir.file("r.html"), "--json", target});
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.out, "");
    }
}

TEST_F(CommandLine, ASliverOfAPageGivesAReportWithABoundedThumbnail) {
    // 1 pt wide and 14,400 pt high: its thumbnail would be 300 × 4,200,000.
    const auto sliver = testing::make_pdf(dir.path() / "sliver.pdf", {"1x14400:rect=0,100,1,300,c0392b"});
    const auto r = duvo2({sliver, sliver, "--out", dir.file("r.html")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string html = testing::read_file(dir.path() / "r.html");
    EXPECT_THAT(html, EndsWith("</html>"));
    const auto images = testing::embedded_images(html);
    ASSERT_EQ(images.size(), 8u);
    const auto thumb = testing::inspect_jpeg(testing::base64_decode(images[0]));
    EXPECT_EQ(thumb.width, 300);
    // The height is capped at THUMB_MAX_RATIO × 300 = 3000 rows instead of millions, and the width
    // stays at THUMB_WIDTH.
    EXPECT_EQ(thumb.height, 3000);
}

TEST_F(CommandLine, ADeeplyNestedSettingsFileOnlyRestoresTheDefaults) {
    // The file holds 100,000 nested brackets. It is read as unusable, the run still succeeds, and
    // the report goes to the default Desktop.
    settings(std::string(100000, '[') + std::string(100000, ']'));
    fs::create_directories(home() / "Desktop");
    const auto r = duvo2({plain, plain, "--dpi", "18"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(" → " + (home() / "Desktop").string() + "/diff_report_"));
}

TEST_F(CommandLine, ExistingOutFileIsReplaced) {
    testing::write_file(dir.path() / "r.html", "old");
    ASSERT_EQ(duvo2({plain, plain, "--dpi", "18", "--out", dir.file("r.html")}).exit_code, 0);
    EXPECT_THAT(testing::read_file(dir.path() / "r.html"), StartsWith("<!DOCTYPE html>"));
    // An explicit --out is overwritten in place, not renamed to a fresh name as a default report
    // is.
    EXPECT_FALSE(fs::exists(dir.path() / "r_2.html"));
}

TEST_F(CommandLine, ReportAndConsoleDoNotDependOnTheNumberOfCores) {
    std::vector<std::string> before, after;
    for (int i = 1; i <= 20; ++i) {
        const std::string page = "300x420:pattern=" + std::to_string(i) + ";image=40,300,120,80," + std::to_string(i);
        before.push_back(page);
        if (i == 6) after.push_back("300x420:pattern=99");  // inserted
        if (i == 12) continue;                                // deleted
        // page.substr(8) drops "300x420:" (8 characters), so the shift option follows the size on
        // page 8. Every fifth page gets a filled rectangle.
        after.push_back(i % 5 == 0 ? page + ";rect=20,20,30,12,c0392b" : i == 8 ? "300x420:shift=0,9;" + page.substr(8) : page);
    }
    const auto a = testing::make_pdf(dir.path() / "a.pdf", before);
    const auto b = testing::make_pdf(dir.path() / "b.pdf", after);
    auto run_on = [&](const std::vector<std::string>& prefix, const std::string& out) {
        std::vector<std::string> args = prefix;
        args.insert(args.end(), {testing::duvo2_binary(), a, b, "--out", dir.file(out), "--dpi", "100"});
        const char* path = std::getenv("PATH");
        const auto r = testing::run_process(
            args, {"HOME=" + home().string(), "PATH=" + dir.file("bin") + ":" + (path ? path : "/usr/bin:/bin")});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Only the time in the head may differ between two runs.
        const std::regex time("生成日時: [0-9-]+ [0-9:]+");
        // The report name is the one expected difference on the console, so it is replaced with a
        // fixed name. In the report, only the generation time is removed.
        return std::make_pair(std::regex_replace(r.out, std::regex(out), "report.html"),
                              std::regex_replace(testing::read_file(dir.path() / out), time, ""));
    };
    // taskset pins this run to core 0, and the second run may use every core, yet both must give
    // the same console output and report.
    const auto one = run_on({"taskset", "-c", "0"}, "one.html");
    const auto all = run_on({}, "all.html");
    EXPECT_EQ(one.first, all.first);
    EXPECT_THAT(all.first, HasSubstr("追加: 1p ／ 削除: 1p"));
    EXPECT_THAT(all.first, HasSubstr("位置補正"));
    EXPECT_TRUE(one.second == all.second) << "reports differ";
}

}  // namespace
}  // namespace duvo2
