// The progress window with real widgets and real comparisons: the poll, the
// indicator, cancelling, and the outcome boxes.

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <sstream>
#include <thread>

#include "desktop/dialog_root.h"
#include "desktop/progress_window.h"
#include "engine/errors.h"
#include "fake_dialogs.h"

using namespace duvo2;
using namespace duvo2::testing;

class ProgressWindowTest : public QObject {
    Q_OBJECT

private:
    // A fresh temporary folder is made for each test, so reports and fixtures from one test never
    // reach the next.
    std::unique_ptr<TempDir> dir_;
    // Both fakes append to events_, which lets a test check the order of the outcome box and the
    // browser launch.
    FakeDialogs dialogs_;
    FakeBrowser browser_;
    std::vector<std::string> events_;
    // Receives the run's console log; init() empties it before each test.
    std::ostringstream console_;

    // Two pages against three, both shared pages changed: 2 differ, 1 added.
    desktop::ProgressParams two_against_three() {
        // Each fixture page is 200x200, and dpi is 72, so every page is rendered at a small, quick
        // size.
        desktop::ProgressParams p;
        p.path_a = make_pdf(dir_->path() / "before.pdf",
                            {"200x200:pattern=1", "200x200:pattern=2"});
        p.path_b = make_pdf(dir_->path() / "after.pdf",
                            {"200x200:pattern=1;rect=20,20,60,60,ff0000",
                             "200x200:pattern=2;rect=100,100,40,40,0000ff", "200x200:pattern=3"});
        // The same report path is stored in both forms; the tests compare the completion box and
        // the browser URI against path_out_str.
        p.path_out = dir_->file("report.html");
        p.path_out_str = p.path_out;
        p.dpi = 72;
        p.detect = false;
        return p;
    }

private slots:
    void initTestCase() { quiet_offscreen_warnings(); }
    // The fakes are replaced first and their events pointers set afterwards, because the
    // replacements are newly constructed.
    void init() {
        dir_ = std::make_unique<TempDir>();
        dialogs_ = FakeDialogs();
        browser_ = FakeBrowser();
        events_.clear();
        dialogs_.events = &events_;
        browser_.events = &events_;
        console_.str("");
    }
    void cleanup() { dir_.reset(); }

