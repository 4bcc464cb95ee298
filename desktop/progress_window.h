#pragma once
// One comparison on a worker thread behind a small progress window with a
// moving indicator, the live status text and a cancel button.

#include <QMainWindow>
#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "engine/comparison_run.h"

class QLabel;
class QPushButton;
class QTimer;

namespace duvo2::desktop {

class BrowserOpener;
class DesktopDialogs;

// The ten texts of the indicator: the black circle runs to the end and back.
inline constexpr std::array<const char*, 10> FRAMES = {
    "●○○○○○", "○●○○○○", "○○●○○○", "○○○●○○", "○○○○●○",
    "○○○○○●", "○○○○●○", "○○○●○○", "○○●○○○", "○●○○○○",
};

inline constexpr int POLL_INTERVAL_MS = 200;
inline constexpr const char* INITIAL_STATUS = "処理を開始しています...";

// What the worker hands to the main thread. Every field has one writer; the
// worker publishes `result` or `error` (or `cancelled`) before `done`.
class ProgressState {
public:
    void set_status(std::string text);
    [[nodiscard]] std::string status() const;

    std::optional<engine::RunResult> result;  // worker, before done
    std::exception_ptr error;                 // worker, before done
    std::atomic<bool> cancelled{false};       // worker, before done
    std::atomic<bool> done{false};            // worker, last, release
    int frame = 0;                            // the poll alone

private:
    mutable std::mutex mutex_;
    std::string status_ = INITIAL_STATUS;
};

// The window of one comparison. It only shows `state` and sets `cancel_event`;
// _run_with_progress owns the thread and the event loop.
class ProgressWindow : public QMainWindow {
    Q_OBJECT
public:
    ProgressWindow(bool ranges_given, std::atomic<bool>& cancel_event, ProgressState& state);

    // Shows the latest status and the next frame; emits finished once the
    // worker is done, else polls again after POLL_INTERVAL_MS.
    void poll();
    void start_polling();
    void on_cancel();

    [[nodiscard]] QLabel* heading() const { return heading_; }
    [[nodiscard]] QLabel* notice() const { return notice_; }  // nullptr without page ranges
    [[nodiscard]] QLabel* status_line() const { return status_line_; }
    [[nodiscard]] QLabel* indicator() const { return indicator_; }
    [[nodiscard]] QPushButton* cancel_button() const { return cancel_button_; }

signals:
    void finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::atomic<bool>& cancel_event_;
    ProgressState& state_;
    QLabel* heading_ = nullptr;
    QLabel* notice_ = nullptr;
    QLabel* status_line_ = nullptr;
    QLabel* indicator_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QTimer* timer_ = nullptr;
};

struct ProgressParams {
    std::string path_a;
    std::string path_b;
    std::string path_out;
    engine::Password pw_a;
    engine::Password pw_b;
    int dpi = engine::DEFAULT_DPI;
    int amplify = engine::DEFAULT_AMPLIFY;
    bool detect = true;
    std::string path_out_str;  // shown in the completion box and opened in the browser
    bool arrow_key_nav = false;
    bool auto_open_browser = true;
    engine::OptionalPageSet pages_a;
    engine::OptionalPageSet pages_b;
    int flicker_ms = engine::DEFAULT_FLICKER_MS;
    int img_quality = engine::DEFAULT_IMG_QUALITY;
};

using Runner = std::function<engine::RunResult(const engine::RunParams&)>;

// "差分レポートを生成しました。\n\n差分あり: 2 ページ\n…\n\n保存先:\n{path}"
std::string completion_text(const engine::RunResult& result, const std::string& path_out_str);

// Runs the comparison behind the progress window. Returns after success (the
// completion box shown, then the browser), after a cancellation (the report
// deleted, silently) and after an input error (its box shown); any other
// failure is raised again once the window is gone. `runner` is engine::run
// except where a tool needs to hold the run back.
void _run_with_progress(const ProgressParams& params, DesktopDialogs& dialogs,
                        BrowserOpener& browser, const Runner& runner = engine::run,
                        std::ostream& console = std::cout);

}  // namespace duvo2::desktop
