/*
 * Turns a caught failure into text. unwind walks the nested ContextError layers, collecting each
 * layer's text outermost first, and records the kind and message of the innermost failure;
 * headline picks the user-facing message from the innermost failure's type, naming the page when a
 * "rendering ..." step is in the chain. user_message gives only that headline, while
 * diagnostic_text adds the kind, the chain and the raw message. ReportFileError keeps the plain
 * user text apart from its message with the system detail.
 */
#include "errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <typeinfo>
#include <vector>

namespace duvo2::engine {
namespace {

std::string kind_name(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, freed by std::free; on a nonzero status the
    // mangled name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : type.name();
    // Our own kinds are known by their short names.
    const std::string ours = "duvo2::engine::";
    // "duvo2::engine::PdfError" becomes "PdfError"; other names stay whole.
    if (name.rfind(ours, 0) == 0) name = name.substr(ours.size());
    return name;
}

struct Unwound {
    std::vector<std::string> chain;
    std::string kind;
    std::string message;
};

// Recursive: each ContextError adds its text and descends into its nested failure; one with
// nothing nested is itself the innermost and is reported as a ContextError.
void unwind(std::exception_ptr failure, Unwound& out) {
    try {
        std::rethrow_exception(failure);
    } catch (const ContextError& context) {
        out.chain.emplace_back(context.what());
        try {
            std::rethrow_if_nested(context);
        } catch (...) {
            unwind(std::current_exception(), out);
            return;
        }
        out.kind = "ContextError";
        out.message = context.what();
    } catch (const std::exception& e) {
        out.kind = kind_name(typeid(e));
        out.message = e.what();
    } catch (...) {
        out.kind = "unknown failure";
        out.message = "(no message)";
    }
}

std::string report_file_text(ReportFileError::Stage stage, const std::string& path) {
    return stage == ReportFileError::Stage::create
               ? "レポートを保存できません: " + path + "（フォルダーが存在しないか、書き込みできません）"
               : "レポートを書き込めません: " + path +
                     "（ディスクの空き容量と書き込み権限を確認してください）";
}

// "rendering After P.3" → "After P.3", from the chain of calls.
std::optional<std::string> rendered_page(const std::vector<std::string>& chain) {
    static const std::string prefix = "rendering ";
    // The first step with the prefix, i.e. the outermost, gives the page.
    for (const auto& step : chain) {
        if (step.rfind(prefix, 0) == 0) return step.substr(prefix.size());
    }
    return std::nullopt;
}

std::string headline(std::exception_ptr failure, const std::vector<std::string>& chain) {
    try {
        // Handlers are tried in order, so when a failure matches more than one listed type, the
        // one listed first decides the text.
        std::rethrow_exception(innermost(failure));
    } catch (const InvalidPDFError& e) {
        return e.what();
    } catch (const InputError& e) {
        return e.what();
    } catch (const ReportFileError& e) {
        return e.user_text();
    } catch (const CancelledError&) {
        return "比較はキャンセルされました。";
    } catch (const PdfError&) {
        if (const auto page = rendered_page(chain)) {
            return *page +
                   " を描画できませんでした。PDFが破損しているか、対応していない内容を含んでいる可能性があります。PDFを作成し直すか、ページ指定でこのページを除いて比較してください。";
        }
        return "PDFを読み込めませんでした。ファイルが破損していないか確認し、作成し直したPDFで比較してください。";
    } catch (const std::bad_alloc&) {
        return "メモリが不足しました。解像度を下げるか、ページ指定で比較するページを減らしてください。";
    } catch (...) {
    }
    if (const auto page = rendered_page(chain)) {
        return *page + " の処理中にエラーが発生しました。以下の詳細を添えて開発元にお知らせください。";
    }
    return "予期しないエラーが発生しました。以下の詳細を添えて開発元にお知らせください。";
}

}  // namespace

// what() carries the detail in brackets, e.g. "[is a folder]"; user_text_ is the same text without
// it.
ReportFileError::ReportFileError(Stage stage, const std::string& path, const std::string& detail)
    : std::runtime_error(report_file_text(stage, path) + (detail.empty() ? "" : " [" + detail + "]")),
      user_text_(report_file_text(stage, path)) {}

std::string user_message(std::exception_ptr failure) {
    Unwound u;
    unwind(failure, u);
    return headline(failure, u.chain);
}

std::string diagnostic_text(std::exception_ptr failure) {
    Unwound u;
    unwind(failure, u);
    std::string text = headline(failure, u.chain) + "\n\n詳細:\nFailure of kind " + u.kind + "\n";
    if (!u.chain.empty()) {
        text += "Chain of calls (outermost first):\n";
        for (const auto& step : u.chain) text += "  " + step + "\n";
    }
    text += u.kind + ": " + u.message;
    return text;
}

// Follows the nested layers down; a ContextError with nothing nested, or any other failure, is
// returned as it is.
std::exception_ptr innermost(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ContextError& context) {
        try {
            std::rethrow_if_nested(context);
        } catch (...) {
            return innermost(std::current_exception());
        }
        return failure;
    } catch (...) {
        return failure;
    }
}

}  // namespace duvo2::engine
