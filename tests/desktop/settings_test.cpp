/*
 * Checks the JSON settings store. A Settings object reads the file at a given path once when it is
 * built and merges it over the table of defaults. get and set work only in memory, and nothing
 * reaches the disk until save(). Each test writes the file into a temporary folder before building
 * Settings, so the constructor sees exactly that text. A damaged file must silently give the
 * defaults. A failed save must print one line and leave both the values in memory and any old file
 * as they were.
 */
#include "desktop/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support.h"

namespace duvo2::desktop {
namespace {

using ::testing::IsEmpty;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// The exact text save() must produce when every key holds its default, as the first test checks.
const std::string DEFAULT_FILE = testing::DEFAULT_SETTINGS_FILE;

// Each test gets its own TempDir, so the settings file starts absent and no test sees another's
// files.
class SettingsStore : public ::testing::Test {
protected:
    // Two folders below the temporary folder. The first test shows that save() creates missing
    // parent folders.
    fs::path file() const { return dir.path() / "config" / "duvo2" / "settings.json"; }
    // The parent folders are created first because write_file is given a path whose folders may
    // not exist yet.
    void write(const std::string& text) {
        fs::create_directories(file().parent_path());
        testing::write_file(file(), text);
    }
    testing::TempDir dir;
};

// Reading an absent file must not create it. The file appears only after save(), and then holds
// the whole default table.
TEST_F(SettingsStore, WithoutAFileEveryKeyHasItsDefaultAndNothingIsWritten) {
    Settings s(file());
    EXPECT_EQ(s.get("detect_page_changes"), true);
    EXPECT_EQ(s.get("arrow_key_navigation"), false);
    EXPECT_EQ(s.get("auto_open_browser"), true);
    EXPECT_EQ(s.get("report_save_dir"), "");
    EXPECT_EQ(s.get("flicker_speed"), "fast");
    EXPECT_EQ(s.get("report_quality"), "standard");
    // A key outside the defaults table reads as JSON null rather than failing.
    EXPECT_TRUE(s.get("no_such_key").is_null());
    EXPECT_FALSE(fs::exists(file()));
    s.save();
    EXPECT_EQ(testing::read_file(file()), DEFAULT_FILE);
}

// Saved output lists the known keys in the defaults table's order, then members it does not know,
// such as x, with a two-space indent and no final newline.
TEST_F(SettingsStore, HandEditedFilesMergeInTableOrderKeepingUnknownMembers) {
    // An explicit null in the file replaces the default empty string rather than being dropped, as
    // the check on report_save_dir shows.
    write(R"({"x": 1, "flicker_speed": "slow", "report_save_dir": null})");
    Settings s(file());
    EXPECT_EQ(s.get("flicker_speed"), "slow");
    EXPECT_EQ(s.get("detect_page_changes"), true);
    EXPECT_TRUE(s.get("report_save_dir").is_null());
    // Non-ASCII text must be written back as raw UTF-8, not as escapes, per the expected file text
    // below.
    s.set("report_save_dir", "/home/u/レポート");
    s.save();
    EXPECT_EQ(testing::read_file(file()),
              "{\n"
              "  \"detect_page_changes\": true,\n"
              "  \"arrow_key_navigation\": false,\n"
              "  \"auto_open_browser\": true,\n"
              "  \"report_save_dir\": \"/home/u/レポート\",\n"
              "  \"flicker_speed\": \"slow\",\n"
              "  \"report_quality\": \"standard\",\n"
              "  \"x\": 1\n"
              "}");
}

TEST_F(SettingsStore, DamagedFilesGiveTheDefaultsSilently) {
    // Extremely deep nesting must become the defaults like any other bad file, not crash the
    // constructor.
    const std::string deep_array = std::string(100000, '[') + std::string(100000, ']');
    // Forty nested braces as a member's value. The whole file must give the defaults, with not
    // even report_quality taken from it.
    const std::string deep_value = "{\"report_quality\": " + std::string(40, '{') + std::string(40, '}') + "}";
    for (const std::string& text : {std::string("{not json"), std::string("42"), std::string("\"text\""),
                                   std::string("[1, 2]"), std::string("{\"flicker_speed\": \"\xff\"}"),
                                   std::string(""), deep_array, deep_value}) {
        // Only the first forty characters label a failing case, which keeps the huge inputs out of
        // the log.
        SCOPED_TRACE(text.substr(0, 40));
        write(text);
        ::testing::internal::CaptureStdout();
        Settings s(file());
        // Loading a damaged file is silent: nothing may appear on standard output.
        EXPECT_THAT(::testing::internal::GetCapturedStdout(), IsEmpty());
        // The comparison is with the whole defaults object, so no member of a damaged file may
        // survive.
        EXPECT_EQ(s.data(), settings_defaults());
    }
}

TEST_F(SettingsStore, FailedSaveReportsOneLineAndKeepsValuesAndTheOldFile) {
    write(DEFAULT_FILE);
    Settings s(file());
    // A byte that is not valid UTF-8, which the test expects save() to refuse.
    s.set("report_save_dir", std::string("bad \xff byte"));
    ::testing::internal::CaptureStdout();
    s.save();
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), StartsWith("設定の保存に失敗しました: "));
    EXPECT_EQ(testing::read_file(file()), DEFAULT_FILE);  // never half-written
    // The failed save leaves the value that was set in memory.
    EXPECT_EQ(s.get("report_save_dir"), "bad \xff byte");

    // A plain file stands where a folder is needed, so the settings path cannot be created. This
    // is a second way for save() to fail.
    testing::write_file(dir.path() / "plain-file", "");
    Settings blocked(dir.path() / "plain-file" / "settings.json");
    blocked.set("flicker_speed", "slow");
    ::testing::internal::CaptureStdout();
    blocked.save();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, StartsWith("設定の保存に失敗しました: "));
    // The failure report is exactly one line, the reason following the colon.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(blocked.get("flicker_speed"), "slow");
}

// HOME is changed for the rest of the process. Both the Desktop fallback and default_path() are
// derived from it when called.
TEST_F(SettingsStore, ReportFolderFallsBackToTheDesktop) {
    ::setenv("HOME", dir.path().c_str(), 1);
    Settings s(file());
    // The empty default string falls back to HOME/Desktop, and null does the same.
    EXPECT_EQ(_report_save_dir(s), dir.path() / "Desktop");
    s.set("report_save_dir", nullptr);
    EXPECT_EQ(_report_save_dir(s), dir.path() / "Desktop");
    s.set("report_save_dir", "~/reports");
    EXPECT_EQ(_report_save_dir(s), fs::path("~/reports"));  // no expansion
    // default_path() is HOME/.config/duvo2/settings.json.
    EXPECT_EQ(Settings::default_path(), dir.path() / ".config" / "duvo2" / "settings.json");
}

// Falsy values are null, zero, empty text and an empty array. Non-empty text counts as true even
// when it reads "no".
TEST(Truthiness, TestsHandEditedValuesLikeBooleans) {
    EXPECT_FALSE(truthy(Json()));
    EXPECT_FALSE(truthy(Json(0)));
    EXPECT_FALSE(truthy(Json("")));
    EXPECT_FALSE(truthy(Json::array()));
    EXPECT_TRUE(truthy(Json(1)));
    EXPECT_TRUE(truthy(Json("no")));
    EXPECT_TRUE(truthy(Json(true)));
}

}  // namespace
}  // namespace duvo2::desktop
