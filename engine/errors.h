#pragma once
// The failure kinds of a comparison. Failures travel as exceptions; the
// outermost level of each mode decides how to show them.

#include <exception>
#include <stdexcept>
#include <string>

namespace duvo2::engine {

// A chosen file is not a readable PDF. Its message is written for the user
// and is shown unchanged.
class InvalidPDFError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure whose message is meant for the user as it stands: a bad page-range
// text, page ranges that select nothing, a cancelled or failed password entry.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user cancelled the comparison.
class CancelledError : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "cancelled"; }
};

// PDFium could not open, count or render a document. The message names the
// file; reason() is PDFium's reason alone, so that a word in a folder name can
// never pass for a password failure.
class PdfError : public std::runtime_error {
public:
    PdfError(const std::string& reason, const std::string& path)
        : std::runtime_error(path.empty() ? reason : reason + ": " + path), reason_(reason) {}
    [[nodiscard]] const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// The report file cannot be created, written or closed. user_text() is the
// user's sentence naming the file; the message adds the system's reason.
class ReportFileError : public std::runtime_error {
public:
    enum class Stage { create, write };
    ReportFileError(Stage stage, const std::string& path, const std::string& detail);
    [[nodiscard]] const std::string& user_text() const { return user_text_; }

private:
    std::string user_text_;
};

// One step of the chain of calls in which a failure arose ("rendering After P.3").
class ContextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs `step`, adding `context` to any unexpected failure on its way up. The
// user-facing kinds pass unchanged, since callers decide by their type.
template <typename F>
decltype(auto) with_context(const std::string& context, F&& step) {
    try {
        return step();
    } catch (const InvalidPDFError&) {
        throw;
    } catch (const InputError&) {
        throw;
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        std::throw_with_nested(ContextError(context));
    }
}

// The Japanese sentence that a user reads first: what went wrong and what to
// do about it. Never a type name.
std::string user_message(std::exception_ptr failure);

// The diagnostic text of a failure: the user's sentence, then its kind, the
// chain of calls in which it arose (outermost first), and last its message.
std::string diagnostic_text(std::exception_ptr failure);

// The innermost failure behind any context added by with_context.
std::exception_ptr innermost(std::exception_ptr failure);

}  // namespace duvo2::engine
