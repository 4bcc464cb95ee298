/*
 * Implements the Qt side of DesktopDialogs plus the font, colour, width and centring helpers. Each
 * dialog converts between std::string and QString at its boundary, and a dismissed chooser becomes
 * an empty optional. Qt's Japanese translations are installed at most once per application object.
 * Windows are centred with floor rounding, so oversized windows place consistently.
 */
#include "desktop_ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPalette>
#include <QPoint>
#include <QScreen>
#include <QSize>
#include <QWidget>

#include "password_dialog.h"

namespace duvo2::desktop {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Qt's choosers return an empty string when dismissed, so an empty path is never reported as a
// choice.
std::optional<std::string> chosen(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

// Floor division, so that a window larger than the screen still gets the
// same rounding as a smaller one.
int floor_half(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

}  // namespace

bool install_qt_translations() {
    // One translator for the life of each application object.
    static QPointer<QTranslator> translator;
    // The QPointer turns null when the translator is destroyed with its application object, so a
    // later application loads a fresh one. A repeat call on the same application returns true
    // without loading again.
    if (translator) return true;
    // Parented to the application object, so it is destroyed along with it.
    auto* loaded = new QTranslator(QCoreApplication::instance());
    if (!loaded->load(QStringLiteral("qtbase_ja"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(loaded)) {
        // After a failed load or install, the static stays null, so a later call tries again.
        delete loaded;
        return false;
    }
    translator = loaded;
    return true;
}

// Joins each filter as "name (pattern)" with ";;" between entries; an empty list gives an empty
// string.
std::string qt_filter_text(const std::vector<FileFilter>& filters) {
    std::string text;
    for (const auto& filter : filters) {
        if (!text.empty()) text += ";;";
        text += filter.name + " (" + filter.pattern + ")";
    }
    return text;
}

std::optional<std::string> QtDialogs::choose_open_file(QWidget* parent, const std::string& title,
                                                       const std::vector<FileFilter>& filters) {
    return chosen(
        QFileDialog::getOpenFileName(parent, q(title), QString(), q(qt_filter_text(filters))));
}

std::optional<std::string> QtDialogs::choose_folder(QWidget* parent, const std::string& title,
                                                    const std::string& start) {
    return chosen(QFileDialog::getExistingDirectory(parent, q(title), q(start)));
}

std::optional<std::string> QtDialogs::ask_password(QWidget* parent, const std::string& title,
                                                   const std::string& label) {
    PasswordDialog dialog(parent, q(title), q(label));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Accepted text is returned even when empty; only a rejected dialog gives nothing.
    return dialog.text().toStdString();
}

void QtDialogs::show_info(QWidget* parent, const std::string& title, const std::string& text) {
    QMessageBox::information(parent, q(title), q(text));
}

void QtDialogs::show_error(QWidget* parent, const std::string& title, const std::string& text) {
    QMessageBox::critical(parent, q(title), q(text));
}

bool QtDialogs::ask_yes_no(QWidget* parent, const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Question, q(title), q(text), QMessageBox::Yes | QMessageBox::No,
                    parent);
    // With Yes as the default button, Return answers yes.
    box.setDefaultButton(QMessageBox::Yes);
    // Plain words: Qt's Japanese texts carry keyboard mnemonics ("はい(&Y)").
    box.button(QMessageBox::Yes)->setText(QStringLiteral("はい"));
    box.button(QMessageBox::No)->setText(QStringLiteral("いいえ"));
    // Any outcome other than Yes counts as no, closing the box included.
    return box.exec() == QMessageBox::Yes;
}

QFont ui_font(int points, bool bold, bool underline) {
    QFont font = QApplication::font();
    font.setPointSize(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

QFont family_font(const char* family, int points, bool bold) {
    QFont font(QString::fromUtf8(family), points);
    font.setBold(bold);
    return font;
}

void set_text_colour(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}

int char_width(const QWidget& widget, int chars) {
    // Uses the advance of the digit '0' as the width of one character.
    return widget.fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars;
}

QPoint centred_origin(const QSize& screen, const QSize& window) {
    // Example: a 2001-pixel window on a 1920-pixel screen gives floor_half(-81) = -41, while plain
    // integer division would give -40.
    return {floor_half(screen.width() - window.width()),
            floor_half(screen.height() - window.height())};
}

void centre_on_screen(QWidget& window) {
    // Lays the window out first, so that size() below is its real size.
    window.adjustSize();
    // Falls back to the primary screen when the window has none yet. With no screen at all, the
    // window stays where it is.
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    // Adding the screen's top-left places the window on that screen, even when it is not the first
    // monitor.
    window.move(area.topLeft() + centred_origin(area.size(), window.size()));
}

}  // namespace duvo2::desktop
