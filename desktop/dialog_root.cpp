#include "dialog_root.h"

#include <QApplication>
#include <QMainWindow>

#include "desktop_ui.h"

namespace duvo2::desktop {

QMainWindow* existing_main_window() {
    // A visible window first: the launcher or the progress window.
    QMainWindow* hidden = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* main = qobject_cast<QMainWindow*>(widget);
        if (!main) continue;
        if (main->isVisible()) return main;
        if (!hidden) hidden = main;
    }
    return hidden;
}

_dialog_root::_dialog_root() {
    window_ = existing_main_window();
    if (!window_) {
        owned_ = std::make_unique<QMainWindow>();
        owned_->hide();
        // Boxes centre themselves on their parent: put the unseen one at the
        // middle of the screen, so that they appear there.
        centre_on_screen(*owned_);
        window_ = owned_.get();
    }
}

_dialog_root::~_dialog_root() {
    // Destroying a plain hidden window cannot fail; nothing to swallow here.
    owned_.reset();
}

}  // namespace duvo2::desktop
