/*
 * Decides whether a PDF needs a password and collects one. It opens the file once without a
 * password, classifies a failure by words in its reason, then loops over a PasswordPrompt and
 * tests each candidate with another open. ConsolePasswordPrompt reads standard input, with echo
 * turned off by the scoped EchoOff when that input is a terminal.
 */
#include "passwords.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "engine/pdf_access.h"

namespace duvo2::desktop {
namespace {

// The reason is taken by value so it can be lowercased in place; for example "File is Encrypted"
// becomes "file is encrypted", which contains "encrypt" and counts as a password failure.
bool names_a_password_failure(std::string reason) {
    std::transform(reason.begin(), reason.end(), reason.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<const char*, 5> WORDS = {"password", "encrypt", "decrypt", "wrong",
                                                         "protected"};
    return std::any_of(WORDS.begin(), WORDS.end(),
                       [&](const char* w) { return reason.find(w) != std::string::npos; });
}

// Turns terminal echo off for its lifetime.
class EchoOff {
public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH also discards input typed but not yet read; active_ stays false when
            // either call fails, so the destructor restores nothing it did not change.
            active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

}  // namespace

// For "docs/a.pdf" the name is "a.pdf".
std::string display_name(const std::string& path) {
    // "folder/" has no last component: name the path as the user gave it.
    std::string name = std::filesystem::path(path).filename().string();
    return name.empty() ? path : name;
}

std::optional<std::string> ConsolePasswordPrompt::ask(const std::string&, const std::string& text,
                                                      bool) {
    // Written to standard error and flushed so the prompt shows before getline blocks.
    std::cerr << text << std::flush;
    std::string line;
    if (::isatty(STDIN_FILENO)) {
        EchoOff quiet;
        std::getline(std::cin, line);
        std::cerr << std::endl;  // the user's Return was not echoed
    } else {
        std::getline(std::cin, line);
    }
    // At end of input the line stays empty, which the console path of resolve_password treats as
    // no password; a trailing carriage return, as in "secret\r" from CRLF input, is dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

Password resolve_password(const std::string& path, bool gui_mode, PasswordPrompt& prompt,
                          std::ostream& out) {
    const std::string name = display_name(path);
    try {
        engine::_pdf_open_test(path, std::nullopt);
        return std::nullopt;
    } catch (const engine::PdfError& e) {
        // Any other reason means the file is not a usable PDF; exceptions other than PdfError pass
        // up unchanged.
        if (!names_a_password_failure(e.reason())) {
            std::throw_with_nested(InvalidPDFError(
                "「" + name +
                "」を開けませんでした。\n有効なPDFファイルではないか、ファイルが破損している可能性があります。\n別のファイルを選択してください。"));
        }
    }
    out << "      「" << name << "」はパスワード保護されています。" << std::endl;

    for (int attempt = 1;; ++attempt) {
        std::optional<std::string> candidate;
        if (gui_mode) {
            const std::string ask = "「" + name + "」のパスワードを入力してください:";
            candidate = prompt.ask(name, attempt == 1 ? ask : "パスワードが違います。\n" + ask,
                                   attempt > 1);
            if (!candidate) throw InputError("パスワード入力がキャンセルされました: " + name);
        } else {
            candidate = prompt.ask(name, "パスワード (" + name + "): ", attempt > 1);
            if (!candidate || candidate->empty()) {
                throw InputError("パスワードが入力されませんでした: " + name);
            }
        }
        try {
            engine::_pdf_open_test(path, candidate);
            out << "      パスワード認証OK: " << name << std::endl;
            return candidate;
        } catch (const std::exception&) {
            out << "      パスワードが違います（試行 " << attempt << "回目）" << std::endl;
            if (!gui_mode && attempt >= 3) {
                throw InputError("パスワード認証に3回失敗しました: " + name);
            }
        }
    }
}

}  // namespace duvo2::desktop
