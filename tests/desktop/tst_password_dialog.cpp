// The masked password prompt with real widgets and a qpdf-encrypted fixture,
// and the parent window that _dialog_root supplies.

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <memory>
#include <sstream>

#include "desktop/dialog_root.h"
#include "desktop/password_dialog.h"
#include "fake_dialogs.h"

using namespace duvo2;
using namespace duvo2::testing;

namespace {

// Answers each real password dialog as it appears: types the next scripted
// text and presses OK, or presses Cancel when the script says nothing.
class PromptAnswerer {
public:
    // The zero-interval timer fires on every pass of the event loop, including the nested loops
    // that modal dialogs run, so answer() gets a chance at each prompt while it is open. Build the
    // answerer before the code that opens the prompts.
    explicit PromptAnswerer(std::deque<std::optional<QString>> answers)
        : answers_(std::move(answers)) {
        // The timer is a member, so it stops and the connection ends when the answerer goes out of
        // scope at the end of the test.
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(0);
    }
    // One record per prompt handled, in the order the prompts appeared; tests compare these with
    // the expected titles and labels.
    struct Seen {
        QString title;
        QString label;
        // True only when the prompt's parent is a QMainWindow that is not visible; any other
        // parent, or none, gives false.
        bool parent_is_hidden_main_window = false;
    };
    std::vector<Seen> seen;

private:
    // Ticks with no active modal widget, or with a modal widget that is not a PasswordDialog, do
    // nothing and wait for the next tick.
    void answer() {
        auto* dialog = qobject_cast<desktop::PasswordDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->property("answered").toBool()) return;
        // The property marks a prompt as handled, so a later tick that still finds the same dialog
        // active does not type into it a second time.
        dialog->setProperty("answered", true);
        auto* parent = qobject_cast<QMainWindow*>(dialog->parentWidget());
        seen.push_back({dialog->windowTitle(), dialog->label()->text(), parent && !parent->isVisible()});
        // An exhausted script yields nullopt, which presses Cancel. An empty QString is not
        // nullopt: it types nothing and presses OK.
        const std::optional<QString> next =
            answers_.empty() ? std::nullopt : answers_.front();
        if (!answers_.empty()) answers_.pop_front();
        if (next) {
            // Typing through key events sends the text through the masked field the way a user
            // would, not through a setter.
            QTest::keyClicks(dialog->field(), *next);
            dialog->buttons()->button(QDialogButtonBox::Ok)->click();
        } else {
            dialog->buttons()->button(QDialogButtonBox::Cancel)->click();
        }
    }
    std::deque<std::optional<QString>> answers_;
    QTimer timer_;
};

}  // namespace

class PasswordDialogTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempDir> dir_;
    std::string protected_pdf_;

