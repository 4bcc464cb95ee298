/*
 * Parses and formats page-range text such as "1-3, 7". _parse_page_range splits the text on commas
 * and reads each piece as one number or a dash-separated range. It adds the pages as zero-based
 * intervals to a PageSet, which keeps them sorted, disjoint and merged with their neighbours.
 * Numbers too large for an index are clamped, so the exact digits are also kept as written runs
 * and merged by string arithmetic into exact_text_. _format_page_range shows that text and
 * otherwise rebuilds the text from the intervals.
 */
#include "page_ranges.h"

#include <QChar>
#include <QString>
#include <algorithm>
#include <string>
#include <limits>

#include "errors.h"

namespace duvo2::engine {
namespace {

// Numbers beyond this are held as this: no document has that many pages.
constexpr PageSet::Index HUGE_NUMBER = std::numeric_limits<PageSet::Index>::max() / 4;

// A number read from text, exact in its comparisons however long it is.
struct Number {
    bool negative = false;
    std::string digits;  // decimal, no leading zeros; "0" for zero

    // Once another digit could pass HUGE_NUMBER the value is clamped to ±HUGE_NUMBER. It stays far
    // below the type's maximum, so an overlong number cannot overflow.
    [[nodiscard]] PageSet::Index value() const {
        PageSet::Index v = 0;
        for (char c : digits) {
            if (v > HUGE_NUMBER / 10) return negative ? -HUGE_NUMBER : HUGE_NUMBER;
            v = v * 10 + (c - '0');
        }
        return negative ? -v : v;
    }
    [[nodiscard]] bool less_than_one() const { return negative || digits == "0"; }
};

bool less(const Number& a, const Number& b) {
    // When the signs differ, the negative number is less, unless both are zero: "-0" equals "0".
    if (a.negative != b.negative) return a.negative && !(a.digits == "0" && b.digits == "0");
    // Without leading zeros, a shorter digit string is the smaller magnitude, and strings of equal
    // length compare as text: "99" < "100" and "120" < "130".
    const bool magnitude_less = a.digits.size() != b.digits.size()
                                    ? a.digits.size() < b.digits.size()
                                    : a.digits < b.digits;
    const bool magnitude_equal = a.digits == b.digits;
    if (magnitude_equal) return false;
    // For two negatives, the larger magnitude is the lesser number.
    return a.negative ? !magnitude_less : magnitude_less;
}

using Text = std::u32string;

Text strip(const Text& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && QChar::isSpace(text[begin])) ++begin;
    while (end > begin && QChar::isSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string utf8(const Text& text) { return QString::fromStdU32String(text).toStdString(); }

// Optional white space, an optional sign, decimal digits of any script with
// (where allowed) single underscores between digits, optional white space.
std::optional<Number> read_number(const Text& text, bool underscores = true) {
    const Text s = strip(text);
    std::size_t i = 0;
    Number n;
    if (i < s.size() && (s[i] == U'+' || s[i] == U'-')) {
        n.negative = s[i] == U'-';
        ++i;
    }
    // A lone sign, or blank text, is not a number.
    if (i >= s.size()) return std::nullopt;
    bool previous_was_digit = false;
    for (; i < s.size(); ++i) {
        const char32_t c = s[i];
        if (c == U'_' && underscores) {
            // An underscore must sit between two digits: "1_000" reads, while "_1", "1_" and
            // "1__0" do not.
            if (!previous_was_digit || i + 1 >= s.size() || !QChar::isDigit(s[i + 1])) {
                return std::nullopt;
            }
            previous_was_digit = false;
            continue;
        }
        if (!QChar::isDigit(c)) return std::nullopt;
        // Digits of other scripts are stored as ASCII by their value, so full-width "１２" reads as
        // 12.
        n.digits.push_back(static_cast<char>('0' + QChar::digitValue(c)));
        previous_was_digit = true;
    }
    const auto first_nonzero = n.digits.find_first_not_of('0');
    // Leading zeros are dropped so that digit strings compare by length; all zeros become "0".
    n.digits = first_nonzero == std::string::npos ? "0" : n.digits.substr(first_nonzero);
    return n;
}

// Names the whole piece: for "3-" or "-3" the unreadable part is empty.
Number number_or_fail(const Text& text, const Text& piece) {
    if (auto n = read_number(text)) return *n;
    throw InputError("ページ番号を数値として読めません: " + utf8(piece));
}

// Exact arithmetic on the positive page numbers as written, for the written
// form of a set whose numbers may lie beyond the index range.
bool less_positive(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Adds one to a decimal string: "129" becomes "130" and "99" becomes "100".
std::string successor(std::string digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return digits;
        }
        *it = '0';
    }
    return "1" + digits;
}

struct WrittenRun {
    std::string first;
    std::string last;
};

std::string written_form(std::vector<WrittenRun> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const WrittenRun& a, const WrittenRun& b) { return less_positive(a.first, b.first); });
    std::vector<WrittenRun> merged;
    for (auto& run : runs) {
        // A run that starts no more than one past the end of the merged run joins it, so 1-3 and
        // 4-6 give 1-6.
        if (!merged.empty() && !less_positive(successor(merged.back().last), run.first)) {
            if (less_positive(merged.back().last, run.last)) merged.back().last = run.last;
        } else {
            merged.push_back(std::move(run));
        }
    }
    std::string text;
    for (const auto& run : merged) {
        if (!text.empty()) text += ", ";
        text += run.first;
        if (run.last != run.first) text += "-" + run.last;
    }
    return text;
}

}  // namespace

