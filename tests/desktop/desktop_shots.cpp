// duvo2-desktop-shots OUT-FOLDER
//
// Builds each window of the desktop application with real widgets, shows it
// and saves a PNG of it, so that a person can check the looks:
//   launcher.png            the launcher with its range section open
//   launcher-update.png     the launcher with an update notice
//   settings.png            the settings dialog with the stored defaults
//   password.png            the password prompt after a wrong password, three characters typed
//   progress.png            the progress window during a real comparison
//   progress-ranges.png     the same with page ranges given (red notice)
// Meant to run under Xvfb (scripts/desktop-screenshots); needs DUVO2_FIXTURE_BIN.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <iostream>
#include <thread>

#include "desktop/browser_opener.h"
#include "desktop/desktop_ui.h"
#include "desktop/launcher_window.h"
#include "desktop/password_dialog.h"
#include "desktop/progress_window.h"
#include "desktop/settings_dialog.h"
#include "test_support.h"

using namespace duvo2;
namespace fs = std::filesystem;

namespace {

fs::path out_dir;

// Lets the window system map and paint the window before it is grabbed.
void settle(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void save(QWidget& window, const char* name) {
    settle(window);
    const fs::path file = out_dir / name;
    if (!window.grab().save(QString::fromStdString(file.string()), "PNG")) {
        throw std::runtime_error("cannot write " + file.string());
    }
    std::cout << file.string() << "  " << window.width() << "x" << window.height() << std::endl;
}

void launcher_shots(desktop::Settings& settings, desktop::DesktopDialogs& dialogs,
                    desktop::BrowserOpener& browser) {
    desktop::LauncherWindow window(settings, dialogs, browser, desktop::_launcher_status_summary());
    window.range_check()->click();
    window.pages_a_field()->setText("4-5");
    desktop::centre_on_screen(window);
    save(window, "launcher.png");

    desktop::LauncherWindow update(settings, dialogs, browser,
                                   {desktop::UpdateAvailability::yes, "2027.01.05", "2026.12.15"});
    desktop::centre_on_screen(update);
    save(update, "launcher-update.png");
}

void settings_shot(desktop::Settings& settings, desktop::DesktopDialogs& dialogs) {
    desktop::SettingsDialog dialog(nullptr, settings, dialogs);
    save(dialog, "settings.png");
}

void password_shot() {
    desktop::PasswordDialog dialog(
        nullptr, desktop::PASSWORD_DIALOG_TITLE,
        QStringLiteral("パスワードが違います。\n「見積書_改訂版.pdf」のパスワードを入力してください:"));
    QTest::keyClicks(dialog.field(), "abc");
    save(dialog, "password.png");
}

// A real comparison, held on its first page until the picture is taken.
void progress_shot(const fs::path& work, bool ranges, const char* name,
                   desktop::DesktopDialogs& dialogs, desktop::BrowserOpener& browser) {
    desktop::ProgressParams params;
    params.path_a = testing::make_pdf(work / "a.pdf", {"595x842:pattern=1", "595x842:pattern=2"});
    params.path_b = testing::make_pdf(work / "b.pdf", {"595x842:pattern=1;rect=50,50,90,40,ff0000",
                                                       "595x842:pattern=2"});
    params.path_out = (work / "report.html").string();
    params.path_out_str = params.path_out;
    params.dpi = 72;
    if (ranges) params.pages_a = engine::PageSet::of({0, 1});
    const desktop::Runner held = [](const engine::RunParams& p) {
        engine::RunParams copy = p;
        copy.on_status = [inner = p.on_status, flag = p.cancel_event](const std::string& text) {
            inner(text);
            if (text.rfind("P.1 ", 0) == 0) {
                while (!flag->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        return engine::run(copy);
    };
    QTimer::singleShot(1200, [name] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<desktop::ProgressWindow*>(w); window && window->isVisible()) {
                save(*window, name);
                window->cancel_button()->click();
            }
        }
    });
    desktop::_run_with_progress(params, dialogs, browser, held);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: duvo2-desktop-shots OUT-FOLDER" << std::endl;
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    out_dir = fs::absolute(argv[1]);
    fs::create_directories(out_dir);
    try {
        testing::TempDir work;
        desktop::Settings settings(work.path() / "settings.json");
        desktop::QtDialogs dialogs;
        desktop::SystemBrowserOpener browser;
        launcher_shots(settings, dialogs, browser);
        settings_shot(settings, dialogs);
        password_shot();
        progress_shot(work.path(), false, "progress.png", dialogs, browser);
        progress_shot(work.path(), true, "progress-ranges.png", dialogs, browser);
    } catch (const std::exception& e) {
        std::cerr << "duvo2-desktop-shots: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
