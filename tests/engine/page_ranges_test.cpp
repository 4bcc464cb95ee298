/*
 * Tests the page-range notation. _parse_page_range turns user text into a zero-based PageSet,
 * gives nullopt for all pages, and throws InputError with a message for bad text.
 * _format_page_range writes a set back as one-based runs, read_integer reads one signed integer,
 * and PageSet keeps merged closed intervals that limited_to cuts to a document's page count.
 */
#include "engine/page_ranges.h"

#include <gtest/gtest.h>

#include "engine/errors.h"

namespace duvo2::engine {
namespace {

TEST(ParsePageRange, ReadsTheNotation) {
    struct Case {
        std::optional<std::string> text;
        OptionalPageSet expected;
    };
    // Blank text, whitespace including the ideographic space, or only commas all mean every page.
    // Numbers are one-based, so "4-5" gives indexes 3 and 4. Duplicates merge, any Unicode decimal
    // digit counts, and a single underscore between digits, a leading plus and leading zeros are
    // all accepted.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t\u3000", std::nullopt},
        {", ,", std::nullopt},
        {"4-5", PageSet::of({3, 4})},
        {"1,3,7-10", PageSet::of({0, 2, 6, 7, 8, 9})},
        {" 7 - 9 ", PageSet::of({6, 7, 8})},
        {"2,2-3", PageSet::of({1, 2})},
        {"+3", PageSet::of({2})},
        {"１,２-３", PageSet::of({0, 1, 2})},         // full-width digits
        {"\u0663", PageSet::of({2})},                  // Arabic-Indic three
        {"1_0", PageSet::of({9})},
        {"\u30001\u3000,2", PageSet::of({0, 1})},      // ideographic spaces
        {"007", PageSet::of({6})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(absent)"));
        EXPECT_EQ(_parse_page_range(c.text), c.expected);
    }
}

TEST(ParsePageRange, HugeRangesCostNothing) {
    // The range is kept as one interval rather than one entry per page, so an upper bound beyond
    // any integer type costs nothing until limited_to cuts it to the document.
    const auto pages = _parse_page_range("1-999999999999999999999999");
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->intervals().size(), 1u);
    EXPECT_EQ(pages->limited_to(10), PageSet::of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(ParsePageRange, RejectsBadTextsWithTheirMessages) {
    // Where the message is null, only the InputError type is checked; a parse that returns, or any
    // other exception, fails the test.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "不正なページ番号: 0"},
        {"-0", nullptr},         // a range whose start is empty
        {"5-3", "不正な範囲: 5-3"},
        {"0-2", "不正な範囲: 0-2"},
        {"1--3", "不正な範囲: 1--3"},
        {" 5 - 3 ,1", "不正な範囲: 5 - 3"},
        {"3-", nullptr},
        {"-3", nullptr},
        {"1-2-3", nullptr},
        {"abc", nullptr},
        {"1，2", nullptr},   // full-width comma does not separate
        {"1－2", nullptr},   // nor does a full-width hyphen
        {"1__0", nullptr},
        {"_1", nullptr},
        {"1_", nullptr},
        {"+ 1", nullptr},
        {"1.5", nullptr},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            (void)_parse_page_range(std::string(text));
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            if (message) {
                EXPECT_STREQ(e.what(), message);
            }
        }
    }
}

TEST(ParsePageRange, UnreadableNumbersNameTheWholePiece) {
    for (const char* text : {"3-", "-3", "-0", "1-2-3", " abc "}) {
        SCOPED_TRACE(text);
        try {
            (void)_parse_page_range(std::string(text));
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            // The expected message names the piece with its surrounding ASCII spaces trimmed, so "
            // abc " is reported as "abc".
            std::string piece(text);
            piece.erase(0, piece.find_first_not_of(' '));
            piece.erase(piece.find_last_not_of(' ') + 1);
            EXPECT_EQ(std::string(e.what()), "ページ番号を数値として読めません: " + piece);
        }
    }
}

TEST(FormatPageRange, EchoesNumbersBeyondTheIndexRangeAsWritten) {
    // Numbers beyond the index range are echoed in decimal without leading zeros, sorted and
    // joined into runs like any others, so the two neighbouring twenty-digit numbers become one
    // run.
    const std::pair<const char*, const char*> cases[] = {
        {"99999999999999999999", "99999999999999999999"},
        {"99999999999999999999,99999999999999999998", "99999999999999999998-99999999999999999999"},
        {"5,1-3,0099999999999999999999999-100000000000000000000000000", "1-3, 5, 99999999999999999999999-100000000000000000000000000"},
        {"4,2,3", "2-4"},
    };
    for (const auto& [text, written] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(_format_page_range(_parse_page_range(std::string(text))), written);
    }
    // Limiting to a document gives plain numbers again.
    EXPECT_EQ(_format_page_range(_parse_page_range("2-99999999999999999999")->limited_to(5)), "2-5");
}

TEST(ReadInteger, AcceptsOnlyPlainDecimalNumbers) {
    // Unlike page numbers, read_integer accepts a minus sign and refuses underscores;
    // 9999999999999999999 is above the int64 maximum of 9223372036854775807, so it gives nullopt.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"72", 72}, {"072", 72}, {" 72 ", 72}, {"+7", 7}, {"-5", -5}, {"７２", 72}, {"\u3000１\u3000", 1},
        {"", std::nullopt}, {" ", std::nullopt}, {"0x48", std::nullopt}, {"1_0", std::nullopt},
        {"1.5", std::nullopt}, {"1e3", std::nullopt}, {"- 1", std::nullopt}, {"7 2", std::nullopt},
        {"9999999999999999999", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(read_integer(text), value) << text;
}

TEST(FormatPageRange, WritesRunsJoinedByCommas) {
    // An absent set and an empty set are both written as the all-pages label.
    EXPECT_EQ(_format_page_range(std::nullopt), "全ページ");
    EXPECT_EQ(_format_page_range(PageSet()), "全ページ");
    EXPECT_EQ(_format_page_range(PageSet::of({3, 4})), "4-5");
    EXPECT_EQ(_format_page_range(PageSet::of({0, 2, 6, 7, 8, 9})), "1, 3, 7-10");
    EXPECT_EQ(_format_page_range(PageSet::of({2, 0, 1})), "1-3");
    EXPECT_EQ(_format_page_range(PageSet::of({5})), "6");
}

TEST(PageSetIntervals, MergeAndLimit) {
    PageSet s;
    s.add(10, 20);
    s.add(0, 3);
    s.add(4, 9);  // touches both neighbours: one interval
    EXPECT_EQ(s.intervals(), (std::vector<PageSet::Interval>{{0, 20}}));
    EXPECT_TRUE(s.limited_to(0).empty());
    // limited_to(n) keeps indexes below n, so a limit of 5 cuts [0, 20] to [0, 4]; contains(20)
    // shows that the intervals are closed.
    EXPECT_EQ(s.limited_to(5).intervals(), (std::vector<PageSet::Interval>{{0, 4}}));
    EXPECT_TRUE(s.contains(20));
    EXPECT_FALSE(s.contains(21));
}

}  // namespace
}  // namespace duvo2::engine
