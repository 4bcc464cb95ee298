/*
 * Runs the desktop application: Qt start-up, then a loop of launcher, passwords, page-count
 * question and progress window. previous_handler and held_back are shared by start_up_handler and
 * pass_on_held_back. The required order is: install the handler, create QApplication, restore the
 * old handler, then pass on the held lines. Each pass of run_interactive reads the settings anew
 * and hands one comparison to the progress window, which ends the loop with 0. Cancelling also
 * returns 0; an unreadable PDF shows an error box and reopens the launcher, and any other error
 * ends with 1.
 */
#include "interactive_mode.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <utility>
#include <vector>

#include "desktop/browser_opener.h"
#include "desktop/desktop_ui.h"
#include "desktop/dialog_root.h"
#include "desktop/password_dialog.h"
#include "desktop/passwords.h"
#include "desktop/progress_window.h"
#include "engine/errors.h"
#include "engine/pdf_access.h"

namespace duvo2::app {
namespace {

// Both page counts, or nothing when either cannot be read.
std::optional<std::pair<int, int>> page_counts(const std::string& path_a, const engine::Password& pw_a,
                                               const std::string& path_b,
                                               const engine::Password& pw_b) {
    // Any failure to count either file yields nothing, so the page-count question is skipped and
    // the comparison goes ahead.
    try {
        const int n_a = engine::_pdf_page_count(path_a, pw_a);
        const int n_b = engine::_pdf_page_count(path_b, pw_b);
        return std::pair{n_a, n_b};
    } catch (...) {
        return std::nullopt;
    }
}

// Qt ends the process with abort() when it cannot reach a display. While the
// application object is created, such a fatal message is turned into the
// program's own answer: what happened, how to compare without a display, and
// exit status 1.
// Qt's own lines of the start-up are held back, so that the first thing a
// user reads is never Qt's English; they are passed on once the start worked.
QtMessageHandler previous_handler = nullptr;
std::vector<std::pair<QtMsgType, QString>> held_back;

// Non-fatal messages are only queued. A fatal one prints the program's message, then the held
// lines, then Qt's own message, and _Exit(1) ends the process before Qt can abort.
void start_up_handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        held_back.emplace_back(type, message);
        return;
    }
    std::cerr << NO_DISPLAY_MESSAGE << "\n\n詳細:\n";
    for (const auto& [kind, text] : held_back) std::cerr << text.toStdString() << "\n";
    std::cerr << message.toStdString() << std::endl;
    std::_Exit(1);
}

void pass_on_held_back() {
    for (const auto& [type, text] : held_back) {
        // Held messages carry an empty context because the original one was not kept.
        if (previous_handler) previous_handler(type, QMessageLogContext(), text);
        else std::cerr << text.toStdString() << std::endl;
    }
    held_back.clear();
}

}  // namespace

int flicker_interval(const desktop::Settings& settings) {
    const desktop::Json value = settings.get("flicker_speed");
    // Any value other than the exact string "slow", including a non-string, gives the fast
    // interval.
    return value.is_string() && value.get<std::string>() == "slow" ? SLOW_FLICKER_MS
                                                                   : FAST_FLICKER_MS;
}

int jpeg_quality(const desktop::Settings& settings) {
    const std::string value = settings.get_text("report_quality");
    if (value == "high") return 90;
    if (value == "light") return 60;
    if (value == "lightest") return 40;
    // Unknown or empty values fall back to 75, the same as "standard".
    return 75;
}

std::string page_count_question(int n_a, int n_b) {
    return "Before: " + std::to_string(n_a) + "ページ ／ After: " + std::to_string(n_b) +
           "ページ と、ページ数が異なります。\n\n"
           "現在はページ追加/削除の自動検知がオフのため、先頭から順に1対1で比較し、余ったページは「追加」または「削除」として表示されます。\n\n"
           "このまま比較を続けますか？\n"
           "（設定で「ページ追加/削除の検知」をオンにすると、ページのずれを自動で補正できます）";
}

