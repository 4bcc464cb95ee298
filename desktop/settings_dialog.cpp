/*
 * Builds and runs the modal preferences dialog. The constructor reads every widget's starting
 * state from the given Settings, and nothing is written back until on_ok, which sets all six keys,
 * saves and closes with accept. Cancel, Escape and closing the window only reject, so the edits
 * die with the widgets. The folder field is read-only and changes only through choose_dir, which
 * asks DesktopDialogs for a folder, or through reset_dir. Each radio button carries its stored
 * value in a "value" property, which radio_value reads back on OK.
 */
#include "settings_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "desktop_ui.h"

namespace duvo2::desktop {
namespace {

const QColor EXPLANATION_GREY(0x66, 0x66, 0x66);

// A one-pixel-high frameless QFrame painted light grey. Without setAutoFillBackground the
// palette's Window colour would not be painted, and the line would not show.
QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(0xcc, 0xcc, 0xcc));
    line->setPalette(palette);
    return line;
}

void add_separator(QVBoxLayout* column, QWidget* parent, int above, int below) {
    column->addSpacing(above);
    column->addWidget(separator(parent));
    column->addSpacing(below);
}

QCheckBox* add_check(QVBoxLayout* column, QWidget* parent, const char* text, bool on) {
    auto* check = new QCheckBox(QString::fromUtf8(text), parent);
    check->setFont(ui_font(12));
    check->setChecked(on);
    column->addWidget(check, 0, Qt::AlignLeft);
    return check;
}

// Plain text keeps the explanation from being read as rich text. The 22-pixel left margin matches
// the radio rows, indenting both under the check box labels.
void add_explanation(QVBoxLayout* column, QWidget* parent, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui_font(10));
    set_text_colour(*label, EXPLANATION_GREY);
    label->setAlignment(Qt::AlignLeft);
    label->setContentsMargins(22, 0, 0, 0);
    column->addSpacing(2);
    column->addWidget(label, 0, Qt::AlignLeft);
    column->addSpacing(14);
}

void add_section_heading(QVBoxLayout* column, QWidget* parent, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFont(ui_font(12, true));
    column->addWidget(label, 0, Qt::AlignLeft);
}

// Stored text, or `fallback` when it is empty or absent; anything else as JSON.
std::string radio_initial(const Settings& settings, const std::string& key, const char* fallback) {
    const Json value = settings.get(key);
    if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())) {
        return fallback;
    }
    // A stored non-text value is spelled as JSON: 1 becomes "1" and true becomes "true". That text
    // matches no choice, so radio_row leaves the whole row unselected.
    return value.is_string() ? value.get<std::string>() : value.dump();
}

QPushButton* plain_button(const char* text, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    // Return confirms the dialog wherever the focus is, also on these buttons.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

SettingsDialog::SettingsDialog(QWidget* parent, Settings& settings, DesktopDialogs& dialogs)
    : QDialog(parent), settings_(settings), dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("環境設定"));
    setModal(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(0);

    auto* heading = new QLabel(QStringLiteral("環境設定"), this);
    heading->setFont(ui_font(14, true));
    column->addWidget(heading, 0, Qt::AlignLeft);
    add_separator(column, this, 10, 10);

    tabs_ = new QTabWidget(this);
    auto* page = new QWidget(tabs_);
    auto* general = new QVBoxLayout(page);
    general->setContentsMargins(4, 12, 4, 12);
    general->setSpacing(0);
    tabs_->addTab(page, QStringLiteral("一般"));
    column->addWidget(tabs_);

    // get_bool goes through truthy, so a hand-edited value such as "no" or 1 still ticks the box,
    // since any non-empty text counts as on.
    detect_ = add_check(general, page, "ページ追加/削除を検知する",
                        settings.get_bool("detect_page_changes"));
    add_explanation(general, page,
                    "ページの追加・削除・並び替えを自動検出します。\n"
                    "オフにすると 1 ページ目↔1 ページ目、2 ページ目↔2 ページ目\n"
                    "という固定順で比較します。");
    arrow_ = add_check(general, page, "矢印キー（← →）でページをまたいで移動する",
                       settings.get_bool("arrow_key_navigation"));
    add_explanation(general, page,
                    "オフ: 矢印キーは同じページの4画像\n"
                    "（Before / After / 差の絶対値 / ハイライト）内のみ移動します。\n"
                    "オン: 矢印キーで前後のページへもまたいで移動できます。");
    browser_ = add_check(general, page, "レポート生成後にブラウザで自動的に開く",
                         settings.get_bool("auto_open_browser"));
    add_explanation(general, page,
                    "完了ダイアログの OK を押した後、デフォルトのブラウザで\n"
                    "HTMLレポートを自動的に開きます。");

    add_separator(general, page, 4, 10);
    add_section_heading(general, page, "フリッカー表示の速度");
    flicker_ = radio_row(page, general, {{"速い", "fast"}, {"遅い", "slow"}},
                         radio_initial(settings, "flicker_speed", "fast"), false);

    add_separator(general, page, 4, 10);
    add_section_heading(general, page, "レポートの画質");
    quality_ = radio_row(page, general,
                         {{"高画質", "high"}, {"標準", "standard"}, {"軽量", "light"},
                          {"最軽量", "lightest"}},
                         radio_initial(settings, "report_quality", "standard"), true);

    add_separator(general, page, 4, 10);
    add_section_heading(general, page, "レポートの保存先");
    auto* folder_row = new QHBoxLayout();
    folder_row->setSpacing(0);
    folder_ = new QLineEdit(page);
    // Read-only, so the path can only come from the folder chooser or the reset button, never from
    // typed text.
    folder_->setReadOnly(true);
    folder_->setFont(ui_font(10));
    folder_->setMinimumWidth(char_width(*folder_, 36));
    const std::string stored_dir = settings.get_text("report_save_dir");
    // An empty stored folder means the Desktop, so the field shows the Desktop path; on_ok maps
    // that exact path back to empty text.
    folder_->setText(QString::fromStdString(stored_dir.empty() ? desktop_folder().string()
                                                               : stored_dir));
    change_ = plain_button("変更...", page);
    reset_ = plain_button("デスクトップに戻す", page);
    folder_row->addWidget(folder_, 1);
    folder_row->addSpacing(6);
    folder_row->addWidget(change_);
    folder_row->addSpacing(4);
    folder_row->addWidget(reset_);
    general->addSpacing(6);
    general->addLayout(folder_row);
    general->addSpacing(4);
    connect(change_, &QPushButton::clicked, this, &SettingsDialog::choose_dir);
    connect(reset_, &QPushButton::clicked, this, &SettingsDialog::reset_dir);

    add_separator(column, this, 12, 10);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(0);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setAutoDefault(false);
    // OK is marked as the default button. Every push button here has autoDefault off, so giving
    // focus to another button never makes it the default instead.
    ok_->setDefault(true);
    cancel_ = plain_button("キャンセル", this);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addSpacing(6);
    buttons->addWidget(cancel_);
    column->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &SettingsDialog::on_ok);
    connect(cancel_, &QPushButton::clicked, this, &SettingsDialog::on_cancel);

    // SetFixedSize pins the dialog to its layout's size hint, so it cannot be resized and always
    // fits its longest explanation.
    column->setSizeConstraint(QLayout::SetFixedSize);
}

