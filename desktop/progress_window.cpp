/*
 * Runs one comparison on a worker thread while the main thread shows a ProgressWindow inside a
 * nested event loop. The worker reports through ProgressState, with its status text behind a mutex
 * and its outcome published before the done flag; the window's single-shot timer polls that state.
 * Cancellation goes the other way, through one atomic flag that the button or a close attempt sets
 * and that is passed to the run. Once done is seen, the thread is joined and the window destroyed,
 * and only then is the report deleted, a dialog shown or the failure rethrown.
 */
#include "progress_window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "browser_opener.h"
#include "desktop_ui.h"
#include "dialog_root.h"
#include "engine/errors.h"

namespace duvo2::desktop {
namespace {

constexpr int WRAP_PX = 320;
constexpr int LINE_CHARS = 46;

QLabel* wrapped_line(QWidget* parent, const QString& text, const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui_font(10));
    set_text_colour(*label, colour);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    // The label is 46 characters wide; its lines wrap at 320 px within it.
    const int width = char_width(*label, LINE_CHARS);
    // Example: if the 46-character width is 400 px, each side margin is 40, leaving 320 px for
    // text; a width under 320 gives margins of 0.
    const int side = std::max(0, (width - WRAP_PX) / 2);
    label->setFixedWidth(width);
    label->setContentsMargins(side, 0, side, 0);
    return label;
}

// Whether the failure, behind any context added on its way up, is of `Kind`.
template <typename Kind>
bool is_kind(const std::exception_ptr& failure) {
    // Rethrowing and catching tests the type, so subclasses of Kind match too; any other type
    // gives false.
    try {
        std::rethrow_exception(engine::innermost(failure));
    } catch (const Kind&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::string message_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(engine::innermost(failure));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

// The worker thread, joined when the scope ends. A scope left early (an
// exception on the main thread) asks the run to stop first, so that the join
// returns once the current entry is finished.
class WorkerThread {
public:
    WorkerThread(std::atomic<bool>& cancel_event, std::function<void()> body)
        : cancel_event_(cancel_event), thread_(std::move(body)) {}
    // After an explicit join the thread is no longer joinable, so a normal finish neither sets the
    // flag nor joins twice.
    ~WorkerThread() {
        if (thread_.joinable()) {
            cancel_event_.store(true);
            thread_.join();
        }
    }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    void join() { thread_.join(); }

private:
    std::atomic<bool>& cancel_event_;
    std::thread thread_;
};

}  // namespace

void ProgressState::set_status(std::string text) {
    // The worker writes through on_status while poll reads on the main thread, so both sides take
    // the lock and status returns a copy.
    const std::lock_guard lock(mutex_);
    status_ = std::move(text);
}

std::string ProgressState::status() const {
    const std::lock_guard lock(mutex_);
    return status_;
}

ProgressWindow::ProgressWindow(bool ranges_given, std::atomic<bool>& cancel_event,
                               ProgressState& state)
    : cancel_event_(cancel_event), state_(state) {
    setWindowTitle(QStringLiteral("処理中..."));
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(36, 28, 36, 28);
    column->setSpacing(0);

    heading_ = new QLabel(QStringLiteral("差分レポートを生成中"), content);
    heading_->setFont(ui_font(14, true));
    column->addWidget(heading_, 0, Qt::AlignHCenter);

    // With page ranges the red notice sits between heading and status, 10 px above and 2 px below;
    // otherwise only the 10 px gap remains.
    if (ranges_given) {
        column->addSpacing(10);
        notice_ = wrapped_line(content,
                               QStringLiteral("ページ追加/削除検知を自動でオフにして1対1比較します"),
                               QColor(0xc0, 0x39, 0x2b));
        column->addWidget(notice_, 0, Qt::AlignHCenter);
        column->addSpacing(2);
    } else {
        column->addSpacing(10);
    }

    status_line_ = wrapped_line(content, QString::fromStdString(state_.status()),
                                QColor(0x55, 0x55, 0x55));
    column->addWidget(status_line_, 0, Qt::AlignHCenter);
    column->addSpacing(6);

    indicator_ = new QLabel(QString::fromUtf8(FRAMES[0]), content);
    indicator_->setFont(ui_font(16));
    set_text_colour(*indicator_, QColor(0xc0, 0x39, 0x2b));
    column->addWidget(indicator_, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    cancel_button_ = new QPushButton(QStringLiteral("中断"), content);
    cancel_button_->setFont(ui_font(10));
    set_text_colour(*cancel_button_, QColor(0x88, 0x88, 0x88));
    column->addWidget(cancel_button_, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    connect(cancel_button_, &QPushButton::clicked, this, &ProgressWindow::on_cancel);

    setCentralWidget(content);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    timer_ = new QTimer(this);
    // Restarted only by poll, so at most one poll is pending and polling stops once finished is
    // emitted.
    timer_->setSingleShot(true);
    timer_->setInterval(POLL_INTERVAL_MS);
    connect(timer_, &QTimer::timeout, this, &ProgressWindow::poll);
}

void ProgressWindow::start_polling() { timer_->start(); }

void ProgressWindow::poll() {
    status_line_->setText(QString::fromStdString(state_.status()));
    // The frame wraps through the ten texts, for example from 9 to (9 + 1) % 10 = 0.
    state_.frame = (state_.frame + 1) % static_cast<int>(FRAMES.size());
    indicator_->setText(QString::fromUtf8(FRAMES[static_cast<std::size_t>(state_.frame)]));
    // The acquire load pairs with the worker's release store, so once done reads true the result,
    // error and cancelled flag written before it are visible.
    if (state_.done.load(std::memory_order_acquire)) {
        emit finished();
    } else {
        timer_->start();
    }
}

// Only sets the flag; the window stays until the worker finishes and poll sees done.
void ProgressWindow::on_cancel() { cancel_event_.store(true); }

void ProgressWindow::closeEvent(QCloseEvent* event) {
    // The window stays until the run reaches its next test of the flag.
    on_cancel();
    event->ignore();
}

// For 2 differing, 1 added and 0 removed pages the lines read 差分あり: 2, 追加ページ: 1 and 削除ページ: 0, each
// followed by ページ, then the path.
std::string completion_text(const engine::RunResult& result, const std::string& path_out_str) {
    return "差分レポートを生成しました。\n\n差分あり: " + std::to_string(result.diff_count) +
           " ページ\n追加ページ: " + std::to_string(result.added_count) +
           " ページ\n削除ページ: " + std::to_string(result.removed_count) + " ページ\n\n保存先:\n" +
           path_out_str;
}

void _run_with_progress(const ProgressParams& params, DesktopDialogs& dialogs,
                        BrowserOpener& browser, const Runner& runner, std::ostream& console) {
    std::atomic<bool> cancel_event{false};
    ProgressState state;
    auto window = std::make_unique<ProgressWindow>(params.pages_a || params.pages_b, cancel_event,
                                                   state);

    engine::RunParams run_params;
    run_params.path_a = params.path_a;
    run_params.path_b = params.path_b;
    run_params.path_out = params.path_out;
    run_params.dpi = params.dpi;
    run_params.amplify = params.amplify;
    run_params.pw_a = params.pw_a;
    run_params.pw_b = params.pw_b;
    run_params.detect_page_changes = params.detect;
    run_params.arrow_key_navigation = params.arrow_key_nav;
    run_params.pages_a = params.pages_a;
    run_params.pages_b = params.pages_b;
    run_params.on_status = [&state](const std::string& text) { state.set_status(text); };
    run_params.flicker_ms = params.flicker_ms;
    run_params.img_quality = params.img_quality;
    run_params.cancel_event = &cancel_event;
    run_params.console = &console;

    window->start_polling();
    // The lambda captures the locals by reference; worker is declared after them, so it is
    // destroyed first and its destructor's join keeps them alive while the thread runs.
    WorkerThread worker(cancel_event, [&] {
        try {
            state.result = runner(run_params);
        } catch (...) {
            // A cancellation is kept as a flag rather than an error, so it ends the call without
            // any dialog.
            if (is_kind<engine::CancelledError>(std::current_exception())) {
                state.cancelled.store(true);
            } else {
                state.error = std::current_exception();
            }
        }
        state.done.store(true, std::memory_order_release);
    });

    centre_on_screen(*window);
    window->show();
    window->raise();
    window->activateWindow();
    {
        // finished is emitted only by poll, which runs inside exec, so connecting before exec
        // cannot miss it.
        QEventLoop loop;
        QObject::connect(window.get(), &ProgressWindow::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    worker.join();  // `done` is set: the thread has nothing left to do
    window.reset();

    if (state.cancelled.load()) {
        std::error_code ignored;
        // Removal failures, such as a report that was never written, are swallowed by the error
        // code.
        std::filesystem::remove(params.path_out, ignored);
        return;
    }
    if (state.error) {
        // Input errors get their own box and return normally; every other failure leaves as the
        // original exception.
        if (is_kind<engine::InputError>(state.error)) {
            const _dialog_root root;
            dialogs.show_error(root.window(), "ページ指定エラー", message_of(state.error));
            return;
        }
        std::rethrow_exception(state.error);
    }
    {
        const _dialog_root root;
        dialogs.show_info(root.window(), "完了", completion_text(*state.result, params.path_out_str));
    }
    if (params.auto_open_browser) browser.open(file_uri(params.path_out_str));
}

}  // namespace duvo2::desktop
