/*
 * Tests how pages of a Before and an After document are paired: align_pages over a distance table,
 * the pairing_cost bands, the 64-bit page hash and its distance, and compute_page_alignment run
 * end to end on generated PDFs. A plain dynamic-programming version kept in this file is the
 * reference that the engine's compact version must match exactly, including which move wins a tie.
 */
#include "engine/page_correspondence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <sstream>

#include "engine/pdf_access.h"
#include "test_support.h"

namespace duvo2::engine {
namespace {

using E = AlignmentEntry;
using Table = std::vector<std::vector<int>>;

// Adapts a distance table, indexed [Before page][After page], to align_pages' callback; n_b is
// passed separately so an empty table can still have After pages.
std::vector<E> align(const Table& distances, int n_b) {
    return align_pages(static_cast<int>(distances.size()), n_b, [&](int i, int j) {
        return distances[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    });
}

// The whole cost table, kept here as the plain statement of the alignment that
// the compact form in the engine must reproduce, ties included.
std::vector<E> align_with_full_table(const Table& d, int n_a, int n_b) {
    const auto cols = static_cast<std::size_t>(n_b) + 1;
    std::vector<std::int64_t> cost((static_cast<std::size_t>(n_a) + 1) * cols, 0);
    std::vector<char> move(cost.size(), ' ');
    auto at = [&](int i, int j) { return static_cast<std::size_t>(i) * cols + static_cast<std::size_t>(j); };
    for (int i = 0; i <= n_a; ++i) {
        for (int j = 0; j <= n_b; ++j) {
            if (i == 0 && j == 0) continue;
            std::int64_t best = std::numeric_limits<std::int64_t>::max();
            if (i > 0 && j > 0) {
                const int pair = pairing_cost(d[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)]);
                // Moves are tried as match, then removed, then added, and each replaces the best
                // only if it is strictly cheaper. On equal cost, match beats removed and removed
                // beats added. A gap costs 64, and a negative pairing cost means the pair is not
                // allowed.
                if (pair >= 0 && cost[at(i - 1, j - 1)] + pair < best) best = cost[at(i - 1, j - 1)] + pair, move[at(i, j)] = 'm';
            }
            if (i > 0 && cost[at(i - 1, j)] + 64 < best) best = cost[at(i - 1, j)] + 64, move[at(i, j)] = 'r';
            if (j > 0 && cost[at(i, j - 1)] + 64 < best) best = cost[at(i, j - 1)] + 64, move[at(i, j)] = 'a';
            cost[at(i, j)] = best;
        }
    }
    std::vector<E> out;
    // Walks back from the last cell, so entries come out last first and are reversed at the end.
    // Because removed wins ties, a run of gaps reads back as added pages before removed ones.
    for (int i = n_a, j = n_b; i > 0 || j > 0;) {
        const char m = move[at(i, j)];
        if (m == 'm') out.push_back(E::match(--i, --j));
        else if (m == 'r') out.push_back(E::removed(--i));
        else out.push_back(E::added(--j));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

TEST(PageAlignment, CompactTableGivesTheSameAlignmentAsTheFullOne) {
    std::mt19937 random(20261216);
    for (int round = 0; round < 300; ++round) {
        const int n_a = static_cast<int>(random() % 13), n_b = static_cast<int>(random() % 13);
        // Few distinct distances, so that ties between moves are common.
        const int spread = round % 2 == 0 ? 3 : 65;
        Table d(static_cast<std::size_t>(n_a), std::vector<int>(static_cast<std::size_t>(n_b)));
        for (auto& row : d) {
            // With spread 3 every distance is 0, 21 or 42, which pairs at cost 0 or 63 or not at
            // all; 63 sits just under one gap of 64.
            for (auto& cell : row) cell = static_cast<int>(random() % static_cast<unsigned>(spread)) * (spread == 3 ? 21 : 1);
        }
        SCOPED_TRACE(round);
        EXPECT_EQ(align(d, n_b), align_with_full_table(d, n_a, n_b));
    }
}

TEST(PageAlignment, PairingCostFollowsTheSimilarityBands) {
    // Distances below 10 pair at their own value, distances from 10 to 41 at three times it (41
    // gives 123), and 42 or more cannot pair.
    const std::pair<int, int> cases[] = {{0, 0}, {9, 9}, {10, 30}, {41, 123}, {42, -1}, {64, -1}};
    for (auto [distance, cost] : cases) EXPECT_EQ(pairing_cost(distance), cost) << distance;
}

TEST(PageAlignment, WorkedExampleFindsTheInsertedPage) {
    // Pairing the diagonal would cost 2 + 87 + 93 plus 64 for the extra After page, 246 in all;
    // the expected path costs 2 + 64 + 4 + 0 = 70.
    const Table d = {{2, 30, 28, 33}, {31, 29, 4, 30}, {27, 34, 31, 0}};
    EXPECT_EQ(align(d, 4),
              (std::vector<E>{E::match(0, 0), E::added(1), E::match(1, 2), E::match(2, 3)}));
}

TEST(PageAlignment, EdgeCases) {
    struct Case {
        const char* name;
        Table distances;
        int n_b;
        std::vector<E> expected;
    };
    // Swapped pages: one gap on each side around the cheap pair costs 64 + 3 + 64 = 131, against
    // 120 + 120 for the diagonal, and of the two gap orders with equal cost the tie rule picks
    // added first. Distance 41 still pairs because 123 is less than the 128 of a removal plus an
    // addition.
    const Case cases[] = {
        {"identical documents", {{0, 40}, {40, 0}}, 2, {E::match(0, 0), E::match(1, 1)}},
        {"distance 41 still pairs", {{41}}, 1, {E::match(0, 0)}},
        {"distance 42 never pairs: added before removed", {{42}}, 1, {E::added(0), E::removed(0)}},
        {"swapped pages", {{40, 3}, {3, 40}}, 2, {E::added(0), E::match(0, 1), E::removed(1)}},
        {"only first and last agree",
         {{0, 50, 50, 50}, {50, 50, 50, 50}, {50, 50, 50, 50}, {50, 50, 50, 0}},
         4,
         {E::match(0, 0), E::added(1), E::added(2), E::removed(1), E::removed(2), E::match(3, 3)}},
        {"Before without pages", {}, 2, {E::added(0), E::added(1)}},
        {"After without pages", {{}, {}}, 0, {E::removed(0), E::removed(1)}},
        {"both without pages", {}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(align(c.distances, c.n_b), c.expected);
    }
}

TEST(PageHash, NearIdenticalPagesAreCloseAndOthersFar) {
    testing::TempDir dir;
    const auto pdf = testing::make_pdf(
        dir.path() / "pages.pdf",
        {"300x400:pattern=1", "300x400:pattern=1;rect=20,20,6,6,ff0000", "300x400:pattern=2"});
    const auto pages = _pdf_render_all(pdf, ALIGN_DPI, std::nullopt);
    // Hashing must be repeatable, and the bounds match the first pairing band: a near copy stays
    // below 10 and a different page reaches at least 10.
    const PageHash h0 = get_hash(pages[0]), h1 = get_hash(pages[1]), h2 = get_hash(pages[2]);
    EXPECT_EQ(get_hash(pages[0]), h0);
    EXPECT_LE(hash_distance(h0, h1), 9);
    EXPECT_GE(hash_distance(h0, h2), 10);
    // A hash and its bitwise complement differ in all 64 bits.
    EXPECT_EQ(hash_distance(0, ~PageHash{0}), 64);
}

struct DocumentCase {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::vector<E> expected;
};

TEST(ComputePageAlignment, FindsInsertedDeletedAndMovedPages) {
    auto page = [](int seed) { return "300x400:pattern=" + std::to_string(seed); };
    // In the swap case the first pages pair, so Before page 3 is reported as added at its new
    // place and removed at its old one while page 2 stays paired, unlike the bare two-page swap in
    // EdgeCases.
    const DocumentCase cases[] = {
        {"inserted page", {page(1), page(2), page(3)}, {page(1), page(9), page(2), page(3)},
         {E::match(0, 0), E::added(1), E::match(1, 2), E::match(2, 3)}},
        {"deleted page", {page(1), page(2), page(3)}, {page(1), page(3)},
         {E::match(0, 0), E::removed(1), E::match(2, 1)}},
        {"two pages swapped", {page(1), page(2), page(3)}, {page(1), page(3), page(2)},
         {E::match(0, 0), E::added(1), E::match(1, 2), E::removed(2)}},
        {"one page changed slightly",
         {page(1), page(2)}, {page(1), page(2) + ";rect=30,30,20,10,000000"},
         {E::match(0, 0), E::match(1, 1)}},
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = testing::make_pdf(dir.path() / "a.pdf", c.before);
        const auto b = testing::make_pdf(dir.path() / "b.pdf", c.after);
        std::ostringstream console;
        // The console must hold exactly three progress lines, one for loading each file by name
        // and one for hashing, and nothing else.
        const PageAlignment r = compute_page_alignment(a, b, std::nullopt, std::nullopt, console);
        EXPECT_EQ(r.alignment, c.expected);
        EXPECT_EQ(r.n_a, static_cast<int>(c.before.size()));
        EXPECT_EQ(r.n_b, static_cast<int>(c.after.size()));
        EXPECT_EQ(console.str(),
                  "      低解像度で読み込み中: a.pdf\n      低解像度で読み込み中: b.pdf\n"
                  "      pHash計算中...\n");
    }
}

}  // namespace
}  // namespace duvo2::engine
