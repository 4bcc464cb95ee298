#pragma once
// The places where the desktop application waits for a person: file and folder
// choosers, the password prompt and the modal message boxes. Windows reach
// them only through DesktopDialogs, so that tests can answer in a person's stead.

#include <optional>
#include <string>
#include <vector>

class QColor;
class QFont;
class QSize;
class QPoint;
class QWidget;

namespace duvo2::desktop {

// Loads Qt's own Japanese texts (message-box buttons, file choosers) into the
// running application: every text the user reads is Japanese, whatever the
// system's language. False when Debian's Qt translations are not installed.
bool install_qt_translations();

// One entry of a file chooser's type list: "PDFファイル" with "*.pdf".
struct FileFilter {
    std::string name;
    std::string pattern;
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

class DesktopDialogs {
public:
    virtual ~DesktopDialogs() = default;
    // The chosen path; nothing when the chooser was dismissed or failed.
    virtual std::optional<std::string> choose_open_file(QWidget* parent, const std::string& title,
                                                        const std::vector<FileFilter>& filters) = 0;
    virtual std::optional<std::string> choose_folder(QWidget* parent, const std::string& title,
                                                     const std::string& start) = 0;
    // The confirmed text (perhaps empty); nothing when cancelled or closed.
    virtual std::optional<std::string> ask_password(QWidget* parent, const std::string& title,
                                                    const std::string& label) = 0;
    virtual void show_info(QWidget* parent, const std::string& title, const std::string& text) = 0;
    virtual void show_error(QWidget* parent, const std::string& title, const std::string& text) = 0;
    virtual bool ask_yes_no(QWidget* parent, const std::string& title, const std::string& text) = 0;
};

// The real thing: QFileDialog, QMessageBox and PasswordDialog.
class QtDialogs : public DesktopDialogs {
public:
    std::optional<std::string> choose_open_file(QWidget* parent, const std::string& title,
                                                const std::vector<FileFilter>& filters) override;
    std::optional<std::string> choose_folder(QWidget* parent, const std::string& title,
                                             const std::string& start) override;
    std::optional<std::string> ask_password(QWidget* parent, const std::string& title,
                                            const std::string& label) override;
    void show_info(QWidget* parent, const std::string& title, const std::string& text) override;
    void show_error(QWidget* parent, const std::string& title, const std::string& text) override;
    bool ask_yes_no(QWidget* parent, const std::string& title, const std::string& text) override;
};

// "PDFファイル (*.pdf);;すべてのファイル (*)"
std::string qt_filter_text(const std::vector<FileFilter>& filters);

// Window helpers shared by the windows of the desktop application.

// The application's default family at `points`, bold or underlined on request.
QFont ui_font(int points, bool bold = false, bool underline = false);
// A font of a named family, for the logo.
QFont family_font(const char* family, int points, bool bold);
// Sets the text colour of a label or button through its palette.
void set_text_colour(QWidget& widget, const QColor& colour);
// Width of `chars` average characters of the widget's font.
int char_width(const QWidget& widget, int chars);
// Top-left corner that centres `window` on `screen`: floor((screen − window) / 2)
// on each axis, also when the window is larger than the screen.
QPoint centred_origin(const QSize& screen, const QSize& window);
// Lays the window out and moves it to the centre of its screen.
void centre_on_screen(QWidget& window);

}  // namespace duvo2::desktop
