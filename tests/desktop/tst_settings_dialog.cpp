// The settings dialog with real widgets: its initial state, what OK stores and
// writes, and the ways of leaving it without a change.

#include <QCheckBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "desktop/settings_dialog.h"
#include "fake_dialogs.h"

using namespace duvo2;
using namespace duvo2::testing;

namespace {

// The exact text the settings file must hold after OK is pressed on a dialog that opened with all
// defaults.
const char* const DEFAULT_FILE = duvo2::testing::DEFAULT_SETTINGS_FILE;

// Returns the "value" property of each checked button, in group order. The result is empty when
// nothing is checked and has more than one entry if several buttons are checked, so a list of one
// shows the group held a single choice.
QStringList checked_values(const std::vector<QRadioButton*>& buttons) {
    QStringList values;
    for (const auto* b : buttons) {
        if (b->isChecked()) values << b->property("value").toString();
    }
    return values;
}

// Searches the flicker group first, then the quality group, and returns nullptr on no match.
// Callers click the result directly, so they pass only values that belong to one of the groups.
QRadioButton* radio(const desktop::SettingsDialog& dialog, const QString& value) {
    for (auto* b : dialog.flicker_buttons()) {
        if (b->property("value").toString() == value) return b;
    }
    for (auto* b : dialog.quality_buttons()) {
        if (b->property("value").toString() == value) return b;
    }
    return nullptr;
}

}  // namespace

class SettingsDialogTest : public QObject {
    Q_OBJECT

private:
    // A scoped home gives each test its own desktop folder, which the dialog shows as the default
    // save folder.
    std::unique_ptr<ScopedHome> home_;
    std::unique_ptr<TempDir> dir_;
    FakeDialogs dialogs_;

    // The cfg folder does not exist beforehand, so a test that finds this file after OK shows that
    // saving created the folder too.
    [[nodiscard]] fs::path settings_file() const { return dir_->path() / "cfg" / "settings.json"; }

private slots:
    void initTestCase() { quiet_offscreen_warnings(); }
    // Each test gets a new home and a new folder, so no settings file from one test is read by
    // another.
    void init() {
        home_ = std::make_unique<ScopedHome>();
        dir_ = std::make_unique<TempDir>();
        dialogs_ = FakeDialogs();
    }
    // The objects are released in the reverse order of their creation in init().
    void cleanup() {
        dir_.reset();
        home_.reset();
    }

