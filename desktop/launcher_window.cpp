/*
 * Builds the launcher window, checks the optional page ranges, leads the user through choosing the
 * Before and After PDFs, and produces a LauncherResult. ask_files_gui shows the window and runs a
 * local event loop until finish emits `finished`. Start, cancel, Escape, closing and a failing
 * step all end through finish, which sets returning_ so that later input is ignored. guarded
 * stores exceptions from steps, and ask_files_gui rethrows them after the loop. action_ marks a
 * start in progress, so a repeated Return does nothing.
 */
#include "launcher_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "browser_opener.h"
#include "desktop_ui.h"
#include "engine/comparison_run.h"
#include "engine/errors.h"
#include "settings_dialog.h"

namespace duvo2::desktop {
namespace {

// "*" rather than "*.*": Qt's chooser takes the pattern literally, and "*.*"
// would hide files without an extension under "all files".
const std::vector<FileFilter> PDF_FILTERS = {{"PDFファイル", "*.pdf"}, {"すべてのファイル", "*"}};

// Plain-text format shows characters such as "<" exactly as typed.
QLabel* label(QWidget* parent, const QString& text, const QFont& font,
              std::optional<QColor> colour = std::nullopt) {
    auto* item = new QLabel(text, parent);
    item->setTextFormat(Qt::PlainText);
    item->setFont(font);
    item->setAlignment(Qt::AlignHCenter);
    if (colour) set_text_colour(*item, *colour);
    return item;
}

// "DUVO" with a raised "2", like an exponent.
QWidget* logo(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QColor ink(0x22, 0x22, 0x22);
    auto* word = label(box, QStringLiteral("DUVO"), family_font("Arial Black", 22, true), ink);
    auto* two = label(box, QStringLiteral("2"), family_font("Arial Black", 14, true), ink);
    // The bottom margin lifts the top-aligned "2" against the bottom-aligned word.
    two->setContentsMargins(0, 0, 0, 6);
    row->addWidget(word, 0, Qt::AlignBottom);
    row->addWidget(two, 0, Qt::AlignTop);
    return box;
}

// A right-aligned caption of fixed width, seven characters, followed by a 22-character field, so
// the Before and After fields line up. Callers keep only the field.
std::pair<QLabel*, QLineEdit*> range_row(QWidget* parent, QVBoxLayout* column, const char* name) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(0);
    auto* caption = new QLabel(QString::fromUtf8(name), parent);
    caption->setFont(ui_font(10));
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption->setFixedWidth(char_width(*caption, 7));
    auto* field = new QLineEdit(parent);
    field->setFont(ui_font(10));
    field->setFixedWidth(char_width(*field, 22));
    row->addWidget(caption);
    row->addWidget(field);
    column->addLayout(row);
    return {caption, field};
}

}  // namespace

UpdateStatus _launcher_status_summary() { return {}; }

