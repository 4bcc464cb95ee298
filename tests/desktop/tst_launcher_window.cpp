// The launcher with real widgets and a stand-in file chooser: range checks,
// dismissed choosers, the ways of cancelling, the result and the update notice.

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "desktop/launcher_window.h"
#include "desktop/settings_dialog.h"
#include "fake_dialogs.h"

using namespace duvo2;
using namespace duvo2::testing;
using desktop::UpdateAvailability;
using desktop::UpdateStatus;

namespace {

// A fixed clock for the window, so generated report names are predictable. The expected names in
// the report-path tests follow from these fields.
std::tm fixed_time() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    return t;
}

// Writes a page set in the form the rows use, and an absent set as the word absent, so one string
// column covers both cases.
QString page_set_text(const engine::OptionalPageSet& pages) {
    return pages ? qs(engine::_format_page_range(pages)) : QStringLiteral("absent");
}

}  // namespace

// Lets UpdateAvailability serve as a QTest data column.
Q_DECLARE_METATYPE(UpdateAvailability)

class LauncherWindowTest : public QObject {
    Q_OBJECT

private:
    // HOME is replaced first and restored last. cleanup() resets these in reverse order, so the
    // settings and the folder go away before HOME is restored.
    std::unique_ptr<ScopedHome> home_;
    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<desktop::Settings> settings_;
    FakeDialogs dialogs_;
    FakeBrowser browser_;

    // The window is shown before it is returned, so isVisible checks on its parts follow the range
    // check box.
    std::unique_ptr<desktop::LauncherWindow> make(UpdateStatus status = {}) {
        auto window = std::make_unique<desktop::LauncherWindow>(*settings_, dialogs_, browser_,
                                                                status, fixed_time);
        window->show();
        return window;
    }
    // Replaces the chooser answers. Each open-file chooser takes the next one, and nullopt stands
    // for a dismissed chooser.
    void script_files(std::initializer_list<std::optional<std::string>> answers) {
        dialogs_.files.assign(answers.begin(), answers.end());
    }

private slots:
    void initTestCase() { quiet_offscreen_warnings(); }
    void init() {
        home_ = std::make_unique<ScopedHome>();
        dir_ = std::make_unique<TempDir>();
        settings_ = std::make_unique<desktop::Settings>(dir_->path() / "settings.json");
        dialogs_ = FakeDialogs();
        browser_ = FakeBrowser();
    }
    void cleanup() {
        settings_.reset();
        dir_.reset();
        home_.reset();
    }

