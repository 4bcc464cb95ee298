// The desktop application meeting PDFs that hang their worker: the boxes it
// already has, never a frozen window; a cancel that ends a long render at
// once; and the next comparison in the same process running as usual.

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <deque>
#include <memory>
#include <sstream>

#include "desktop/launcher_window.h"
#include "desktop/progress_window.h"
#include "engine/pdf_access.h"
#include "fake_dialogs.h"
#include "interactive_mode.h"
#include "raw_pdf.h"

using namespace duvo2;
using namespace duvo2::testing;
using namespace std::chrono_literals;

// Runs the interactive flow and the progress window against the two hostile PDFs made once in
// initTestCase. The tests that set time limits rely on cleanup to clear them afterwards.
class UntrustedPdfsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempDir> dir_;
    FakeDialogs dialogs_;
    FakeBrowser browser_;
    std::ostringstream out_;
    std::deque<desktop::LauncherResult> launches_;
    // Counts every call of the launcher callback, including the last one, which returns an empty
    // result.
    int launcher_shown_ = 0;
    std::string plain_, tree_, nested_;

    // The settings file does not exist. The launcher hands out the queued results in order, and
    // once the queue is empty it returns a default LauncherResult, which the tests rely on to end
    // the loop. With one launch queued, launcher_shown_ ends at 2.
    int run_interactive() {
        desktop::Settings settings(dir_->path() / "no-settings.json");
        app::CommandLine args;
        args.dpi = 72;
        app::InteractiveServices services{
            [this](desktop::Settings&) {
                ++launcher_shown_;
                if (launches_.empty()) return desktop::LauncherResult{};
                auto next = launches_.front();
                launches_.pop_front();
                return next;
            },
            dialogs_, browser_, out_};
        return app::run_interactive(args, settings, services);
    }

private slots:
    void initTestCase() {
        quiet_offscreen_warnings();
        dir_ = std::make_unique<TempDir>();
        plain_ = make_pdf(dir_->path() / "plain.pdf", {"200x200:pattern=1", "200x200:pattern=2"});
        tree_ = write_hostile_pdf(dir_->path() / "tree.pdf", Hostile::self_referencing_page_tree);
        nested_ = write_hostile_pdf(dir_->path() / "nested.pdf", Hostile::nested_forms);
    }
    void cleanupTestCase() { dir_.reset(); }
    // Resets the fakes and the queue so that each test counts only its own dialogs and launcher
    // calls.
    void init() {
        dialogs_ = FakeDialogs();
        browser_ = FakeBrowser();
        out_.str("");
        launches_.clear();
        launcher_shown_ = 0;
    }
    // An empty set of limits replaces whatever a test set, so the next test runs with the default
    // limits.
    void cleanup() { engine::set_pdf_time_limits({}); }

    void documentThatNeverOpensShowsTheNotAPdfBoxThenANewLauncher() {
        // With both limits at 1.5 s, the self-referencing page tree cannot be opened in time. The
        // flow shows it as not a PDF, returns to a second launcher that ends with 0, and writes no
        // report.
        engine::set_pdf_time_limits({1500ms, 1500ms});
        launches_.push_back({tree_, plain_, dir_->file("r.html"), std::nullopt, std::nullopt});
        QCOMPARE(run_interactive(), 0);
        QCOMPARE(launcher_shown_, 2);
        QCOMPARE(dialogs_.shown.size(), std::size_t{1});
        QCOMPARE(qs(dialogs_.shown[0].title), QStringLiteral("PDFを開けません"));
        QCOMPARE(qs(dialogs_.shown[0].text),
                 QStringLiteral("「tree.pdf」を開けませんでした。\n有効なPDFファイルではないか、ファイルが破損している可能性があります。\n別のファイルを選択してください。"));
        QVERIFY(!fs::exists(dir_->file("r.html")));
    }

    void pageThatNeverFinishesEndsInTheErrorBox() {
        engine::set_pdf_time_limits({1500ms, 1500ms});
        launches_.push_back({nested_, nested_, dir_->file("r.html"), std::nullopt, std::nullopt});
        // The render of the second page runs past 1.5 s. The run exits with 1 after one error box
        // that names the page and the limit, and the progress window is already closed.
        QCOMPARE(run_interactive(), 1);
        const auto errors = dialogs_.of_kind("error");
        QCOMPARE(errors.size(), std::size_t{1});
        QCOMPARE(qs(errors[0].title), QStringLiteral("エラーが発生しました"));
        QVERIFY(qs(errors[0].text).contains(QStringLiteral("Rendering page 2 took longer than 1.5 s")));
        QCOMPARE(open_progress_window(), nullptr);
    }

    void cancelEndsALongRenderAtOnceAndTheNextComparisonRuns() {
        desktop::ProgressParams params;
        params.path_a = params.path_b = nested_;
        params.path_out = params.path_out_str = dir_->file("cancelled.html");
        params.dpi = 72;
        params.detect = false;
        // 中断 is pressed while page 2, which would render for minutes (the
        // render limit is the default 120 s), is being rendered.
        std::chrono::steady_clock::time_point pressed;
        // Polls every 20 ms until the status line shows (2/2), then stops polling and clicks 中断
        // one second later, so the click lands while page 2 is rendering. The click time is stored
        // in pressed.
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* window = open_progress_window();
            if (!window || !window->status_line()->text().contains(QStringLiteral("(2/2)"))) return;
            watch.stop();
            QTimer::singleShot(1000, [&, window] {
                pressed = std::chrono::steady_clock::now();
                window->cancel_button()->click();
            });
        });
        watch.start();
        desktop::_run_with_progress(params, dialogs_, browser_, engine::run, out_);
        // The blocking call must return within 2 s of the click, with no report written and no
        // dialog shown.
        const auto after_press = std::chrono::steady_clock::now() - pressed;
        QVERIFY2(after_press < 2s, "the cancelled render went on");
        QVERIFY(!fs::exists(params.path_out));
        QVERIFY(dialogs_.shown.empty());
        QCOMPARE(open_progress_window(), nullptr);

        // The killed workers are replaced for the next comparison.
        params.path_a = params.path_b = plain_;
        params.path_out = params.path_out_str = dir_->file("next.html");
        // dialogs_ is not reset here, so a size of 1 also confirms that the cancelled run added no
        // dialog.
        desktop::_run_with_progress(params, dialogs_, browser_, engine::run, out_);
        QCOMPARE(dialogs_.shown.size(), std::size_t{1});
        QCOMPARE(qs(dialogs_.shown[0].title), QStringLiteral("完了"));
        QVERIFY(fs::exists(params.path_out));
    }
};

QTEST_MAIN(UntrustedPdfsTest)
#include "tst_untrusted_pdfs.moc"
