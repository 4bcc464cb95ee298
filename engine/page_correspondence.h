#pragma once
// Pairs the pages of two documents by their content: a perceptual hash per
// page, aligned by dynamic programming like an edit distance.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "pdf_access.h"
#include "types.h"

namespace duvo2::engine {

inline constexpr int ALIGN_DPI = 72;
inline constexpr int HASH_INPUT_SIZE = 256;
inline constexpr double MATCH_THRESHOLD = 0.85;
inline constexpr double SOFT_THRESHOLD = 0.35;

using PageHash = std::uint64_t;

// 64-bit DCT perceptual hash of an image: grey, 32 × 32, 2-D DCT-II, one bit per
// coefficient of the top-left 8 × 8 block above the block's median.
PageHash phash(const PageImage& image);
int hash_distance(PageHash a, PageHash b);

// The hash of one page: resampled to 256 × 256 first.
PageHash get_hash(const PageImage& page);

// Cost of pairing two pages at a hash distance, in units of 1/64; absent
// (negative) when they may not be paired.
int pairing_cost(int distance);

// The alignment itself, over a table of hash distances (distance(i, j) of
// Before page i and After page j).
std::vector<AlignmentEntry> align_pages(int n_a, int n_b,
                                        const std::function<int(int, int)>& distance);

struct PageAlignment {
    std::vector<AlignmentEntry> alignment;
    int n_a = 0;
    int n_b = 0;
};

// Renders both documents at ALIGN_DPI (both at the same time, each in a PDF
// worker of its own), hashes each page as soon as it is rendered, and aligns
// the hashes. Prints its progress lines to `console`, in the same order and
// with the same text as if one document were read after the other. `stop`
// ends the rendering early with CancelledError.
PageAlignment compute_page_alignment(const std::string& path_a, const std::string& path_b,
                                     const Password& pw_a, const Password& pw_b,
                                     std::ostream& console, const StopTest& stop = {});

}  // namespace duvo2::engine
