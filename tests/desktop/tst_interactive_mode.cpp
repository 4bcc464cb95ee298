// The loop of the desktop application, driven through stand-ins for the
// launcher's result, the prompts and the boxes, with real comparisons and a
// real progress window.

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <memory>
#include <sstream>

#include "desktop/desktop_ui.h"
#include "desktop/launcher_window.h"
#include "fake_dialogs.h"
#include "interactive_mode.h"

using namespace duvo2;
using namespace duvo2::testing;

namespace {

// The expected text of the error box for a file that cannot be opened as a PDF. The quoted name is
// that of bad_, made in initTestCase.
const char* const NOT_A_PDF_MESSAGE =
    "「bad.pdf」を開けませんでした。\n有効なPDFファイルではないか、ファイルが破損している可能性があります。\n別のファイルを選択してください。";

}  // namespace

class InteractiveModeTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<desktop::Settings> settings_;
    FakeDialogs dialogs_;
    FakeBrowser browser_;
    std::ostringstream out_;
    // Results handed out one for each showing of the launcher. Once the queue is empty, the
    // launcher answers with a default result, which the loop treats as cancelled.
    std::deque<desktop::LauncherResult> launches_;
    // Counts how often the loop asked for the launcher, which shows whether it went back to the
    // launcher after an error.
    int launcher_shown_ = 0;
    // Called each time the launcher is shown, before it returns, to change settings the way a
    // person would while it is open.
    std::function<void(desktop::Settings&)> while_launcher_open_;
    app::CommandLine args_;
    // Input files made once in initTestCase and shared by every slot.
    std::string two_pages_, three_pages_, two_pages_other_, protected_, bad_;

    // The report is numbered by how many launches are already queued. The first queued result gets
    // report0.html and the second report1.html, which matches report(i).
    desktop::LauncherResult files(const std::string& a, const std::string& b,
                                  engine::OptionalPageSet pages_a = std::nullopt) {
        return {a, b, dir_->file("report" + std::to_string(launches_.size()) + ".html"),
                std::move(pages_a), std::nullopt};
    }
    // Services are rebuilt on each call, so the launcher lambda sees the current launches_ and
    // while_launcher_open_.
    int run() {
        app::InteractiveServices services{
            [this](desktop::Settings& settings) {
                ++launcher_shown_;
                if (while_launcher_open_) while_launcher_open_(settings);
                if (launches_.empty()) return desktop::LauncherResult{};
                auto next = launches_.front();
                launches_.pop_front();
                return next;
            },
            dialogs_, browser_, out_};
        return app::run_interactive(args_, *settings_, services);
    }
    [[nodiscard]] std::string report(int i) const { return dir_->file("report" + std::to_string(i) + ".html"); }