LauncherWindow::LauncherWindow(Settings& settings, DesktopDialogs& dialogs, BrowserOpener& browser,
                               const UpdateStatus& status, engine::LocalClock clock)
    : settings_(settings), dialogs_(dialogs), browser_(browser), clock_(std::move(clock)) {
    setWindowTitle(QStringLiteral("DUVO2"));
    build_menu();

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(0);

    column->addWidget(logo(content), 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addWidget(label(content,
                            QStringLiteral("Before / After の PDF を選択して\n差分レポートを生成します"),
                            ui_font(11), QColor(0x66, 0x66, 0x66)),
                      0, Qt::AlignHCenter);
    column->addSpacing(16);

    start_ = new QPushButton(QStringLiteral("  PDF を選択して開始  "), content);
    start_->setFont(ui_font(13));
    start_->setDefault(true);
    column->addWidget(start_, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    connect(start_, &QPushButton::clicked, this, &LauncherWindow::on_start);

    use_page_range_ = new QCheckBox(QStringLiteral("比較するページを指定する（任意）"), content);
    use_page_range_->setFont(ui_font(11));
    column->addWidget(use_page_range_, 0, Qt::AlignHCenter);
    // `clicked` fires only on user clicks, not on setChecked, so the section follows what the user
    // did.
    connect(use_page_range_, &QCheckBox::clicked, this, &LauncherWindow::_toggle_range_detail);

    range_section_ = new QWidget(content);
    auto* ranges = new QVBoxLayout(range_section_);
    ranges->setContentsMargins(0, 4, 0, 4);
    ranges->setSpacing(0);
    pages_a_ = range_row(range_section_, ranges, "Before:").second;
    pages_b_ = range_row(range_section_, ranges, "After:").second;
    ranges->addSpacing(4);
    ranges->addWidget(label(range_section_,
                            QStringLiteral("例: 4-5  /  1,3,7-10  /  空白=全ページ"), ui_font(9),
                            QColor(0x99, 0x99, 0x99)),
                      0, Qt::AlignHCenter);
    // Hidden at first; _toggle_range_detail shows it while the box is checked.
    range_section_->hide();
    column->addWidget(range_section_, 0, Qt::AlignHCenter);

    column->addSpacing(12);
    cancel_ = new QPushButton(QStringLiteral("キャンセル"), content);
    set_text_colour(*cancel_, QColor(0x88, 0x88, 0x88));
    column->addWidget(cancel_, 0, Qt::AlignHCenter);
    connect(cancel_, &QPushButton::clicked, this, &LauncherWindow::on_cancel);

    column->addSpacing(14);
#ifdef Q_OS_MACOS
    const QString hint = QStringLiteral("環境設定: Cmd+,");
#else
    const QString hint = QStringLiteral("環境設定: ファイル > 環境設定...");
#endif
    hint_ = label(content, hint, ui_font(9), QColor(0xaa, 0xaa, 0xaa));
    column->addWidget(hint_, 0, Qt::AlignHCenter);

    if (status.update_available == UpdateAvailability::yes) {
        column->addSpacing(10);
        notice_ = label(content,
                        QStringLiteral("⚠ 新しいバージョンがあります。クリックしてWebよりアップデートしてください。"),
                        ui_font(10, false, true), QColor(0xc0, 0x39, 0x2b));
        notice_->setCursor(Qt::PointingHandCursor);
        // The window watches the notice's events; eventFilter turns a left press into opening the
        // download page.
        notice_->installEventFilter(this);
        column->addWidget(notice_, 0, Qt::AlignHCenter);
        if (!status.latest_version.empty()) {
            version_ = label(content,
                             QString::fromStdString("（最新: " + status.latest_version +
                                                    " / お使いの版: " + status.app_version + "）"),
                             ui_font(8), QColor(0x99, 0x99, 0x99));
            column->addWidget(version_, 0, Qt::AlignHCenter);
        }
    }

    setCentralWidget(content);
    // Not resizable, yet it grows and shrinks with the range section.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void LauncherWindow::build_menu() {
    settings_action_ = new QAction(QStringLiteral("環境設定..."), this);
    connect(settings_action_, &QAction::triggered, this, &LauncherWindow::open_settings);
#ifdef Q_OS_MACOS
    // Qt moves an action with this role into the application menu.
    settings_action_->setMenuRole(QAction::PreferencesRole);
    settings_action_->setShortcut(QKeySequence::Preferences);
    menuBar()->addMenu(QString())->addAction(settings_action_);
#else
    settings_action_->setMenuRole(QAction::NoRole);
    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル"));
    file->setTearOffEnabled(false);
    file->addAction(settings_action_);
#endif
}

// Runs one step. Any exception is kept in failure_, and the window finishes with an empty result,
// so the exception leaves through ask_files_gui rather than through a Qt slot.
template <typename Step>
void LauncherWindow::guarded(Step step) {
    try {
        step();
    } catch (...) {
        failure_ = std::current_exception();
        finish(LauncherResult{});
    }
}

void LauncherWindow::open_settings() {
    guarded([this] { _show_settings_dialog(this, settings_, dialogs_); });
}

void LauncherWindow::_toggle_range_detail() {
    // The texts stay in the fields while the section is hidden.
    range_section_->setVisible(use_page_range_->isChecked());
}

void LauncherWindow::_open_download() { browser_.open(DOWNLOAD_PAGE_URL); }

void LauncherWindow::on_start() {
    // Ignored after finish and while a start is in progress, for example when Return is pressed
    // again while a chooser is open.
    if (returning_ || !action_.empty()) return;
    guarded([this] {
        if (use_page_range_->isChecked()) {
            try {
                // Parsed here only to reject bad input before any chooser opens; the values are
                // parsed again in choose_files.
                engine::_parse_page_range(pages_a_->text().toStdString());
                engine::_parse_page_range(pages_b_->text().toStdString());
            } catch (const engine::InputError&) {
                dialogs_.show_error(this, "入力エラー",
                                    "ページ指定の形式が正しくありません。\n正しい例: 4-5  /  1,3,7-10");
                // Leaves the lambda with action_ still empty, so Start can be pressed again after
                // correcting the text.
                return;
            }
        }
        // Set before the choosers open, so an on_start reached during their nested event loops
        // returns at the check above.
        action_ = "start";
        choose_files();
    });
}

std::optional<std::string> LauncherWindow::choose_pdf(const char* title) {
    try {
        return dialogs_.choose_open_file(this, title, PDF_FILTERS);
    } catch (...) {
        return std::nullopt;  // a failing chooser counts as a dismissed one
    }
}

void LauncherWindow::choose_files() {
    const auto before = choose_pdf("① Before PDF を選択");
    back_to_front();
    // If on_cancel ran while the chooser was open, finish has already stored the empty result;
    // returning here keeps it.
    if (returning_) return;  // cancelled while the chooser was open
    if (!before) {
        action_.clear();
        return;
    }
    const auto after = choose_pdf("② After PDF を選択");
    back_to_front();
    if (returning_) return;
    if (!after) {
        action_.clear();  // the Before choice is dropped: Start begins again
        return;
    }
    // Report path taken now from the settings and the clock; no page ranges means all pages.
    LauncherResult result{before, after, report_path(), std::nullopt, std::nullopt};
    if (use_page_range_->isChecked()) {
        // on_start has accepted both texts already.
        try {
            result.pages_a = engine::_parse_page_range(pages_a_->text().toStdString());
            result.pages_b = engine::_parse_page_range(pages_b_->text().toStdString());
        } catch (const engine::InputError&) {
        }
    }
    finish(std::move(result));
}

std::string LauncherWindow::report_path() const {
    return default_report_path(settings_, clock_());
}

void LauncherWindow::back_to_front() {
    raise();
    activateWindow();
}

void LauncherWindow::on_cancel() {
    // Unlike on_start it does not check action_, so it can end the window even after a start has
    // begun.
    if (returning_) return;
    action_ = "cancel";
    finish(LauncherResult{});
}

void LauncherWindow::finish(LauncherResult result) {
    // The result is stored before returning_ and the signal, so whoever reacts to `finished` sees
    // the final result.
    result_ = std::move(result);
    returning_ = true;
    emit finished();
}

void LauncherWindow::keyPressEvent(QKeyEvent* event) {
    // Keys that no field or button took reach the window: Return starts,
    // Escape cancels, wherever the focus is.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: on_start(); return;
        case Qt::Key_Escape: on_cancel(); return;
        default: QMainWindow::keyPressEvent(event);
    }
}

void LauncherWindow::closeEvent(QCloseEvent* event) {
    // Closing the window counts as cancelling.
    on_cancel();
    event->ignore();  // ask_files_gui destroys the window
}

bool LauncherWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == notice_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        _open_download();
        // Returning true consumes the press, so the label does not handle it too.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

LauncherResult ask_files_gui(Settings& settings, DesktopDialogs& dialogs, BrowserOpener& browser,
                             engine::LocalClock clock, const UpdateStatus& status) {
    LauncherWindow window(settings, dialogs, browser, status, std::move(clock));
    centre_on_screen(window);
    window.show();
    window.raise();
    window.activateWindow();
    // A step can finish before the loop exists, and that signal would be missed, so the loop runs
    // only when the window has not returned yet.
    if (!window.returning()) {
        QEventLoop loop;
        QObject::connect(&window, &LauncherWindow::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Rethrown after the event loop has ended, outside Qt's event handling; the window is
    // destroyed when this function returns.
    if (window.failure()) std::rethrow_exception(window.failure());
    return window.result();
}

}  // namespace duvo2::desktop
