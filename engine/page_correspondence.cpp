/*
 * Pairs the pages of two PDFs by content. hash_pages renders each page at ALIGN_DPI and hands it
 * through a two-page queue to a hashing thread, which scales it to a 256-pixel square, then to 32
 * × 32 grey, and keeps one bit per low DCT coefficient above their median. compute_page_alignment
 * runs this for both documents at once and passes the Hamming distances to align_pages. That is an
 * edit-distance table whose steps pair two pages, remove a Before page or add an After page. Pages
 * too far apart can never pair and count as one removal plus one addition.
 */
#include "page_correspondence.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <numbers>
#include <thread>

#include "image_ops.h"
#include "pdf_access.h"

namespace duvo2::engine {
namespace {

constexpr int GAP_COST = 64;                 // 1.0 in units of 1/64
constexpr int STRONG_MAX_DISTANCE = 9;       // similarity ≥ MATCH_THRESHOLD
constexpr int SOFT_MAX_DISTANCE = 41;        // similarity ≥ SOFT_THRESHOLD
// A soft pairing costs three times its distance. At distance 41 that is 123, still below the 128
// of one removal plus one addition, so any allowed pairing beats two gaps.
constexpr int SOFT_WEIGHT = 3;

// Similarity is 1 − distance/64. These checks pin each maximum as the largest distance that meets
// its threshold: 1 − 9/64 ≈ 0.859 ≥ 0.85 but 1 − 10/64 ≈ 0.844 < 0.85, and 1 − 41/64 ≈ 0.359 ≥
// 0.35 but 1 − 42/64 ≈ 0.344 < 0.35.
static_assert(1.0 - STRONG_MAX_DISTANCE / 64.0 >= MATCH_THRESHOLD &&
              1.0 - (STRONG_MAX_DISTANCE + 1) / 64.0 < MATCH_THRESHOLD);
static_assert(1.0 - SOFT_MAX_DISTANCE / 64.0 >= SOFT_THRESHOLD &&
              1.0 - (SOFT_MAX_DISTANCE + 1) / 64.0 < SOFT_THRESHOLD);

constexpr int DCT_SIZE = 32;
constexpr int HASH_SIDE = 8;

// DCT-II basis for the 8 lowest frequencies over 32 samples.
const std::array<std::array<double, DCT_SIZE>, HASH_SIDE>& dct_basis() {
    static const auto basis = [] {
        std::array<std::array<double, DCT_SIZE>, HASH_SIDE> b{};
        for (int k = 0; k < HASH_SIDE; ++k) {
            for (int n = 0; n < DCT_SIZE; ++n) {
                // The factor 2 scales every coefficient alike, so it leaves the comparison with
                // the median unchanged.
                b[static_cast<std::size_t>(k)][static_cast<std::size_t>(n)] =
                    2.0 * std::cos(std::numbers::pi * k * (2 * n + 1) / (2.0 * DCT_SIZE));
            }
        }
        return b;
    }();
    return basis;
}

// Two bits per cell of the trace. none stays only in cell (0, 0), which the backtrack never reads:
// every other cell can always be reached by an addition or a removal.
enum class Move : std::uint8_t { none, match, del_a, ins_b };

}  // namespace

PageHash phash(const PageImage& image) {
    // The image is turned grey before it is shrunk, so the DCT runs on 1024 luma values.
    const GreyImage small = resample(to_grey(image), DCT_SIZE, DCT_SIZE, Kernel::lanczos3);
    const auto& basis = dct_basis();
    // Rows first (all 32 rows, 8 frequencies), then columns.
    std::array<std::array<double, HASH_SIDE>, DCT_SIZE> rows{};
    for (std::size_t y = 0; y < DCT_SIZE; ++y) {
        for (std::size_t k = 0; k < HASH_SIDE; ++k) {
            double sum = 0;
            for (std::size_t x = 0; x < DCT_SIZE; ++x) {
                sum += basis[k][x] * small.pixels[y * DCT_SIZE + x];
            }
            rows[y][k] = sum;
        }
    }
    std::array<double, HASH_SIDE * HASH_SIDE> block{};
    for (std::size_t ky = 0; ky < HASH_SIDE; ++ky) {
        for (std::size_t kx = 0; kx < HASH_SIDE; ++kx) {
            double sum = 0;
            for (std::size_t y = 0; y < DCT_SIZE; ++y) sum += basis[ky][y] * rows[y][kx];
            block[ky * HASH_SIDE + kx] = sum;
        }
    }
    auto sorted = block;
    std::sort(sorted.begin(), sorted.end());
    // With 64 coefficients the median is the mean of the 32nd and 33rd sorted values, so about
    // half the bits are set. A coefficient equal to the median gives 0.
    const double median = (sorted[31] + sorted[32]) / 2.0;
    PageHash hash = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        // Coefficient i goes to bit 63 − i, so the DC term (i = 0) is the top bit and the block
        // reads row by row from the high end.
        if (block[i] > median) hash |= PageHash{1} << (63 - i);
    }
    return hash;
}

