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

    friend bool operator==(const PageSet&, const PageSet&) = default;

private:
    std::vector<Interval> intervals_;
};

using OptionalPageSet = std::optional<PageSet>;

// Absent for a text that selects nothing; throws InputError for a bad text.
OptionalPageSet _parse_page_range(const std::optional<std::string>& text);
// "全ページ" for an absent or empty set, else runs joined by ", ".
std::string _format_page_range(const OptionalPageSet& pages);

}  // namespace duvo2::engine
