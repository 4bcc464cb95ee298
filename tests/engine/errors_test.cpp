#include "engine/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace duvo2::engine {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

TEST(DiagnosticText, NamesTheKindTheChainAndEndsWithTheMessage) {
    std::exception_ptr failure;
    try {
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
    EXPECT_THROW(std::rethrow_exception(innermost(failure)), PdfError);
}

TEST(DiagnosticText, UserFacingKindsPassThroughContextUnchanged) {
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

}  // namespace
}  // namespace duvo2::engine