std::optional<std::int64_t> read_integer(const std::string& text) {
    const auto n = read_number(QString::fromStdString(text).toStdU32String(), false);
    // Underscores are refused here. More than 18 digits are refused so that std::stoll cannot
    // overflow.
    if (!n || n->digits.size() > 18) return std::nullopt;
    const auto magnitude = static_cast<std::int64_t>(std::stoll(n->digits));
    return n->negative ? -magnitude : magnitude;
}

PageSet PageSet::of(std::initializer_list<Index> indices) {
    PageSet set;
    for (Index i : indices) set.add(i, i);
    return set;
}

// Intervals stay sorted and separated by at least one missing index. The new interval absorbs
// every interval it overlaps or touches: adding 2-3 to {0-1, 5-8} gives {0-3, 5-8}, and adding 3-4
// to {0-2, 5-8} gives {0-8}.
void PageSet::add(Index first, Index last) {
    // Any change drops the exact written form, which would no longer match the set.
    exact_text_.clear();
    if (last < first) return;
    std::vector<Interval> merged;
    merged.reserve(intervals_.size() + 1);
    Interval fresh{first, last};
    bool placed = false;
    for (const Interval& iv : intervals_) {
        if (iv.last < fresh.first - 1) {
            merged.push_back(iv);
        } else if (fresh.last < iv.first - 1) {
            if (!placed) merged.push_back(fresh), placed = true;
            merged.push_back(iv);
        } else {
            fresh = {std::min(fresh.first, iv.first), std::max(fresh.last, iv.last)};
        }
    }
    if (!placed) merged.push_back(fresh);
    intervals_ = std::move(merged);
}

bool PageSet::contains(Index index) const {
    return std::any_of(intervals_.begin(), intervals_.end(),
                       [index](const Interval& iv) { return iv.first <= index && index <= iv.last; });
}

// Keeps the indices below count and cuts the interval that straddles it. The exact text is not
// carried over, so formatting falls back to the intervals.
PageSet PageSet::limited_to(Index count) const {
    PageSet out;
    for (const Interval& iv : intervals_) {
        if (iv.first < count) out.intervals_.push_back({iv.first, std::min(iv.last, count - 1)});
    }
    return out;
}

std::vector<PageSet::Index> PageSet::indices() const {
    std::vector<Index> out;
    for (const Interval& iv : intervals_) {
        for (Index i = iv.first; i <= iv.last; ++i) out.push_back(i);
    }
    return out;
}

OptionalPageSet _parse_page_range(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const Text whole = QString::fromStdString(*text).toStdU32String();
    PageSet pages;
    std::vector<WrittenRun> written;
    std::size_t from = 0;
    // The loop runs while from ≤ size so that the piece after the last comma is read. Empty
    // pieces, as in "1,,2" or after a trailing comma, are skipped.
    while (from <= whole.size()) {
        std::size_t comma = whole.find(U',', from);
        if (comma == Text::npos) comma = whole.size();
        const Text piece = strip(whole.substr(from, comma - from));
        from = comma + 1;
        if (piece.empty()) continue;
        // The first dash splits a range. "-3" and "3-" therefore have an empty side and are
        // rejected as unreadable, so a negative page alone fails the same way.
        const std::size_t dash = piece.find(U'-');
        if (dash != Text::npos) {
            const Number start = number_or_fail(piece.substr(0, dash), piece);
            const Number end = number_or_fail(piece.substr(dash + 1), piece);
            // Page numbers are 1-based in the text. A start below one, or an end before the start,
            // is refused; an end beyond the document is accepted here.
            if (start.less_than_one() || less(end, start)) {
                throw InputError("不正な範囲: " + utf8(piece));
            }
            pages.add(start.value() - 1, end.value() - 1);
            written.push_back({start.digits, end.digits});
        } else {
            const Number page = number_or_fail(piece, piece);
            if (page.less_than_one()) throw InputError("不正なページ番号: " + utf8(piece));
            pages.add(page.value() - 1, page.value() - 1);
            written.push_back({page.digits, page.digits});
        }
    }
    // Text holding only commas and spaces selects every page, like no text at all.
    if (pages.empty()) return std::nullopt;
    // Set after every add, since each add clears it.
    pages.exact_text_ = written_form(std::move(written));
    return pages;
}

std::string _format_page_range(const OptionalPageSet& pages) {
    // No set, or an empty one, means every page.
    if (!pages || pages->empty()) return "全ページ";
    if (!pages->exact_text().empty()) return pages->exact_text();
    std::string text;
    for (const auto& iv : pages->intervals()) {
        if (!text.empty()) text += ", ";
        text += std::to_string(iv.first + 1);
        if (iv.last > iv.first) text += "-" + std::to_string(iv.last + 1);
    }
    return text;
}

}  // namespace duvo2::engine
