#pragma once
// The modal dialog that edits all six settings and saves them on OK.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "settings.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QVBoxLayout;

namespace duvo2::desktop {

class DesktopDialogs;

// Nothing reaches `settings` before OK; Cancel, Escape and the close button
// discard the edits.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(QWidget* parent, Settings& settings, DesktopDialogs& dialogs);

    void choose_dir();
    void reset_dir();
    void on_ok();
    void on_cancel();

    [[nodiscard]] QCheckBox* detect_check() const { return detect_; }
    [[nodiscard]] QCheckBox* arrow_check() const { return arrow_; }
    [[nodiscard]] QCheckBox* browser_check() const { return browser_; }
    // The radio buttons in the order shown, each holding its value in the
    // "value" property.
    [[nodiscard]] const std::vector<QRadioButton*>& flicker_buttons() const { return flicker_; }
    [[nodiscard]] const std::vector<QRadioButton*>& quality_buttons() const { return quality_; }
    [[nodiscard]] QLineEdit* folder_field() const { return folder_; }
    [[nodiscard]] QPushButton* change_button() const { return change_; }
    [[nodiscard]] QPushButton* reset_button() const { return reset_; }
    [[nodiscard]] QPushButton* ok_button() const { return ok_; }
    [[nodiscard]] QPushButton* cancel_button() const { return cancel_; }
    [[nodiscard]] QTabWidget* tabs() const { return tabs_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Choice {
        const char* label;
        const char* value;
    };
    // A row of radio buttons; none is selected for a stored value outside the set.
    std::vector<QRadioButton*> radio_row(QWidget* page, QVBoxLayout* column,
                                         const std::vector<Choice>& choices,
                                         const std::string& current, bool trailing_gap);
    // The selected radio value, else the stored value unchanged.
    Json radio_value(const std::vector<QRadioButton*>& buttons, const std::string& key) const;

    Settings& settings_;
    DesktopDialogs& dialogs_;
    QCheckBox* detect_ = nullptr;
    QCheckBox* arrow_ = nullptr;
    QCheckBox* browser_ = nullptr;
    std::vector<QRadioButton*> flicker_;
    std::vector<QRadioButton*> quality_;
    QLineEdit* folder_ = nullptr;
    QPushButton* change_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTabWidget* tabs_ = nullptr;
};

// Shows the dialog as a modal child of `parent` and returns once it is closed.
void _show_settings_dialog(QWidget* parent, Settings& settings, DesktopDialogs& dialogs);

}  // namespace duvo2::desktop
