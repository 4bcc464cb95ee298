#pragma once
// The launcher: choose the Before and After PDFs, optionally page ranges,
// and reach the settings dialog.

#include <QMainWindow>
#include <exception>
#include <optional>
#include <string>

#include "engine/local_time.h"
#include "engine/page_ranges.h"
#include "settings.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace duvo2::desktop {

class BrowserOpener;
class DesktopDialogs;

enum class UpdateAvailability { yes, no, no_information };

// What the launcher knows about newer versions. Version texts read YYYY.MM.DD.
struct UpdateStatus {
    UpdateAvailability update_available = UpdateAvailability::no_information;
    std::string latest_version;
    std::string app_version;
};

// There is no update source: the record always says no information.
UpdateStatus _launcher_status_summary();

// Opened by a click on the update notice.
inline constexpr const char* DOWNLOAD_PAGE_URL = "https://example.com/duvo2/download";

// The two files, the report path and the two page selections; all five are
// absent after a cancellation.
struct LauncherResult {
    std::optional<std::string> before;
    std::optional<std::string> after;
    std::optional<std::string> report;
    engine::OptionalPageSet pages_a;
    engine::OptionalPageSet pages_b;
    [[nodiscard]] bool cancelled() const { return !before; }
};

// The window and its whole flow: Start validates the ranges and leads through
// both choosers; a dismissed chooser returns to waiting. `finished` is emitted
// once the window has its result (files chosen, or cancelled).
class LauncherWindow : public QMainWindow {
    Q_OBJECT
public:
    LauncherWindow(Settings& settings, DesktopDialogs& dialogs, BrowserOpener& browser,
                   const UpdateStatus& status, engine::LocalClock clock = engine::local_now);

    void on_start();
    void on_cancel();
    void open_settings();
    void _toggle_range_detail();
    void _open_download();

    // "" while waiting, "start" while the choosers are open, "cancel".
    [[nodiscard]] const std::string& action() const { return action_; }
    [[nodiscard]] bool returning() const { return returning_; }
    [[nodiscard]] const LauncherResult& result() const { return result_; }
    // A failure inside a handler ends the launcher; ask_files_gui raises it
    // again outside the event loop, which exceptions must not cross.
    [[nodiscard]] std::exception_ptr failure() const { return failure_; }

    [[nodiscard]] QPushButton* start_button() const { return start_; }
    [[nodiscard]] QPushButton* cancel_button() const { return cancel_; }
    [[nodiscard]] QCheckBox* range_check() const { return use_page_range_; }
    [[nodiscard]] QWidget* range_section() const { return range_section_; }
    [[nodiscard]] QLineEdit* pages_a_field() const { return pages_a_; }
    [[nodiscard]] QLineEdit* pages_b_field() const { return pages_b_; }
    [[nodiscard]] QLabel* hint() const { return hint_; }
    [[nodiscard]] QLabel* update_notice() const { return notice_; }     // nullptr unless yes
    [[nodiscard]] QLabel* version_line() const { return version_; }     // nullptr unless shown
    [[nodiscard]] QAction* settings_action() const { return settings_action_; }

signals:
    void finished();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_menu();
    void choose_files();
    std::optional<std::string> choose_pdf(const char* title);
    void back_to_front();
    void finish(LauncherResult result);
    template <typename Step>
    void guarded(Step step);
    [[nodiscard]] std::string report_path() const;

    Settings& settings_;
    DesktopDialogs& dialogs_;
    BrowserOpener& browser_;
    engine::LocalClock clock_;
    std::string action_;
    bool returning_ = false;
    LauncherResult result_;
    std::exception_ptr failure_;

    QPushButton* start_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QCheckBox* use_page_range_ = nullptr;
    QWidget* range_section_ = nullptr;
    QLineEdit* pages_a_ = nullptr;
    QLineEdit* pages_b_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* notice_ = nullptr;
    QLabel* version_ = nullptr;
    QAction* settings_action_ = nullptr;
};

// Shows the launcher and returns its result once files are chosen or the user
// cancels.
LauncherResult ask_files_gui(Settings& settings, DesktopDialogs& dialogs, BrowserOpener& browser,
                             engine::LocalClock clock = engine::local_now,
                             const UpdateStatus& status = _launcher_status_summary());

}  // namespace duvo2::desktop
