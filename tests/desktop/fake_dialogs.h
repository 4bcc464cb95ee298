#pragma once
// Stand-ins for the person in front of the desktop application: scripted
// answers for the choosers, prompts and questions, and a record of every box.

#include <QApplication>
#include <QWidget>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/browser_opener.h"
#include "desktop/desktop_ui.h"
#include "desktop/progress_window.h"
#include "test_support.h"

namespace duvo2::testing {

// The progress window on screen, if any.
inline desktop::ProgressWindow* open_progress_window() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* p = qobject_cast<desktop::ProgressWindow*>(w); p && p->isVisible()) return p;
    }
    return nullptr;
}

// One call that reached the person: a chooser, a prompt, a box or a question.
struct Shown {
    std::string kind;  // "open", "folder", "password", "info", "error", "yes_no"
    QWidget* parent = nullptr;
    bool parent_visible = false;
    std::string title;
    std::string text;  // the box's text, the prompt's label, or the chooser's start folder
    std::vector<desktop::FileFilter> filters;
};

class FakeDialogs : public desktop::DesktopDialogs {
public:
    std::deque<std::optional<std::string>> files;
    std::deque<std::optional<std::string>> folders;
    std::deque<std::optional<std::string>> passwords;
    std::deque<bool> answers;
    std::vector<Shown> shown;
    std::vector<std::string>* events = nullptr;  // shared with FakeBrowser, for ordering
    bool choosers_fail = false;

    std::optional<std::string> choose_open_file(QWidget* parent, const std::string& title,
                                                const std::vector<desktop::FileFilter>& filters) override {
        note({"open", parent, visible(parent), title, "", filters});
        if (choosers_fail) throw std::runtime_error("the chooser broke");
        return next(files);
    }
    std::optional<std::string> choose_folder(QWidget* parent, const std::string& title,
                                             const std::string& start) override {
        note({"folder", parent, visible(parent), title, start, {}});
        return next(folders);
    }
    std::optional<std::string> ask_password(QWidget* parent, const std::string& title,
                                            const std::string& label) override {
        note({"password", parent, visible(parent), title, label, {}});
        return next(passwords);
    }
    void show_info(QWidget* parent, const std::string& title, const std::string& text) override {
        note({"info", parent, visible(parent), title, text, {}});
    }
    void show_error(QWidget* parent, const std::string& title, const std::string& text) override {
        note({"error", parent, visible(parent), title, text, {}});
    }
    bool ask_yes_no(QWidget* parent, const std::string& title, const std::string& text) override {
        note({"yes_no", parent, visible(parent), title, text, {}});
        if (answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    [[nodiscard]] std::vector<Shown> of_kind(const std::string& kind) const {
        std::vector<Shown> found;
        for (const auto& s : shown) {
            if (s.kind == kind) found.push_back(s);
        }
        return found;
    }

private:
    static bool visible(QWidget* w) { return w && w->isVisible(); }
    static std::optional<std::string> next(std::deque<std::optional<std::string>>& queue) {
        if (queue.empty()) return std::nullopt;  // an unscripted chooser is dismissed
        auto value = queue.front();
        queue.pop_front();
        return value;
    }
    void note(Shown s) {
        if (events) events->push_back(s.kind + ":" + s.title);
        shown.push_back(std::move(s));
    }
};

class FakeBrowser : public desktop::BrowserOpener {
public:
    std::vector<std::string> opened;
    std::vector<std::string>* events = nullptr;
    void open(const std::string& uri) override {
        if (events) events->push_back("browser:" + uri);
        opened.push_back(uri);
    }
};

// Points HOME at a fresh folder for the test's lifetime, so that ~/Desktop
// and the settings never touch the real home folder.
class ScopedHome {
public:
    ScopedHome() : saved_(qgetenv("HOME")) { qputenv("HOME", dir_.path().string().c_str()); }
    ~ScopedHome() { qputenv("HOME", saved_); }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;
    [[nodiscard]] const fs::path& path() const { return dir_.path(); }
    [[nodiscard]] std::string desktop() const { return (dir_.path() / "Desktop").string(); }

private:
    TempDir dir_;
    QByteArray saved_;
};

// The offscreen platform cannot raise windows or pass size hints on; its
// complaints about that say nothing about the program.
inline void quiet_offscreen_warnings() {
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                         const QString& message) {
        if (message.startsWith(QLatin1String("This plugin does not support"))) return;
        if (previous) previous(type, context, message);
    });
}

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace duvo2::testing
