#pragma once
// The masked password prompt of the desktop application, and the
// PasswordPrompt that shows it for resolve_password.

#include <QDialog>
#include <QString>

#include "passwords.h"

class QLabel;
class QLineEdit;
class QDialogButtonBox;

namespace duvo2::desktop {

class DesktopDialogs;

// A modal prompt with a label, a field that shows "*" for each typed
// character, and OK and Cancel.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    PasswordDialog(QWidget* parent, const QString& title, const QString& label);

    [[nodiscard]] QString text() const;
    [[nodiscard]] QLabel* label() const { return label_; }
    [[nodiscard]] QLineEdit* field() const { return field_; }
    [[nodiscard]] QDialogButtonBox* buttons() const { return buttons_; }

private:
    QLabel* label_;
    QLineEdit* field_;
    QDialogButtonBox* buttons_;
};

inline constexpr const char* PASSWORD_DIALOG_TITLE = "パスワード入力";

// Asks through DesktopDialogs::ask_password, each time inside its own
// _dialog_root scope.
class DialogPasswordPrompt : public PasswordPrompt {
public:
    explicit DialogPasswordPrompt(DesktopDialogs& dialogs) : dialogs_(dialogs) {}
    std::optional<std::string> ask(const std::string& name, const std::string& text,
                                   bool retry) override;

private:
    DesktopDialogs& dialogs_;
};

}  // namespace duvo2::desktop