int run_interactive(const CommandLine& args, desktop::Settings& settings,
                    InteractiveServices& services) {
    for (;;) {
        const desktop::LauncherResult chosen = services.ask_files(settings);
        if (chosen.cancelled()) return 0;

        // Read anew for each pass: the settings dialog may have changed them.
        const bool detect = settings.get_bool("detect_page_changes");
        const bool arrow_keys = settings.get_bool("arrow_key_navigation");
        const bool open_browser = settings.get_bool("auto_open_browser");
        const int flicker_ms = flicker_interval(settings);
        const int quality = jpeg_quality(settings);

        try {
            services.out << "[0/3] PDFのパスワード確認中..." << std::endl;
            desktop::DialogPasswordPrompt prompt(services.dialogs);
            const engine::Password pw_a =
                desktop::resolve_password(*chosen.before, true, prompt, services.out);
            const engine::Password pw_b =
                desktop::resolve_password(*chosen.after, true, prompt, services.out);

            // The question is asked only when detection is off and neither side has a page range,
            // since ranges choose the pages explicitly.
            if (!detect && !chosen.pages_a && !chosen.pages_b) {
                const auto counts = page_counts(*chosen.before, pw_a, *chosen.after, pw_b);
                if (counts && counts->first != counts->second) {
                    bool go_on = false;
                    {
                        // The dialog root is scoped so that it is destroyed before continue
                        // returns to the launcher.
                        const desktop::_dialog_root root;
                        go_on = services.dialogs.ask_yes_no(
                            root.window(), "ページ数が異なります",
                            page_count_question(counts->first, counts->second));
                    }
                    if (!go_on) continue;
                }
            }

            desktop::ProgressParams params;
            params.path_a = *chosen.before;
            params.path_b = *chosen.after;
            params.path_out = *chosen.report;
            params.pw_a = pw_a;
            params.pw_b = pw_b;
            params.dpi = args.dpi;
            params.amplify = args.amplify;
            params.detect = detect;
            params.path_out_str = *chosen.report;
            params.arrow_key_nav = arrow_keys;
            params.auto_open_browser = open_browser;
            params.pages_a = chosen.pages_a;
            params.pages_b = chosen.pages_b;
            params.flicker_ms = flicker_ms;
            params.img_quality = quality;
            desktop::_run_with_progress(params, services.dialogs, services.browser, engine::run,
                                        services.out);
            // One finished comparison ends the application; only the unreadable-PDF case loops
            // back to the launcher.
            return 0;
        } catch (const engine::InvalidPDFError& e) {
            const desktop::_dialog_root root;
            services.dialogs.show_error(root.window(), "PDFを開けません", e.what());
        } catch (...) {
            const std::string text = engine::diagnostic_text(std::current_exception());
            // Showing the error box may itself fail, for example without a display, and must not
            // hide the status.
            try {
                const desktop::_dialog_root root;
                services.dialogs.show_error(root.window(), "エラーが発生しました", text);
            } catch (...) {
                // The program ends with status 1 whether or not the box could be shown.
            }
            return 1;
        }
    }
}

int interactive_mode(const CommandLine& args, desktop::Settings& settings, int argc, char** argv) {
    previous_handler = qInstallMessageHandler(start_up_handler);
    // QApplication is the step that can fail fatally without a display; the handler is restored as
    // soon as it has succeeded.
    QApplication application(argc, argv);
    qInstallMessageHandler(previous_handler);
    pass_on_held_back();
    desktop::install_qt_translations();
    // Windows come and go one after another; none of them ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    desktop::QtDialogs dialogs;
    desktop::SystemBrowserOpener browser;
    // The launcher callback captures dialogs and browser by reference; both locals outlive
    // run_interactive.
    InteractiveServices services{
        [&](desktop::Settings& s) { return desktop::ask_files_gui(s, dialogs, browser); }, dialogs,
        browser, std::cout};
    return run_interactive(args, settings, services);
}

}  // namespace duvo2::app