private slots:
    // Qt's own texts are Japanese too, and the page-count question says はい / いいえ.
    void qtsOwnTextsAreJapanese() {
        // install_qt_translations reports whether Qt's own texts were loaded. A second call must
        // still report success.
        QVERIFY(desktop::install_qt_translations());
        QVERIFY(desktop::install_qt_translations());  // a second call changes nothing
        // An untranslated lookup returns its source text, so a different string proves the
        // translator is installed.
        QVERIFY(QCoreApplication::translate("QFileDialog", "Look in:") != QString("Look in:"));
        QStringList buttons;
        // The real box is modal and blocks. A zero timer therefore inspects it from inside its own
        // event loop, then presses No.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            for (auto* b : box->buttons()) buttons << b->text();
            box->button(QMessageBox::No)->click();
        });
        desktop::QtDialogs real;
        // Pressing No must make ask_yes_no return false.
        QVERIFY(!real.ask_yes_no(nullptr, "ページ数が異なります", app::page_count_question(2, 3)));
        // Sorted so the check does not depend on the order in which the box lays out its buttons.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"いいえ", "はい"}));
    }

    // Builds the inputs: two two-page PDFs that differ only in a rectangle on their first page, a
    // three-page PDF, a password-protected copy and a text file named as a PDF.
    void initTestCase() {
        quiet_offscreen_warnings();
        dir_ = std::make_unique<TempDir>();
        two_pages_ = make_pdf(dir_->path() / "two.pdf", {"200x200:pattern=1", "200x200:pattern=2"});
        two_pages_other_ = make_pdf(dir_->path() / "two-other.pdf",
                                    {"200x200:pattern=1;rect=20,20,60,60,ff0000", "200x200:pattern=2"});
        three_pages_ = make_pdf(dir_->path() / "three.pdf",
                                {"200x200:pattern=1", "200x200:pattern=2", "200x200:pattern=3"});
        protected_ = encrypt_pdf(two_pages_, dir_->path() / "locked.pdf", "secret");
        bad_ = dir_->file("bad.pdf");
        write_file(bad_, "this is not a PDF\n");
    }
    void cleanupTestCase() { dir_.reset(); }
    void init() {
        for (int i = 0; i < 4; ++i) fs::remove(report(i));
        settings_ = std::make_unique<desktop::Settings>(dir_->path() / "no-settings.json");
        dialogs_ = FakeDialogs();
        browser_ = FakeBrowser();
        out_.str("");
        launches_.clear();
        launcher_shown_ = 0;
        while_launcher_open_ = nullptr;
        args_ = app::CommandLine();
        // A low resolution keeps the real comparisons small.
        args_.dpi = 72;
    }

    // Only the exact text "slow" gives 600 ms. Any other case, an empty string, null, a number or
    // no value gives 200 ms.
    void flickerInterval_data() {
        QTest::addColumn<QString>("stored");  // JSON, "absent" for no value
        QTest::addColumn<int>("ms");
        QTest::newRow("slow") << "\"slow\"" << 600;
        QTest::newRow("fast") << "\"fast\"" << 200;
        QTest::newRow("unexpected text") << "\"SLOW\"" << 200;
        QTest::newRow("empty") << "\"\"" << 200;
        QTest::newRow("null") << "null" << 200;
        QTest::newRow("number") << "1" << 200;
        QTest::newRow("absent") << "absent" << 200;
    }
    void flickerInterval() {
        QFETCH(QString, stored);
        QFETCH(int, ms);
        // Parsed as JSON so rows can store null and numbers, not just strings.
        if (stored != "absent") settings_->set("flicker_speed", desktop::Json::parse(stored.toStdString()));
        QCOMPARE(app::flicker_interval(*settings_), ms);
    }

    // Four names map to JPEG qualities from 90 down to 40.
    void jpegQuality_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("quality");
        QTest::newRow("high") << "\"high\"" << 90;
        QTest::newRow("standard") << "\"standard\"" << 75;
        QTest::newRow("light") << "\"light\"" << 60;
        QTest::newRow("lightest") << "\"lightest\"" << 40;
        // An unknown name, an empty string, null or an absent value falls back to the standard
        // quality of 75.
        QTest::newRow("unexpected text") << "\"best\"" << 75;
        QTest::newRow("empty") << "\"\"" << 75;
        QTest::newRow("null") << "null" << 75;
        QTest::newRow("absent") << "absent" << 75;
    }
    void jpegQuality() {
        QFETCH(QString, stored);
        QFETCH(int, quality);
        if (stored != "absent") settings_->set("report_quality", desktop::Json::parse(stored.toStdString()));
        QCOMPARE(app::jpeg_quality(*settings_), quality);
    }

    // Cancelling the first launcher ends the loop with 0 before the first step prints its [0/3]
    // line, and no box is shown.
    void cancelledLauncherEndsWithZero() {
        args_.before = two_pages_;  // a single file named on the command line is not used
        QCOMPARE(run(), 0);
        QCOMPARE(launcher_shown_, 1);
        QVERIFY(out_.str().find("[0/3]") == std::string::npos);
        QVERIFY(dialogs_.shown.empty());
    }

    // A finished comparison shows exactly one box, opens the report as a file URI and ends without
    // showing the launcher again.
    void completedComparisonEndsWithZero() {
        launches_.push_back(files(two_pages_, two_pages_other_));
        QCOMPARE(run(), 0);
        QCOMPARE(launcher_shown_, 1);  // no launcher after a comparison
        // The output must begin with the password check, step 0 of 3.
        QVERIFY(out_.str().rfind("[0/3] PDFのパスワード確認中...\n", 0) == 0);
        QCOMPARE(dialogs_.shown.size(), std::size_t{1});
        QCOMPARE(qs(dialogs_.shown[0].title), QStringLiteral("完了"));
        QVERIFY(fs::exists(report(0)));
        QCOMPARE(browser_.opened, std::vector<std::string>{desktop::file_uri(report(0))});
    }

    // An unreadable PDF is not fatal. After the error box the launcher is shown again, and its
    // empty second answer ends the run with 0.
    void notAPdfShowsBoxThenANewLauncher() {
        launches_.push_back(files(bad_, two_pages_));
        QCOMPARE(run(), 0);
        QCOMPARE(launcher_shown_, 2);
        QCOMPARE(dialogs_.shown.size(), std::size_t{1});
        QCOMPARE(qs(dialogs_.shown[0].kind), QStringLiteral("error"));
        QCOMPARE(qs(dialogs_.shown[0].title), QStringLiteral("PDFを開けません"));
        QCOMPARE(qs(dialogs_.shown[0].text), QString::fromUtf8(NOT_A_PDF_MESSAGE));
        // The box is given a parent, but one that is not visible at that moment.
        QVERIFY(dialogs_.shown[0].parent && !dialogs_.shown[0].parent_visible);
        QVERIFY(!fs::exists(report(0)));
    }

    void pageCountQuestion_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("no: a new launcher") << false;
        QTest::newRow("yes: the comparison runs") << true;
    }
    // With detection off and page counts of 2 and 3, the loop asks before comparing. No returns to
    // the launcher. Yes writes report0 and shows the completion box.
    void pageCountQuestion() {
        QFETCH(bool, answer);
        settings_->set("detect_page_changes", false);
        launches_.push_back(files(two_pages_, three_pages_));
        dialogs_.answers.push_back(answer);
        QCOMPARE(run(), 0);
        const auto asked = dialogs_.of_kind("yes_no");
        QCOMPARE(asked.size(), std::size_t{1});
        QCOMPARE(qs(asked[0].title), QStringLiteral("ページ数が異なります"));
        QCOMPARE(qs(asked[0].text),
                 QStringLiteral("Before: 2ページ ／ After: 3ページ と、ページ数が異なります。\n\n"
                                "現在はページ追加/削除の自動検知がオフのため、先頭から順に1対1で比較し、余ったページは「追加」または「削除」として表示されます。\n\n"
                                "このまま比較を続けますか？\n"
                                "（設定で「ページ追加/削除の検知」をオンにすると、ページのずれを自動で補正できます）"));
        // No leads to a second showing of the launcher; Yes ends after one.
        QCOMPARE(launcher_shown_, answer ? 1 : 2);
        QCOMPARE(fs::exists(report(0)), answer);
        QCOMPARE(dialogs_.of_kind("info").size(), std::size_t{answer ? 1u : 0u});
    }

    // Rows where the question must not be asked: detection on, including when --no-page-detect is
    // given, which the interactive loop ignores; a page range given for Before; or equal page
    // counts.
    void noPageCountQuestion_data() {
        QTest::addColumn<bool>("detect");
        QTest::addColumn<bool>("ranges");
        QTest::addColumn<bool>("equal_counts");
        QTest::addColumn<bool>("no_page_detect_option");
        QTest::newRow("detection on") << true << false << false << false;
        QTest::newRow("detection on, --no-page-detect ignored") << true << false << false << true;
        QTest::newRow("a page range given") << false << true << false << false;
        QTest::newRow("equal page counts") << false << false << true << false;
    }
    void noPageCountQuestion() {
        QFETCH(bool, detect);
        QFETCH(bool, ranges);
        QFETCH(bool, equal_counts);
        QFETCH(bool, no_page_detect_option);
        settings_->set("detect_page_changes", detect);
        args_.no_page_detect = no_page_detect_option;
        // With a range, Before and After still differ in length, yet no question may be asked.
        launches_.push_back(files(two_pages_, equal_counts ? two_pages_other_ : three_pages_,
                                  ranges ? engine::OptionalPageSet(engine::PageSet::of({0}))
                                         : std::nullopt));
        QCOMPARE(run(), 0);
        QVERIFY(dialogs_.of_kind("yes_no").empty());
        // Each row still runs the comparison to its end, shown by one completion box.
        QCOMPARE(dialogs_.of_kind("info").size(), std::size_t{1});
    }

    // Cancelling the password prompt is fatal: one error box, exit code 1 and no second launcher.
    void cancelledPasswordPromptEndsWithErrorBox() {
        launches_.push_back(files(protected_, two_pages_));
        // nullopt is how FakeDialogs answers for a dismissed prompt.
        dialogs_.passwords.push_back(std::nullopt);
        QCOMPARE(run(), 1);
        const auto asked = dialogs_.of_kind("password");
        QCOMPARE(asked.size(), std::size_t{1});
        QCOMPARE(qs(asked[0].title), QStringLiteral("パスワード入力"));
        QCOMPARE(qs(asked[0].text), QStringLiteral("「locked.pdf」のパスワードを入力してください:"));
        const auto errors = dialogs_.of_kind("error");
        QCOMPARE(errors.size(), std::size_t{1});
        QCOMPARE(qs(errors[0].title), QStringLiteral("エラーが発生しました"));
        QVERIFY(qs(errors[0].text).endsWith(QStringLiteral("パスワード入力がキャンセルされました: locked.pdf")));
        QCOMPARE(launcher_shown_, 1);
    }

    // A wrong password brings the prompt back, prefixed with a note that the password was wrong.
    // The second, correct answer opens the file and the report is written.
    void passwordFromThePromptReachesTheRun() {
        launches_.push_back(files(protected_, two_pages_other_));
        dialogs_.passwords = {std::string("nope"), std::string("secret")};
        QCOMPARE(run(), 0);
        const auto asked = dialogs_.of_kind("password");
        QCOMPARE(asked.size(), std::size_t{2});
        QVERIFY(qs(asked[1].text).startsWith(QStringLiteral("パスワードが違います。\n")));
        QVERIFY(fs::exists(report(0)));
    }

    // The command line's dpi and amplify reach the report, but --out does not, because the
    // launcher's report path is used instead.
    void commandLineAndSettingsReachTheReport() {
        args_.dpi = 150;
        args_.amplify = 3;
        args_.out = dir_->file("ignored.html");
        settings_->set("flicker_speed", "fast");
        // Changed while the launcher is open, as the settings dialog would.
        while_launcher_open_ = [](desktop::Settings& s) {
            s.set("flicker_speed", "slow");
            s.set("auto_open_browser", false);
        };
        launches_.push_back(files(two_pages_, two_pages_other_));
        QCOMPARE(run(), 0);
        const std::string html = read_file(report(0));
        QVERIFY(html.find("解像度: 150 DPI") != std::string::npos);
        // 600 ms proves the flicker speed was read after the launcher closed, not when the loop
        // began.
        QVERIFY(html.find("var FLICKER_MS = 600;") != std::string::npos);
        QVERIFY(!fs::exists(args_.out));
        QVERIFY(browser_.opened.empty());
    }

    // A range that names only a page beyond the files selects nothing. This gives its own error
    // box and no report, and the run still ends with 0.
    void pageRangeSelectingNothingShowsItsBox() {
        launches_.push_back(files(two_pages_, three_pages_, engine::PageSet::of({9})));
        QCOMPARE(run(), 0);
        const auto errors = dialogs_.of_kind("error");
        QCOMPARE(errors.size(), std::size_t{1});
        QCOMPARE(qs(errors[0].title), QStringLiteral("ページ指定エラー"));
        QVERIFY(!fs::exists(report(0)));
    }

    // A report path in a missing folder fails during the comparison, which is fatal: exit code 1
    // and an error box naming the path.
    void failureDuringTheComparisonEndsWithOne() {
        auto chosen = files(two_pages_, two_pages_other_);
        chosen.report = dir_->file("no-such-folder/report.html");
        launches_.push_back(chosen);
        QCOMPARE(run(), 1);
        const auto errors = dialogs_.of_kind("error");
        QCOMPARE(errors.size(), std::size_t{1});
        QCOMPARE(qs(errors[0].title), QStringLiteral("エラーが発生しました"));
        QVERIFY(qs(errors[0].text).contains(QStringLiteral("no-such-folder/report.html")));
    }

    // Uses the real window from ask_files_gui instead of the scripted launcher. The scripted
    // choosers supply both files, and the report goes to report_save_dir.
    void realLauncherWithStandInChoosers() {
        settings_->set("report_save_dir", dir_->file("out"));
        fs::create_directories(dir_->path() / "out");
        dialogs_.files = {two_pages_, two_pages_other_};
        app::InteractiveServices services{
            [this](desktop::Settings& s) {
                // Posted before ask_files_gui blocks, so it runs inside the window's event loop
                // once the window is visible.
                QTimer::singleShot(0, [] {
                    for (QWidget* w : QApplication::topLevelWidgets()) {
                        if (auto* l = qobject_cast<desktop::LauncherWindow*>(w); l && l->isVisible()) {
                            l->start_button()->click();
                        }
                    }
                });
                return desktop::ask_files_gui(s, dialogs_, browser_);
            },
            dialogs_, browser_, out_};
        QCOMPARE(app::run_interactive(args_, *settings_, services), 0);
        QCOMPARE(dialogs_.of_kind("info").size(), std::size_t{1});
        // Exactly one file in the chosen folder shows that the report path came from
        // report_save_dir.
        QCOMPARE(std::distance(fs::directory_iterator(dir_->path() / "out"), fs::directory_iterator()), 1);
    }
};

QTEST_MAIN(InteractiveModeTest)
#include "tst_interactive_mode.moc"
