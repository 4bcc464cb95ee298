/*
 * Checks how engine failures are wrapped and reported: with_context puts a step description around
 * a failure, diagnostic_text turns a captured failure into a full report, user_message gives that
 * report's first line, and innermost recovers the exception first thrown. Each test captures an
 * exception_ptr first and inspects it afterwards, because the functions under test take the
 * captured failure rather than a live exception.
 */
#include "engine/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <new>

namespace duvo2::engine {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

TEST(DiagnosticText, NamesTheKindTheChainAndEndsWithTheMessage) {
    std::exception_ptr failure;
    try {
        // With two nested contexts, the outer one must come first in the report, and the
        // PdfError's reason and file close it, joined as "reason: file".
        with_context("comparing entry 3/12", [] {
            with_context("rendering After P.3", [] { throw PdfError("Incorrect password", "b.pdf"); });
        });
    } catch (...) {
        failure = std::current_exception();
    }
    const std::string text = diagnostic_text(failure);
    EXPECT_THAT(text, HasSubstr("PdfError"));
    EXPECT_LT(text.find("comparing entry 3/12"), text.find("rendering After P.3"));
    EXPECT_THAT(text, EndsWith("Incorrect password: b.pdf"));
    // Wrapping keeps the original exception, so rethrowing the innermost failure gives back a
    // PdfError.
    EXPECT_THROW(std::rethrow_exception(innermost(failure)), PdfError);
}

TEST(DiagnosticText, UserFacingKindsPassThroughContextUnchanged) {
    // These kinds come out of with_context unwrapped, so callers can still catch them by type.
    EXPECT_THROW(with_context("step", [] { throw InputError("x"); }), InputError);
    EXPECT_THROW(with_context("step", [] { throw CancelledError(); }), CancelledError);
    EXPECT_THROW(with_context("step", [] { throw InvalidPDFError("x"); }), InvalidPDFError);
    try {
        throw InputError("不正な範囲: 5-3");
    } catch (...) {
        EXPECT_THAT(diagnostic_text(std::current_exception()),
                    EndsWith("InputError: 不正な範囲: 5-3"));
    }
}

// Runs a step and returns what it threw, or a null exception_ptr if it returned normally.
std::exception_ptr failure_of(const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(UserMessage, EveryFailureOpensWithAJapaneseSentenceAndNoTypeName) {
    struct Case {
        const char* name;
        std::function<void()> step;
        std::string first_line;
    };
    const Case cases[] = {
        {"report file",
         [] { throw ReportFileError(ReportFileError::Stage::create, "/x/r.html", "No such file or directory"); },
         "レポートを保存できません: /x/r.html（フォルダーが存在しないか、書き込みできません）"},
        {"render failure",
         [] {
             // The page label in the expected sentence comes from the inner context, so this case
             // checks that the message takes it from the context chain.
             with_context("comparing entry 3/12", [] {
                 with_context("rendering After P.3", [] { throw PdfError("Page 3 could not be rendered", "b.pdf"); });
             });
         },
         "After P.3 を描画できませんでした。PDFが破損しているか、対応していない内容を含んでいる可能性があります。PDFを作成し直すか、ページ指定でこのページを除いて比較してください。"},
        {"memory", [] { throw std::bad_alloc(); },
         "メモリが不足しました。解像度を下げるか、ページ指定で比較するページを減らしてください。"},
        {"input", [] { throw InputError("不正な範囲: 5-3"); }, "不正な範囲: 5-3"},
        {"anything else", [] { throw std::logic_error("vips::VError"); },
         "予期しないエラーが発生しました。以下の詳細を添えて開発元にお知らせください。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = failure_of(c.step);
        EXPECT_EQ(user_message(failure), c.first_line);
        const std::string text = diagnostic_text(failure);
        // The report's first line must equal user_message; if the text had no newline, find
        // returns npos and the whole text is compared.
        EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
        EXPECT_THAT(text, HasSubstr("\n\n詳細:\nFailure of kind "));
    }
}

}  // namespace
}  // namespace duvo2::engine
