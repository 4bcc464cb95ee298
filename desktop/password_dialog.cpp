/*
 * Builds the masked password dialog and the prompt that shows one through DesktopDialogs; OK and
 * Cancel map to accept and reject, and the typed text is read back with text() afterwards.
 */
#include "password_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "desktop_ui.h"
#include "dialog_root.h"

namespace duvo2::desktop {

PasswordDialog::PasswordDialog(QWidget* parent, const QString& title, const QString& label)
    : QDialog(parent),
      label_(new QLabel(label, this)),
      field_(new QLineEdit(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setWindowTitle(title);
    setModal(true);
    field_->setEchoMode(QLineEdit::Password);
    // Styles differ in their mask ("●", "•"); users are told to expect "*".
    field_->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(field_);
    layout->addWidget(buttons_);
    // The fixed size constraint holds the dialog at its layout's size, so the user cannot resize
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    field_->setFocus();
}

QString PasswordDialog::text() const { return field_->text(); }

// The name and retry flag are not used; the caller's text, which in GUI mode already carries any
// retry notice, is passed on unchanged.
std::optional<std::string> DialogPasswordPrompt::ask(const std::string&, const std::string& text,
                                                     bool) {
    // root stays alive until ask_password returns, and its window is the dialog's parent.
    const _dialog_root root;
    return dialogs_.ask_password(root.window(), PASSWORD_DIALOG_TITLE, text);
}

}  // namespace duvo2::desktop