// The number of differing bits, from 0 for identical hashes to 64.
int hash_distance(PageHash a, PageHash b) { return std::popcount(a ^ b); }

PageHash get_hash(const PageImage& page) {
    // The aspect ratio is not kept, so pages of different shapes can still hash alike.
    return phash(resample(page, HASH_INPUT_SIZE, HASH_INPUT_SIZE, Kernel::lanczos3));
}

// For example, distance 5 costs 5, distance 20 costs 60, and distance 42 returns −1, so that pair
// is never matched.
int pairing_cost(int distance) {
    if (distance <= STRONG_MAX_DISTANCE) return distance;
    if (distance <= SOFT_MAX_DISTANCE) return SOFT_WEIGHT * distance;
    return -1;
}

std::vector<AlignmentEntry> align_pages(int n_a, int n_b,
                                        const std::function<int(int, int)>& distance) {
    // Only two rows of costs are kept, and two bits of trace per cell: a
    // 20,000 × 20,000 table then needs 100 MB instead of gigabytes.
    const auto cols = static_cast<std::size_t>(n_b) + 1;
    const auto cells = (static_cast<std::size_t>(n_a) + 1) * cols;
    constexpr std::int64_t INF = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> previous(cols, INF), current(cols, INF);
    // The trace covers all (n_a + 1) × (n_b + 1) cells, four to a byte. The costs keep only the
    // previous and current rows.
    std::vector<std::uint8_t> trace((cells + 3) / 4, 0);
    auto at = [cols](int i, int j) {
        return static_cast<std::size_t>(i) * cols + static_cast<std::size_t>(j);
    };
    auto set_move = [&](std::size_t cell, Move m) {
        trace[cell / 4] = static_cast<std::uint8_t>(trace[cell / 4] |
                                                    (static_cast<unsigned>(m) << (2 * (cell % 4))));
    };
    auto move_at = [&](std::size_t cell) {
        return static_cast<Move>((trace[cell / 4] >> (2 * (cell % 4))) & 3u);
    };
    // Cell (i, j) holds the cheapest cost of aligning the first i Before pages with the first j
    // After pages. The swap at the end of each row makes that row the previous one for the next.
    // For example, n_a = 1 and n_b = 0 gives cell (1, 0) a removal at cost 64 and the alignment
    // [removed(0)].
    for (int i = 0; i <= n_a; ++i) {
        for (int j = 0; j <= n_b; ++j) {
            const auto col = static_cast<std::size_t>(j);
            if (i == 0 && j == 0) {
                current[0] = 0;
                continue;
            }
            std::int64_t best = INF;
            Move best_move = Move::none;
            if (i > 0 && j > 0) {
                const int pair = pairing_cost(distance(i - 1, j - 1));
                if (pair >= 0 && previous[col - 1] + pair < best) {
                    best = previous[col - 1] + pair;
                    best_move = Move::match;
                }
            }
            // Each test is strict, so ties keep the earlier choice: a pairing wins over a gap of
            // equal cost, and a removal over an addition.
            if (i > 0 && previous[col] + GAP_COST < best) {
                best = previous[col] + GAP_COST;
                best_move = Move::del_a;
            }
            if (j > 0 && current[col - 1] + GAP_COST < best) {
                best = current[col - 1] + GAP_COST;
                best_move = Move::ins_b;
            }
            current[col] = best;
            set_move(at(i, j), best_move);
        }
        std::swap(previous, current);
    }

    std::vector<AlignmentEntry> alignment;
    int i = n_a, j = n_b;
    // Backtracking from the far corner yields entries last first; the reverse below restores page
    // order.
    while (i > 0 || j > 0) {
        switch (move_at(at(i, j))) {
            case Move::match:
                alignment.push_back(AlignmentEntry::match(i - 1, j - 1));
                --i, --j;
                break;
            case Move::del_a:
                alignment.push_back(AlignmentEntry::removed(i - 1));
                --i;
                break;
            case Move::ins_b:
                alignment.push_back(AlignmentEntry::added(j - 1));
                --j;
                break;
            case Move::none:
                throw std::logic_error("page alignment table has a cell without a move");
        }
    }
    std::reverse(alignment.begin(), alignment.end());
    return alignment;
}