    void windowAsBuilt() {
        const auto window = make();
        QCOMPARE(window->windowTitle(), QStringLiteral("DUVO2"));
        // With SetFixedSize the window follows its layout's size, which toggleKeepsTheTexts
        // depends on.
        QCOMPARE(window->layout()->sizeConstraint(), QLayout::SetFixedSize);
        QCOMPARE(window->start_button()->text(), QStringLiteral("  PDF を選択して開始  "));
        QVERIFY(window->start_button()->isDefault());
        QCOMPARE(window->range_check()->text(), QStringLiteral("比較するページを指定する（任意）"));
        QVERIFY(!window->range_check()->isChecked());
        QVERIFY(!window->range_section()->isVisible());
        QCOMPARE(window->cancel_button()->text(), QStringLiteral("キャンセル"));
        QCOMPARE(window->hint()->text(), QStringLiteral("環境設定: ファイル > 環境設定..."));
        const auto menus = window->menuBar()->actions();
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus[0]->text(), QStringLiteral("ファイル"));
        QVERIFY(!menus[0]->menu()->isTearOffEnabled());
        QCOMPARE(menus[0]->menu()->actions(), QList<QAction*>{window->settings_action()});
        QCOMPARE(window->settings_action()->text(), QStringLiteral("環境設定..."));
        // With the default UpdateStatus there is no notice widget at all, and action() stays empty
        // until the window finishes.
        QCOMPARE(window->update_notice(), nullptr);
        QCOMPARE(window->action(), std::string());
    }

    // The ranges are checked before any chooser opens. The A text is valid and the B text is not,
    // so one error box appears, parented to the launcher. The window keeps waiting and the typed
    // text stays for correction.
    void badRangeShowsInputErrorAndNoChooser() {
        const auto window = make();
        script_files({"/in/a.pdf", "/in/b.pdf"});
        window->range_check()->click();
        window->pages_a_field()->setText("4-5");
        window->pages_b_field()->setText("abc");
        window->start_button()->click();
        QCOMPARE(dialogs_.shown.size(), std::size_t{1});
        QCOMPARE(qs(dialogs_.shown[0].kind), QStringLiteral("error"));
        QCOMPARE(qs(dialogs_.shown[0].title), QStringLiteral("入力エラー"));
        QCOMPARE(qs(dialogs_.shown[0].text),
                 QStringLiteral("ページ指定の形式が正しくありません。\n正しい例: 4-5  /  1,3,7-10"));
        QCOMPARE(dialogs_.shown[0].parent, static_cast<QWidget*>(window.get()));
        QVERIFY(!window->returning());
        QCOMPARE(window->action(), std::string());
        QCOMPARE(window->pages_b_field()->text(), QStringLiteral("abc"));
    }

    // Dismissing the Before chooser leaves the window open, with the range check and its text as
    // they were.
    void dismissedBeforeChooserKeepsWaiting() {
        const auto window = make();
        window->range_check()->click();
        window->pages_a_field()->setText("2");
        script_files({std::nullopt});
        window->start_button()->click();
        QCOMPARE(dialogs_.shown.size(), std::size_t{1});
        QCOMPARE(qs(dialogs_.shown[0].title), QStringLiteral("① Before PDF を選択"));
        QVERIFY(!window->returning());
        QCOMPARE(window->action(), std::string());
        QVERIFY(window->range_check()->isChecked());
        QVERIFY(window->range_section()->isVisible());
        QCOMPARE(window->pages_a_field()->text(), QStringLiteral("2"));
    }

    // Dismissing the After chooser discards the chosen Before as well. The next start asks for
    // both again and takes c and d.
    void dismissedAfterChooserStartsAgainWithBefore() {
        const auto window = make();
        script_files({"/in/a.pdf", std::nullopt, "/in/c.pdf", "/in/d.pdf"});
        window->start_button()->click();
        QVERIFY(!window->returning());
        QCOMPARE(window->action(), std::string());
        window->start_button()->click();
        QVERIFY(window->returning());
        QStringList titles;
        for (const auto& s : dialogs_.shown) titles << qs(s.title);
        QCOMPARE(titles, (QStringList{"① Before PDF を選択", "② After PDF を選択",
                                      "① Before PDF を選択", "② After PDF を選択"}));
        // Every chooser offers the same two filters and is parented to the launcher.
        const std::vector<desktop::FileFilter> filters{{"PDFファイル", "*.pdf"},
                                                      {"すべてのファイル", "*"}};
        for (const auto& s : dialogs_.shown) {
            QVERIFY(s.filters == filters);
            QCOMPARE(s.parent, static_cast<QWidget*>(window.get()));
        }
        QCOMPARE(qs(*window->result().before), QStringLiteral("/in/c.pdf"));
        QCOMPARE(qs(*window->result().after), QStringLiteral("/in/d.pdf"));
        QCOMPARE(window->action(), std::string("start"));
    }

    // A chooser that throws is handled like a dismissed one: the window keeps waiting and records
    // no failure.
    void failingChooserCountsAsDismissed() {
        const auto window = make();
        dialogs_.choosers_fail = true;
        window->start_button()->click();
        QCOMPARE(dialogs_.of_kind("open").size(), std::size_t{1});
        QVERIFY(!window->returning());
        QCOMPARE(window->action(), std::string());
        QVERIFY(!window->failure());
    }

    // The clock is read once both files are chosen. Its exception must come out of ask_files_gui
    // rather than be swallowed like a chooser failure.
    void failureInAHandlerReachesTheCaller() {
        script_files({"/in/a.pdf", "/in/b.pdf"});
        // ask_files_gui blocks until the window finishes, so the start button is clicked from
        // inside its event loop.
        QTimer::singleShot(0, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* l = qobject_cast<desktop::LauncherWindow*>(w); l && l->isVisible()) {
                    l->start_button()->click();
                }
            }
        });
        const engine::LocalClock broken = []() -> std::tm { throw std::runtime_error("no clock"); };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 desktop::ask_files_gui(*settings_, dialogs_, browser_, broken));
    }

    void cancellingGivesFiveAbsentValues_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("Escape in a range field") << "escape-field";
        QTest::newRow("キャンセル") << "button";
        QTest::newRow("close button") << "close";
    }
    // Every way of cancelling emits finished once, sets the action to cancel and leaves all five
    // result fields empty, even with files scripted and a range typed. No chooser opens.
    void cancellingGivesFiveAbsentValues() {
        QFETCH(QString, way);
        const auto window = make();
        script_files({"/in/a.pdf", "/in/b.pdf"});
        window->range_check()->click();
        window->pages_a_field()->setText("1");
        QSignalSpy finished(window.get(), &desktop::LauncherWindow::finished);
        if (way == "escape") QTest::keyClick(window.get(), Qt::Key_Escape);
        else if (way == "escape-field") QTest::keyClick(window->pages_a_field(), Qt::Key_Escape);
        else if (way == "button") window->cancel_button()->click();
        else window->close();
        QCOMPARE(finished.count(), 1);
        QVERIFY(window->returning());
        QCOMPARE(window->action(), std::string("cancel"));
        const auto& r = window->result();
        QVERIFY(!r.before && !r.after && !r.report && !r.pages_a && !r.pages_b);
        QVERIFY(dialogs_.shown.empty());
    }

    // Return starts the choosers wherever focus is, including on the cancel button.
    void returnStarts_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("window") << "window";
        QTest::newRow("range field") << "field";
        QTest::newRow("check button") << "check";
        QTest::newRow("キャンセル button") << "cancel";
    }
    void returnStarts() {
        QFETCH(QString, where);
        const auto window = make();
        window->range_check()->click();
        window->pages_b_field()->setText("4-5");
        script_files({"/in/a.pdf", "/in/b.pdf"});
        QWidget* target = where == "window"  ? static_cast<QWidget*>(window.get())
                          : where == "field" ? static_cast<QWidget*>(window->pages_b_field())
                          : where == "check" ? static_cast<QWidget*>(window->range_check())
                                             : static_cast<QWidget*>(window->cancel_button());
        QTest::keyClick(target, Qt::Key_Return);
        QVERIFY(window->returning());
        QCOMPARE(qs(*window->result().before), QStringLiteral("/in/a.pdf"));
        // The B range typed before Return is carried into the result.
        QCOMPARE(page_set_text(window->result().pages_b), QStringLiteral("4-5"));
    }

    // With the check off, the fields are ignored even when invalid. With it on, an empty field
    // gives no set, and the result is reformatted with a space after each comma.
    void pageSetsOfTheResult_data() {
        QTest::addColumn<bool>("use_ranges");
        QTest::addColumn<QString>("text_a");
        QTest::addColumn<QString>("text_b");
        QTest::addColumn<QString>("pages_a");
        QTest::addColumn<QString>("pages_b");
        QTest::newRow("check off, invalid texts ignored") << false << "abc" << "x-y" << "absent" << "absent";
        QTest::newRow("check on, both empty") << true << "" << "" << "absent" << "absent";
        QTest::newRow("check on, Before only") << true << "4-5" << "" << "4-5" << "absent";
        QTest::newRow("check on, both") << true << "1,3,7-10" << "2" << "1, 3, 7-10" << "2";
    }
    void pageSetsOfTheResult() {
        QFETCH(bool, use_ranges);
        QFETCH(QString, text_a);
        QFETCH(QString, text_b);
        QFETCH(QString, pages_a);
        QFETCH(QString, pages_b);
        const auto window = make();
        if (use_ranges) window->range_check()->click();
        window->pages_a_field()->setText(text_a);
        window->pages_b_field()->setText(text_b);
        script_files({"/in/a.pdf", "/in/b.pdf"});
        window->start_button()->click();
        QVERIFY(window->returning());
        QCOMPARE(dialogs_.of_kind("error").size(), std::size_t{0});
        QCOMPARE(page_set_text(window->result().pages_a), pages_a);
        QCOMPARE(page_set_text(window->result().pages_b), pages_b);
    }

    // A report with the clock's name already exists, so the window picks the same name with _2
    // before .html instead of overwriting it.
    void reportPathFollowsSettingsAndIsUnique() {
        const auto window = make();
        settings_->set("report_save_dir", (dir_->path() / "out").string());
        fs::create_directories(dir_->path() / "out");
        write_file(dir_->path() / "out" / "diff_report_20260102_0304.html", "");
        script_files({"/in/a.pdf", "/in/b.pdf"});
        window->start_button()->click();
        QCOMPARE(qs(*window->result().report),
                 qs((dir_->path() / "out" / "diff_report_20260102_0304_2.html").string()));
    }

    // With report_save_dir at its empty default, the report goes to Desktop under the ScopedHome
    // folder.
    void reportPathDefaultsToDesktop() {
        const auto window = make();
        script_files({"/in/a.pdf", "/in/b.pdf"});
        window->start_button()->click();
        QCOMPARE(qs(*window->result().report),
                 qs(home_->desktop() + "/diff_report_20260102_0304.html"));
    }

    // Hiding the range section shrinks the window back to its first height without moving it, and
    // the hidden field keeps its text.
    void toggleKeepsTheTexts() {
        const auto window = make();
        const int closed_height = window->height();
        window->range_check()->click();
        QVERIFY(window->range_section()->isVisible());
        // Events are processed first so the layout's size change is applied before the geometry is
        // read.
        QApplication::processEvents();
        const QRect open = window->geometry();
        QVERIFY(open.height() > closed_height);  // the window grows in place
        window->pages_a_field()->setText("3");
        window->range_check()->click();
        QVERIFY(!window->range_section()->isVisible());
        QApplication::processEvents();
        // Retried until the shrink has been applied.
        QTRY_COMPARE(window->height(), closed_height);
        QCOMPARE(window->geometry().topLeft(), open.topLeft());
        QCOMPARE(window->pages_a_field()->text(), QStringLiteral("3"));
    }

    // Only yes shows the notice. The version line appears only when the latest version is known,
    // and it quotes both versions.
    void updateNotice_data() {
        QTest::addColumn<UpdateAvailability>("available");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<QString>("version_line");
        QTest::newRow("yes with version") << UpdateAvailability::yes << "2027.01.05" << true
                                          << "（最新: 2027.01.05 / お使いの版: 2026.12.15）";
        QTest::newRow("yes without version") << UpdateAvailability::yes << "" << true << "";
        QTest::newRow("no") << UpdateAvailability::no << "2027.01.05" << false << "";
        QTest::newRow("no information") << UpdateAvailability::no_information << "" << false << "";
    }
    void updateNotice() {
        QFETCH(UpdateAvailability, available);
        QFETCH(QString, latest);
        QFETCH(bool, notice);
        QFETCH(QString, version_line);
        // The third member is the running version, shown after the latest one.
        const auto window = make({available, latest.toStdString(), "2026.12.15"});
        if (!notice) {
            QCOMPARE(window->update_notice(), nullptr);
            QCOMPARE(window->version_line(), nullptr);
            return;
        }
        QCOMPARE(window->update_notice()->text(),
                 QStringLiteral("⚠ 新しいバージョンがあります。クリックしてWebよりアップデートしてください。"));
        QVERIFY(window->update_notice()->font().underline());
        QCOMPARE(window->update_notice()->cursor().shape(), Qt::PointingHandCursor);
        if (version_line.isEmpty()) QCOMPARE(window->version_line(), nullptr);
        else QCOMPARE(window->version_line()->text(), version_line);
        // Only a left click opens the download page; a right click opens nothing.
        QTest::mouseClick(window->update_notice(), Qt::RightButton);
        QVERIFY(browser_.opened.empty());
        QTest::mouseClick(window->update_notice(), Qt::LeftButton);
        QCOMPARE(browser_.opened, std::vector<std::string>{desktop::DOWNLOAD_PAGE_URL});
    }

    // The built-in summary has no source of update information, so it reports no_information with
    // empty versions, which means no notice.
    void statusSummaryHasNoSource() {
        const UpdateStatus status = desktop::_launcher_status_summary();
        QCOMPARE(status.update_available, UpdateAvailability::no_information);
        QVERIFY(status.latest_version.empty());
        QVERIFY(status.app_version.empty());
    }

    // The menu action opens the settings dialog modally, with the launcher as its parent. Reset
    // followed by OK saves the settings file, and the launcher keeps waiting.
    void settingsDialogFromTheMenu() {
        const auto window = make();
        QString title;
        QWidget* parent = nullptr;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<desktop::SettingsDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            title = dialog->windowTitle();
            parent = dialog->parentWidget();
            dialog->reset_button()->click();
            dialog->ok_button()->click();
        });
        window->settings_action()->trigger();
        QCOMPARE(title, QStringLiteral("環境設定"));
        QCOMPARE(parent, static_cast<QWidget*>(window.get()));
        // The file exists only because OK saved it; init() starts with no settings file.
        QVERIFY(fs::exists(settings_->path()));
        QVERIFY(!window->returning());
    }

    void askFilesGuiReturnsWhatTheWindowChose_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("files chosen") << "start";
        QTest::newRow("Escape") << "escape";
    }
    // ask_files_gui builds its own launcher, runs it until it finishes and returns its result. The
    // timer finds the window among the top-level widgets to press start or Escape.
    void askFilesGuiReturnsWhatTheWindowChose() {
        QFETCH(QString, way);
        script_files({"/in/a.pdf", "/in/b.pdf"});
        QString title;
        QTimer::singleShot(0, [&] {
            desktop::LauncherWindow* window = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* l = qobject_cast<desktop::LauncherWindow*>(w); l && l->isVisible()) window = l;
            }
            QVERIFY(window);
            title = window->windowTitle();
            if (way == "start") window->start_button()->click();
            else QTest::keyClick(window, Qt::Key_Escape);
        });
        // Blocks until the window finishes; the timer's lambda runs inside this call.
        const auto result = desktop::ask_files_gui(*settings_, dialogs_, browser_, fixed_time);
        QCOMPARE(title, QStringLiteral("DUVO2"));
        QCOMPARE(result.cancelled(), way != "start");
        if (way == "start") QCOMPARE(qs(*result.after), QStringLiteral("/in/b.pdf"));
        // No launcher remains among the top-level widgets once the call has returned.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            QVERIFY(!qobject_cast<desktop::LauncherWindow*>(w));  // destroyed on return
        }
    }
};

QTEST_MAIN(LauncherWindowTest)
#include "tst_launcher_window.moc"
