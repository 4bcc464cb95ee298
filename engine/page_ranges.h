#pragma once
// The page-range notation ("4-5", "1,3,7-10") and the sets it describes.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace duvo2::engine {

// A set of 0-based page indices held as sorted, merged, inclusive intervals,
// so that "1-999999999" costs nothing.
class PageSet {
public:
    using Index = std::int64_t;
    struct Interval {
        Index first;
        Index last;
        friend bool operator==(const Interval&, const Interval&) = default;
    };

    PageSet() = default;
    static PageSet of(std::initializer_list<Index> indices);

    void add(Index first, Index last);
    [[nodiscard]] bool contains(Index index) const;
    [[nodiscard]] bool empty() const { return intervals_.empty(); }
    [[nodiscard]] const std::vector<Interval>& intervals() const { return intervals_; }
    // Only the indices below `count`.
    [[nodiscard]] PageSet limited_to(Index count) const;
    // The indices in ascending order; only for sets limited to a document.
    [[nodiscard]] std::vector<Index> indices() const;

    // Equal when they hold the same pages, however they were written.
    friend bool operator==(const PageSet& a, const PageSet& b) { return a.intervals_ == b.intervals_; }

    // The written form of the pages exactly as the user's numbers give them,
    // kept by the reader because numbers beyond the index range are held
    // clamped; empty for sets made otherwise.
    [[nodiscard]] const std::string& exact_text() const { return exact_text_; }

private:
    friend std::optional<PageSet> _parse_page_range(const std::optional<std::string>& text);
    std::vector<Interval> intervals_;
    std::string exact_text_;
};

using OptionalPageSet = std::optional<PageSet>;

// An integer written as a person writes one: optional white space, an
// optional sign, decimal digits (any script, full-width among them; leading
// zeros are decimal), optional white space. Absent for anything else and for
// numbers of more than 18 digits.
std::optional<std::int64_t> read_integer(const std::string& text);

// Absent for a text that selects nothing; throws InputError for a bad text.
OptionalPageSet _parse_page_range(const std::optional<std::string>& text);
// "全ページ" for an absent or empty set, else runs joined by ", ".
std::string _format_page_range(const OptionalPageSet& pages);

}  // namespace duvo2::engine