    // The dot moves right through the six places and back, stopping short of both ends. So going
    // from FRAMES[9] back to FRAMES[0] continues the bounce without showing any end frame twice.
    void framesRunThereAndBack() {
        const std::array<const char*, 10> expected = {
            "●○○○○○", "○●○○○○", "○○●○○○", "○○○●○○", "○○○○●○",
            "○○○○○●", "○○○○●○", "○○○●○○", "○○●○○○", "○●○○○○"};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(QString::fromUtf8(desktop::FRAMES[i]), QString::fromUtf8(expected[i]));
        }
    }

    void windowAsBuilt_data() {
        QTest::addColumn<bool>("ranges");
        QTest::newRow("without page sets") << false;
        QTest::newRow("with a page set") << true;
    }
    // The red notice is built only when page sets are in use; without them notice() returns a null
    // pointer.
    void windowAsBuilt() {
        QFETCH(bool, ranges);
        std::atomic<bool> cancel{false};
        desktop::ProgressState state;
        desktop::ProgressWindow window(ranges, cancel, state);
        QCOMPARE(window.windowTitle(), QStringLiteral("処理中..."));
        QCOMPARE(window.layout()->sizeConstraint(), QLayout::SetFixedSize);
        QCOMPARE(window.heading()->text(), QStringLiteral("差分レポートを生成中"));
        QVERIFY(window.heading()->font().bold());
        QCOMPARE(window.status_line()->text(), QStringLiteral("処理を開始しています..."));
        QCOMPARE(window.indicator()->text(), QStringLiteral("●○○○○○"));
        QCOMPARE(window.cancel_button()->text(), QStringLiteral("中断"));
        if (ranges) {
            QVERIFY(window.notice());
            QCOMPARE(window.notice()->text(),
                     QStringLiteral("ページ追加/削除検知を自動でオフにして1対1比較します"));
            QCOMPARE(window.notice()->palette().color(QPalette::WindowText), QColor("#c0392b"));
        } else {
            QCOMPARE(window.notice(), nullptr);
        }
    }

    // Each poll copies the shared status into the window and moves the indicator on by one frame.
    // The first poll shows FRAMES[1], and nine more make ten in all, which wraps back to
    // FRAMES[0]. finished is emitted only on the poll that sees done, and that poll still shows
    // the last status.
    void pollShowsStatusAndAdvancesTheIndicator() {
        std::atomic<bool> cancel{false};
        desktop::ProgressState state;
        desktop::ProgressWindow window(false, cancel, state);
        QSignalSpy finished(&window, &desktop::ProgressWindow::finished);
        state.set_status("ページ対応付け中...");
        window.poll();
        QCOMPARE(window.status_line()->text(), QStringLiteral("ページ対応付け中..."));
        QCOMPARE(window.indicator()->text(), QString::fromUtf8(desktop::FRAMES[1]));
        for (int i = 0; i < 9; ++i) window.poll();
        QCOMPARE(window.indicator()->text(), QString::fromUtf8(desktop::FRAMES[0]));
        QCOMPARE(finished.count(), 0);
        state.set_status("完了間近");
        state.done.store(true);
        window.poll();
        QCOMPARE(window.status_line()->text(), QStringLiteral("完了間近"));
        QCOMPARE(finished.count(), 1);
    }

    void cancelRequests_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("中断") << "button";
        QTest::newRow("中断 twice") << "twice";
        QTest::newRow("close button") << "close";
    }
    // All three ways, including a second click on 中断 and the window's close button, only set the
    // shared flag; the window itself does not close.
    void cancelRequests() {
        QFETCH(QString, way);
        std::atomic<bool> cancel{false};
        desktop::ProgressState state;
        desktop::ProgressWindow window(false, cancel, state);
        window.show();
        if (way == "close") {
            window.close();
        } else {
            window.cancel_button()->click();
            if (way == "twice") window.cancel_button()->click();
        }
        QVERIFY(cancel.load());
        QVERIFY(window.isVisible());  // it stays until the run stops
    }

    // The runner waits until the flag is set before starting the real run, so the engine sees the
    // cancel during its work. Its catch block records whether the report file existed when the
    // cancel was seen, then rethrows.
    void cancelDeletesTheReport() {
        auto params = two_against_three();
        bool report_existed = false;
        // Holds the real run back until 中断 is pressed, so that the flag is
        // seen before the first entry, after the report file was begun.
        const desktop::Runner runner = [&](const engine::RunParams& p) {
            while (!p.cancel_event->load()) std::this_thread::yield();
            try {
                return engine::run(p);
            } catch (const engine::CancelledError&) {
                report_existed = fs::exists(p.path_out);
                throw;
            }
        };
        // A zero-delay single shot fires only once _run_with_progress runs its event loop, which
        // happens after the progress window is open.
        QTimer::singleShot(0, [] {
            auto* window = open_progress_window();
            QVERIFY(window);
            window->cancel_button()->click();
        });
        desktop::_run_with_progress(params, dialogs_, browser_, runner, console_);
        QVERIFY(report_existed);
        QVERIFY(!fs::exists(params.path_out));
        QVERIFY(dialogs_.shown.empty());
        QVERIFY(browser_.opened.empty());
        QCOMPARE(open_progress_window(), nullptr);
    }

    // Runs the real engine on the two-against-three fixture, once with the browser setting on and
    // once with it off.
    void completionBoxThenBrowser_data() {
        QTest::addColumn<bool>("auto_open");
        QTest::newRow("browser on") << true;
        QTest::newRow("browser off") << false;
    }
    void completionBoxThenBrowser() {
        QFETCH(bool, auto_open);
        auto params = two_against_three();
        params.auto_open_browser = auto_open;
        desktop::_run_with_progress(params, dialogs_, browser_, engine::run, console_);
        QCOMPARE(dialogs_.shown.size(), std::size_t{1});
        const Shown& box = dialogs_.shown[0];
        QCOMPARE(qs(box.kind), QStringLiteral("info"));
        QCOMPARE(qs(box.title), QStringLiteral("完了"));
        // Blank entries come from the blank lines that separate the summary, the counts and the
        // save location. The counts 2, 1 and 0 come from the fixture: two changed shared pages,
        // one extra After page and no removed pages.
        const QStringList lines = qs(box.text).split('\n');
        QCOMPARE(lines, (QStringList{"差分レポートを生成しました。", "", "差分あり: 2 ページ",
                                     "追加ページ: 1 ページ", "削除ページ: 0 ページ", "",
                                     "保存先:", qs(params.path_out_str)}));
        // The box has a hidden parent of its own: the progress window is gone.
        QVERIFY(box.parent && !box.parent_visible);
        QVERIFY(fs::exists(params.path_out));
        if (auto_open) {
            // The shared event list shows the completion box was shown before the browser was
            // opened with the report's file URI.
            QCOMPARE(events_, (std::vector<std::string>{
                                  "info:完了", "browser:" + desktop::file_uri(params.path_out_str)}));
        } else {
            QVERIFY(browser_.opened.empty());
        }
    }

    // Page set index 5 is reported as page 6, so the set counts from zero and the message counts
    // from one. Before has only two pages, so the run fails with an input error, which is shown as
    // a box and leaves no report.
    void inputErrorShowsPageRangeBox() {
        auto params = two_against_three();
        params.pages_a = engine::PageSet::of({5});
        desktop::_run_with_progress(params, dialogs_, browser_, engine::run, console_);
        QCOMPARE(dialogs_.shown.size(), std::size_t{1});
        QCOMPARE(qs(dialogs_.shown[0].kind), QStringLiteral("error"));
        QCOMPARE(qs(dialogs_.shown[0].title), QStringLiteral("ページ指定エラー"));
        QCOMPARE(qs(dialogs_.shown[0].text),
                 QStringLiteral("Before に指定されたページ（6）は\nこのPDFに存在しません（総ページ数: 2）。"));
        QVERIFY(!fs::exists(params.path_out));
        QVERIFY(browser_.opened.empty());
    }

    // A report path inside a folder that does not exist gives a ReportFileError. That error is not
    // turned into a box: it leaves _run_with_progress, and the progress window is closed anyway.
    void otherFailuresAreRaisedAgain() {
        auto params = two_against_three();
        params.path_out = (dir_->path() / "missing-folder" / "report.html").string();
        params.path_out_str = params.path_out;
        QVERIFY_THROWS_EXCEPTION(engine::ReportFileError, desktop::_run_with_progress(
                                                        params, dialogs_, browser_, engine::run, console_));
        QVERIFY(dialogs_.shown.empty());
        QCOMPARE(open_progress_window(), nullptr);
    }

    // The connection is made once the window is open. The handler reads the status line when
    // finished fires, which shows that the final poll displayed the last status the run set.
    void lastStatusIsShownWhenTheRunEnds() {
        auto params = two_against_three();
        QString shown_at_end;
        QTimer::singleShot(0, [&] {
            auto* window = open_progress_window();
            QVERIFY(window);
            QObject::connect(window, &desktop::ProgressWindow::finished,
                             [&, window] { shown_at_end = window->status_line()->text(); });
        });
        desktop::_run_with_progress(params, dialogs_, browser_, engine::run, console_);
        // The last status is for After page 3, the added page and the third of three steps.
        QCOMPARE(shown_at_end, QStringLiteral("After P.3 を処理中...（追加ページ）  (3/3)"));
    }

    // The origin is half the size difference, rounded down. For example (1025-400)/2 = 312.5 gives
    // 312, and (769-300)/2 = 234.5 gives 234. When the window is larger it rounds toward minus
    // infinity: (800-1001)/2 = -100.5 gives -101, and (600-603)/2 = -1.5 gives -2.
    void centredOrigin_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("origin");
        QTest::newRow("even") << QSize(1920, 1080) << QSize(400, 300) << QPoint(760, 390);
        QTest::newRow("odd differences round down") << QSize(1025, 769) << QSize(400, 300)
                                                    << QPoint(312, 234);
        QTest::newRow("larger than the screen") << QSize(800, 600) << QSize(1001, 603)
                                                << QPoint(-101, -2);
    }
    void centredOrigin() {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QFETCH(QPoint, origin);
        QCOMPARE(desktop::centred_origin(screen, window), origin);
    }
};

// QTEST_MAIN builds the QApplication and runs every private slot, calling init and cleanup around
// each test.
QTEST_MAIN(ProgressWindowTest)
#include "tst_progress_window.moc"
