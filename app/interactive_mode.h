#pragma once
// The desktop application: launcher, passwords, progress window, one comparison.

#include <functional>
#include <ostream>

#include "command_line.h"
#include "desktop/launcher_window.h"
#include "desktop/settings.h"

namespace duvo2::desktop {
class BrowserOpener;
class DesktopDialogs;
}  // namespace duvo2::desktop

namespace duvo2::app {

// Standard error's answer when the desktop application cannot reach a display.
inline constexpr const char* NO_DISPLAY_MESSAGE =
    "デスクトップ画面を表示できません（ディスプレイに接続できません）。\n"
    "コンソールで比較するには、2つのPDFファイルを指定してください:\n"
    "  duvo2 修正前.pdf 修正後.pdf [--out レポート.html]";

inline constexpr int SLOW_FLICKER_MS = 600;
inline constexpr int FAST_FLICKER_MS = 200;

// 600 ms for exactly "slow", else 200 ms.
int flicker_interval(const desktop::Settings& settings);
// "high" 90, "standard" 75, "light" 60, "lightest" 40, anything else 75.
int jpeg_quality(const desktop::Settings& settings);

// "Before: {n_a}ページ ／ After: {n_b}ページ と、ページ数が異なります。…"
std::string page_count_question(int n_a, int n_b);

// Where interactive mode meets the person and the outside world.
struct InteractiveServices {
    std::function<desktop::LauncherResult(desktop::Settings&)> ask_files;
    desktop::DesktopDialogs& dialogs;
    desktop::BrowserOpener& browser;
    std::ostream& out;
};

// The loop: launcher, passwords, page-count question, progress window. Needs
// a QApplication. Returns the exit status.
int run_interactive(const CommandLine& args, desktop::Settings& settings,
                    InteractiveServices& services);

// Creates the QApplication and runs the loop with the real dialogs and browser.
int interactive_mode(const CommandLine& args, desktop::Settings& settings, int argc, char** argv);

}  // namespace duvo2::app