    // Without a settings file the dialog shows the defaults: detection and browser on, arrow keys
    // off, fast flicker, standard quality, and the home's desktop folder. Opening the dialog
    // writes nothing.
    void opensWithDefaultsWithoutFile() {
        desktop::Settings settings(settings_file());
        desktop::SettingsDialog dialog(nullptr, settings, dialogs_);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("環境設定"));
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize);
        QCOMPARE(dialog.tabs()->count(), 1);
        QCOMPARE(dialog.tabs()->tabText(0), QStringLiteral("一般"));
        QCOMPARE(dialog.detect_check()->text(), QStringLiteral("ページ追加/削除を検知する"));
        QCOMPARE(dialog.arrow_check()->text(),
                 QStringLiteral("矢印キー（← →）でページをまたいで移動する"));
        QCOMPARE(dialog.browser_check()->text(),
                 QStringLiteral("レポート生成後にブラウザで自動的に開く"));
        QVERIFY(dialog.detect_check()->isChecked());
        QVERIFY(!dialog.arrow_check()->isChecked());
        QVERIFY(dialog.browser_check()->isChecked());
        QCOMPARE(checked_values(dialog.flicker_buttons()), QStringList{"fast"});
        QCOMPARE(checked_values(dialog.quality_buttons()), QStringList{"standard"});
        QCOMPARE(dialog.flicker_buttons()[0]->text(), QStringLiteral("速い"));
        QCOMPARE(dialog.flicker_buttons()[1]->text(), QStringLiteral("遅い"));
        QStringList quality_labels;
        for (auto* b : dialog.quality_buttons()) quality_labels << b->text();
        QCOMPARE(quality_labels, (QStringList{"高画質", "標準", "軽量", "最軽量"}));
        QCOMPARE(dialog.folder_field()->text(), qs(home_->desktop()));
        QVERIFY(dialog.folder_field()->isReadOnly());
        QCOMPARE(dialog.change_button()->text(), QStringLiteral("変更..."));
        QCOMPARE(dialog.reset_button()->text(), QStringLiteral("デスクトップに戻す"));
        QCOMPARE(dialog.cancel_button()->text(), QStringLiteral("キャンセル"));
        QVERIFY(dialog.ok_button()->isDefault());
        QVERIFY(!fs::exists(settings_file()));
    }

    // Pressing OK with nothing changed still writes a file, and it must match the default text
    // exactly, all six keys included.
    void okWithoutChangeWritesAllSixKeys() {
        desktop::Settings settings(settings_file());
        desktop::SettingsDialog dialog(nullptr, settings, dialogs_);
        dialog.ok_button()->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(qs(read_file(settings_file())), QString::fromUtf8(DEFAULT_FILE));
    }

    // Each row clicks one control away from its default. The stored column is the JSON text of the
    // value: booleans appear bare, strings with their quotes.
    void okStoresTheControls_data() {
        QTest::addColumn<QString>("click");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::newRow("detection off") << "detect" << "detect_page_changes" << "false";
        QTest::newRow("arrow keys on") << "arrow" << "arrow_key_navigation" << "true";
        QTest::newRow("browser off") << "browser" << "auto_open_browser" << "false";
        QTest::newRow("slow flicker") << "slow" << "flicker_speed" << "\"slow\"";
        QTest::newRow("high quality") << "high" << "report_quality" << "\"high\"";
        QTest::newRow("light quality") << "light" << "report_quality" << "\"light\"";
        QTest::newRow("lightest quality") << "lightest" << "report_quality" << "\"lightest\"";
    }
    // Checks the value in memory, then in a new Settings that reads the file from disk, and checks
    // that the file still holds exactly six keys.
    void okStoresTheControls() {
        QFETCH(QString, click);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        desktop::Settings settings(settings_file());
        desktop::SettingsDialog dialog(nullptr, settings, dialogs_);
        if (click == "detect") dialog.detect_check()->click();
        else if (click == "arrow") dialog.arrow_check()->click();
        else if (click == "browser") dialog.browser_check()->click();
        else radio(dialog, click)->click();
        dialog.ok_button()->click();
        QCOMPARE(qs(settings.get(key.toStdString()).dump()), stored);
        desktop::Settings reread(settings_file());
        QCOMPARE(qs(reread.get(key.toStdString()).dump()), stored);
        QCOMPARE(reread.data().size(), std::size_t{6});
    }

    // Covers the three ways of leaving without OK: the キャンセル button, the Escape key and the
    // window's close button.
    void leavingWithoutOkChangesNothing_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("キャンセル") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close button") << "close";
    }
    // A checkbox, a radio button and the folder are all changed first, so the test shows that none
    // of them reaches the settings or the disk.
    void leavingWithoutOkChangesNothing() {
        QFETCH(QString, way);
        desktop::Settings settings(settings_file());
        const desktop::Json before = settings.data();
        desktop::SettingsDialog dialog(nullptr, settings, dialogs_);
        dialog.show();
        dialog.detect_check()->click();
        radio(dialog, "slow")->click();
        dialog.reset_button()->click();
        if (way == "cancel") dialog.cancel_button()->click();
        else if (way == "escape") QTest::keyClick(dialog.detect_check(), Qt::Key_Escape);
        else dialog.close();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        QVERIFY(settings.data() == before);
        QVERIFY(!fs::exists(settings_file()));
    }

    void returnConfirmsWherever_data() {
        QTest::addColumn<QString>("focus");
        QTest::newRow("check button") << "check";
        QTest::newRow("radio button") << "radio";
        QTest::newRow("変更... button") << "change";
    }
    // Return on any control, even the 変更... push button, triggers the default OK button instead of
    // the focused control.
    void returnConfirmsWherever() {
        QFETCH(QString, focus);
        desktop::Settings settings(settings_file());
        desktop::SettingsDialog dialog(nullptr, settings, dialogs_);
        dialog.show();
        QWidget* target = focus == "check"   ? static_cast<QWidget*>(dialog.arrow_check())
                          : focus == "radio" ? static_cast<QWidget*>(radio(dialog, "slow"))
                                             : static_cast<QWidget*>(dialog.change_button());
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialogs_.shown.empty());  // "変更..." did not open its chooser
        QVERIFY(fs::exists(settings_file()));
    }

    void desktopIsStoredAsEmptyText_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("デスクトップに戻す") << "reset";
        QTest::newRow("変更... choosing the Desktop") << "choose";
    }
    // The settings start with a real folder. Either way the field then shows the desktop path, yet
    // OK stores empty text, so the desktop is kept as "no folder set" and not as a fixed path.
    void desktopIsStoredAsEmptyText() {
        QFETCH(QString, way);
        desktop::Settings settings(settings_file());
        settings.set("report_save_dir", "/srv/レポート");
        desktop::SettingsDialog dialog(nullptr, settings, dialogs_);
        QCOMPARE(dialog.folder_field()->text(), QStringLiteral("/srv/レポート"));
        if (way == "reset") {
            dialog.reset_button()->click();
        } else {
            // The fake folder chooser returns the queued answers in order; here it returns the
            // desktop.
            dialogs_.folders.push_back(home_->desktop());
            dialog.change_button()->click();
        }
        QCOMPARE(dialog.folder_field()->text(), qs(home_->desktop()));
        dialog.ok_button()->click();
        QCOMPARE(qs(settings.get_text("report_save_dir")), QString());
        // Checks the raw file text as well, so the empty value is really written to disk and not
        // only held in memory.
        QVERIFY(read_file(settings_file()).find("\"report_save_dir\": \"\"") != std::string::npos);
    }

    void changeFolder_data() {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("stored");
        QTest::newRow("another folder") << true << "/srv/他のフォルダ";
        QTest::newRow("dismissed") << false << "/srv/レポート";
    }
    // A nullopt answer stands for a dismissed chooser: the field and the stored folder keep their
    // earlier value.
    void changeFolder() {
        QFETCH(bool, chosen);
        QFETCH(QString, stored);
        desktop::Settings settings(settings_file());
        settings.set("report_save_dir", "/srv/レポート");
        desktop::SettingsDialog dialog(nullptr, settings, dialogs_);
        if (chosen) dialogs_.folders.push_back("/srv/他のフォルダ");
        else dialogs_.folders.push_back(std::nullopt);
        dialog.change_button()->click();
        const auto asked = dialogs_.of_kind("folder");
        QCOMPARE(asked.size(), std::size_t{1});
        QCOMPARE(qs(asked[0].title), QStringLiteral("レポートの保存先フォルダを選択"));
        // The chooser starts in the folder the field shows and has the settings dialog as its
        // parent.
        QCOMPARE(qs(asked[0].text), QStringLiteral("/srv/レポート"));  // starts in the shown folder
        QCOMPARE(asked[0].parent, static_cast<QWidget*>(&dialog));
        QCOMPARE(dialog.folder_field()->text(), stored);
        dialog.ok_button()->click();
        QCOMPARE(qs(settings.get_text("report_save_dir")), stored);
    }

    void radioValueOutsideItsSet_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("flicker") << "flicker_speed" << "medium";
        QTest::newRow("quality") << "report_quality" << "best";
    }
    // A stored value outside its group's choices leaves every button in the group unchecked.
    // Pressing OK then keeps that value instead of overwriting it.
    void radioValueOutsideItsSet() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        desktop::Settings settings(settings_file());
        settings.set(key.toStdString(), value.toStdString());
        desktop::SettingsDialog dialog(nullptr, settings, dialogs_);
        const auto& group =
            key == "flicker_speed" ? dialog.flicker_buttons() : dialog.quality_buttons();
        QVERIFY(checked_values(group).isEmpty());
        dialog.ok_button()->click();
        QCOMPARE(qs(settings.get_text(key.toStdString())), value);
    }

    // The two radio groups are separate exclusive sets: a choice in one does not clear the choice
    // in the other.
    void groupsAreIndependent() {
        desktop::Settings settings(settings_file());
        desktop::SettingsDialog dialog(nullptr, settings, dialogs_);
        radio(dialog, "slow")->click();
        radio(dialog, "lightest")->click();
        QCOMPARE(checked_values(dialog.flicker_buttons()), QStringList{"slow"});
        QCOMPARE(checked_values(dialog.quality_buttons()), QStringList{"lightest"});
    }

    // _show_settings_dialog blocks while the modal dialog is open. The zero-delay shot fires
    // inside that modal loop, records the dialog and presses Escape, so the call returns without
    // writing a file.
    void showIsModalChildAndWaits() {
        desktop::Settings settings(settings_file());
        QMainWindow owner;
        owner.show();
        QString title;
        QWidget* parent = nullptr;
        bool modal = false;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            title = box->windowTitle();
            parent = box->parentWidget();
            modal = box->isModal();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        desktop::_show_settings_dialog(&owner, settings, dialogs_);
        QCOMPARE(title, QStringLiteral("環境設定"));
        QCOMPARE(parent, static_cast<QWidget*>(&owner));
        QVERIFY(modal);
        QVERIFY(!fs::exists(settings_file()));
    }
};

// QTEST_MAIN builds the QApplication and runs every private slot, calling init and cleanup around
// each test.
QTEST_MAIN(SettingsDialogTest)
#include "tst_settings_dialog.moc"
