#pragma once
// The parent window of message boxes and prompts shown outside the launcher
// and the settings dialog.

#include <memory>

class QMainWindow;
class QWidget;

namespace duvo2::desktop {

// A scope that yields a parent window: the application's main window when one
// exists, else a hidden main window made for this scope alone and destroyed
// when the scope ends. Boxes need a parent so that they stay above the
// application, but a second visible main window would confuse the user.
class _dialog_root {
public:
    _dialog_root();
    ~_dialog_root();
    _dialog_root(const _dialog_root&) = delete;
    _dialog_root& operator=(const _dialog_root&) = delete;

    [[nodiscard]] QWidget* window() const { return window_; }
    // Whether this scope made the window (and will destroy it).
    [[nodiscard]] bool created() const { return owned_ != nullptr; }

private:
    std::unique_ptr<QMainWindow> owned_;
    QWidget* window_ = nullptr;
};

// The application's existing main window, or nullptr.
QMainWindow* existing_main_window();

}  // namespace duvo2::desktop