private slots:
    // One fixture is shared by all tests: a one-page PDF encrypted with "secret" under a Japanese
    // file name, so the prompt labels and log lines carry that name.
    void initTestCase() {
        quiet_offscreen_warnings();
        dir_ = std::make_unique<TempDir>();
        const std::string plain = make_pdf(dir_->path() / "plain.pdf", {"200x200:pattern=1"});
        protected_pdf_ = encrypt_pdf(plain, dir_->path() / "秘密.pdf", "secret");
    }
    void cleanupTestCase() { dir_.reset(); }

    // The field shows one star per typed character, here four for "abc1", while text() returns
    // what was typed.
    void fieldMasksEachCharacterWithAStar() {
        desktop::PasswordDialog dialog(nullptr, "パスワード入力", "label");
        QCOMPARE(dialog.field()->echoMode(), QLineEdit::Password);
        QTest::keyClicks(dialog.field(), "abc1");
        QCOMPARE(dialog.field()->displayText(), QStringLiteral("****"));
        QCOMPARE(dialog.text(), QStringLiteral("abc1"));
    }

    // Eleven wrong answers (the empty one and wrong0 to wrong9) come before "secret", so twelve
    // prompts appear and the log reports the eleventh failed try.
    void wrongPasswordsBringThePromptBack() {
        // The empty text is tried like any other; ten wrong ones still bring it back.
        std::deque<std::optional<QString>> answers{QString()};
        for (int i = 0; i < 10; ++i) answers.push_back(QStringLiteral("wrong%1").arg(i));
        answers.push_back(QStringLiteral("secret"));
        PromptAnswerer person(answers);
        desktop::QtDialogs dialogs;
        desktop::DialogPasswordPrompt prompt(dialogs);
        std::ostringstream out;
        const auto password = desktop::resolve_password(protected_pdf_, true, prompt, out);
        QCOMPARE(password, std::optional<std::string>("secret"));
        QCOMPARE(person.seen.size(), std::size_t{12});
        QCOMPARE(person.seen[0].title, QStringLiteral("パスワード入力"));
        QCOMPARE(person.seen[0].label, QStringLiteral("「秘密.pdf」のパスワードを入力してください:"));
        // Each prompt after the first starts with the wrong-password line, then repeats the
        // original request.
        for (std::size_t i = 1; i < person.seen.size(); ++i) {
            QCOMPARE(person.seen[i].label,
                     QStringLiteral("パスワードが違います。\n「秘密.pdf」のパスワードを入力してください:"));
        }
        QVERIFY(person.seen[0].parent_is_hidden_main_window);
        const std::string log = out.str();
        QVERIFY(log.find("      「秘密.pdf」はパスワード保護されています。\n") != std::string::npos);
        QVERIFY(log.find("      パスワードが違います（試行 11回目）\n") != std::string::npos);
        QVERIFY(log.find("      パスワード認証OK: 秘密.pdf\n") != std::string::npos);
    }

    // The first answer is wrong and the second is nullopt, so Cancel is pressed on the second
    // prompt and resolve_password must throw instead of returning.
    void cancelRaisesInputError() {
        PromptAnswerer person({QStringLiteral("wrong"), std::nullopt});
        desktop::QtDialogs dialogs;
        desktop::DialogPasswordPrompt prompt(dialogs);
        std::ostringstream out;
        try {
            desktop::resolve_password(protected_pdf_, true, prompt, out);
            QFAIL("no InputError");
        } catch (const engine::InputError& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("パスワード入力がキャンセルされました: 秘密.pdf"));
        }
        QCOMPARE(person.seen.size(), std::size_t{2});
        QCOMPARE(desktop::existing_main_window(), nullptr);  // the hidden parent is gone
    }

    // With no main window open, the root makes a hidden QMainWindow and owns it. The QPointer
    // becomes null once that window is deleted at the end of the scope.
    void dialogRootWithoutAWindowMakesAHiddenOne() {
        QPointer<QWidget> made;
        {
            const desktop::_dialog_root root;
            QVERIFY(root.created());
            made = root.window();
            QVERIFY(qobject_cast<QMainWindow*>(made.data()));
            QVERIFY(!made->isVisible());
        }
        QVERIFY(made.isNull());
    }

    // With a visible main window already open, the root reuses it and creates nothing: the
    // top-level count stays at one, and the window stays visible after the scope ends.
    void dialogRootReusesTheOpenMainWindow() {
        QMainWindow launcher;
        launcher.show();
        {
            const desktop::_dialog_root root;
            QVERIFY(!root.created());
            QCOMPARE(root.window(), static_cast<QWidget*>(&launcher));
            QCOMPARE(QApplication::topLevelWidgets().count(), 1);
        }
        QVERIFY(launcher.isVisible());
    }

    // Leaving the scope by an exception still runs the root's destructor during unwinding, so the
    // hidden window it made is deleted as well.
    void dialogRootScopeLeftByAnError() {
        QPointer<QWidget> made;
        try {
            const desktop::_dialog_root root;
            made = root.window();
            throw engine::InputError("boom");
        } catch (const engine::InputError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("boom"));
        }
        QVERIFY(made.isNull());
    }
};

// QTEST_MAIN builds the QApplication and runs the private slots in order, initTestCase first and
// cleanupTestCase last.
QTEST_MAIN(PasswordDialogTest)
#include "tst_password_dialog.moc"