std::vector<QRadioButton*> SettingsDialog::radio_row(QWidget* page, QVBoxLayout* column,
                                                     const std::vector<Choice>& choices,
                                                     const std::string& current,
                                                     bool trailing_gap) {
    std::vector<QRadioButton*> buttons;
    // Both rows live on one page: a group of their own keeps them independent.
    auto* group = new QButtonGroup(this);
    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    row->setContentsMargins(22, 0, 0, 0);
    for (std::size_t i = 0; i < choices.size(); ++i) {
        auto* button = new QRadioButton(QString::fromUtf8(choices[i].label), page);
        button->setFont(ui_font(11));
        // The value rides on the button itself, so radio_value needs no second table to map a
        // checked button back to its setting.
        button->setProperty("value", QString::fromUtf8(choices[i].value));
        // This is an exact text match. With the quality choices, a stored "standard" checks 標準,
        // while "Standard" checks nothing.
        button->setChecked(current == choices[i].value);
        group->addButton(button);
        row->addWidget(button);
        // With trailing_gap true, the last button also gets a gap after it. With false, gaps go
        // only between buttons, so the two flicker choices get one gap.
        if (trailing_gap || i + 1 < choices.size()) row->addSpacing(16);
        buttons.push_back(button);
    }
    row->addStretch(1);
    column->addSpacing(4);
    column->addLayout(row);
    column->addSpacing(14);
    return buttons;
}

Json SettingsDialog::radio_value(const std::vector<QRadioButton*>& buttons,
                                 const std::string& key) const {
    for (const QRadioButton* button : buttons) {
        if (button->isChecked()) return button->property("value").toString().toStdString();
    }
    // Nothing is checked only when the stored value matched no choice and the user left the row
    // alone, since clicking cannot uncheck a button in an exclusive group. The odd value is then
    // saved unchanged.
    return settings_.get(key);
}

void SettingsDialog::choose_dir() {
    const auto folder = dialogs_.choose_folder(this, "レポートの保存先フォルダを選択",
                                               folder_->text().toStdString());
    // The current field text is the chooser's starting folder. An empty result, as when the
    // chooser is cancelled, leaves the field as it was.
    if (folder) folder_->setText(QString::fromStdString(*folder));
}

void SettingsDialog::reset_dir() { folder_->setText(QString::fromStdString(desktop_folder().string())); }

// Every key is set before save, so the file receives all six values in one write. accept follows
// even when writing fails, because save reports and swallows its errors.
void SettingsDialog::on_ok() {
    settings_.set("detect_page_changes", detect_->isChecked());
    settings_.set("arrow_key_navigation", arrow_->isChecked());
    settings_.set("auto_open_browser", browser_->isChecked());
    settings_.set("flicker_speed", radio_value(flicker_, "flicker_speed"));
    settings_.set("report_quality", radio_value(quality_, "report_quality"));
    // The Desktop is stored as the empty text, so that it follows the home folder.
    const std::string folder = folder_->text().toStdString();
    // A field showing the Desktop path itself is stored as "", while any other folder, even a
    // subfolder of the Desktop, is stored as its full path.
    settings_.set("report_save_dir", folder == desktop_folder().string() ? std::string() : folder);
    settings_.save();
    accept();
}

// reject leaves settings_ unchanged, because only on_ok calls set.
void SettingsDialog::on_cancel() { reject(); }

// Return and Enter go straight to on_ok, even while the Cancel or folder buttons have focus, and
// Escape cancels. Every other key gets the usual QDialog handling.
void SettingsDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: on_ok(); return;
        case Qt::Key_Escape: on_cancel(); return;
        default: QDialog::keyPressEvent(event);
    }
}

// The dialog lives on the stack. exec runs its own event loop until accept or reject, and the
// dialog and all its child widgets are destroyed when this returns.
void _show_settings_dialog(QWidget* parent, Settings& settings, DesktopDialogs& dialogs) {
    SettingsDialog dialog(parent, settings, dialogs);
    dialog.exec();
}

}  // namespace duvo2::desktop