namespace {

// Renders every page of a document at ALIGN_DPI and hashes it, the hashing on
// a thread of its own: while one page is hashed, the PDF worker already
// renders the next. Each page is released once hashed, so memory does not
// grow with the page count.
std::vector<PageHash> hash_pages(const std::string& path, const Password& pw,
                                 const StopTest& until) {
    // At most two rendered pages wait for the hasher. This bounds memory while rendering runs
    // ahead of hashing.
    constexpr std::size_t WAITING_PAGES = 2;
    std::vector<PageHash> hashes;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<PageImage> waiting;
    bool rendered = false;
    std::exception_ptr hash_failure;
    // The hasher holds the lock only to take a page or store a hash. get_hash runs unlocked so
    // that rendering goes on meanwhile.
    std::thread hasher([&] {
        std::unique_lock guard(lock);
        for (;;) {
            changed.wait(guard, [&] { return !waiting.empty() || rendered; });
            // The hasher leaves only once rendering is over and the queue is empty, so every
            // rendered page is hashed.
            if (waiting.empty()) return;
            PageImage page = std::move(waiting.front());
            waiting.pop_front();
            // Wakes the renderer, which may be waiting for a free slot.
            changed.notify_all();
            guard.unlock();
            std::exception_ptr failure;
            PageHash hash = 0;
            try {
                hash = get_hash(page);
            } catch (...) {
                failure = std::current_exception();
            }
            guard.lock();
            // On a failure the hasher stops and wakes the renderer, which rethrows the failure
            // when it hands over its next page.
            if (failure) {
                hash_failure = failure;
                changed.notify_all();
                return;
            }
            // A single hasher takes pages first in, first out, so the hashes are stored in page
            // order.
            hashes.push_back(hash);
        }
    });
    // Runs on every path before leaving, since destroying a std::thread that is still joinable
    // calls std::terminate.
    auto finish = [&] {
        {
            const std::lock_guard guard(lock);
            rendered = true;
        }
        changed.notify_all();
        hasher.join();
    };
    try {
        _pdf_render_each(
            path, ALIGN_DPI, pw,
            [&](int, PageImage&& page) {
                std::unique_lock guard(lock);
                // Blocks while two pages are waiting, unless the hasher has already failed.
                changed.wait(guard, [&] { return waiting.size() < WAITING_PAGES || hash_failure; });
                if (hash_failure) std::rethrow_exception(hash_failure);
                waiting.push_back(std::move(page));
                changed.notify_all();
            },
            until);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    // A failure while hashing the last pages is raised here, once the renderer has finished.
    if (hash_failure) std::rethrow_exception(hash_failure);
    return hashes;
}

}  // namespace

PageAlignment compute_page_alignment(const std::string& path_a, const std::string& path_b,
                                     const Password& pw_a, const Password& pw_b,
                                     std::ostream& console, const StopTest& stop) {
    // Each page is hashed as soon as it is rendered and released at once, so
    // memory does not grow with the page count.
    auto hash_document = [](const std::string& path, const Password& pw, const StopTest& until) {
        return hash_pages(path, pw, until);
    };
    auto announce = [&](const std::string& path) {
        console << "      低解像度で読み込み中: "
                << std::filesystem::path(path).filename().string() << std::endl;
    };
    // After is read on a thread of its own while Before is read here. Its
    // line is printed, and its failure raised, only once Before is done, so
    // the console and the failure are those of reading one after the other.
    announce(path_a);
    // Set when Before fails, so that After's stop test ends its rendering early.
    std::atomic<bool> before_failed{false};
    std::vector<PageHash> hashes_b;
    std::exception_ptr after_failure;
    std::thread after([&] {
        try {
            // After's stop test also honours the caller's stop.
            hashes_b = hash_document(path_b, pw_b,
                                     [&] { return before_failed.load() || (stop && stop()); });
        } catch (...) {
            after_failure = std::current_exception();
        }
    });
    std::vector<PageHash> hashes_a;
    try {
        hashes_a = hash_document(path_a, pw_a, stop);
    } catch (...) {
        // After is joined before rethrowing, so its thread never outlives the variables it writes.
        // Any failure of its own is dropped in favour of Before's.
        before_failed = true;
        after.join();
        throw;
    }
    // After's line is printed only now, in the order a sequential read would give.
    announce(path_b);
    after.join();
    if (after_failure) std::rethrow_exception(after_failure);
    console << "      pHash計算中..." << std::endl;

    PageAlignment result;
    // The counts are those of the pages actually hashed.
    result.n_a = static_cast<int>(hashes_a.size());
    result.n_b = static_cast<int>(hashes_b.size());
    result.alignment = align_pages(result.n_a, result.n_b, [&](int i, int j) {
        return hash_distance(hashes_a[static_cast<std::size_t>(i)],
                             hashes_b[static_cast<std::size_t>(j)]);
    });
    return result;
}

}  // namespace duvo2::engine
