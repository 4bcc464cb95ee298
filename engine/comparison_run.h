#pragma once
// One whole comparison: pairing, then per entry render, align, difference and
// report row, streamed into the report file, then the summary.

#include <atomic>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "change_regions.h"
#include "local_time.h"
#include "page_ranges.h"
#include "shift_alignment.h"
#include "types.h"

namespace duvo2::engine {

inline constexpr int DEFAULT_DPI = 300;
inline constexpr int DEFAULT_AMPLIFY = 6;
inline constexpr int DEFAULT_FLICKER_MS = 200;
inline constexpr int DEFAULT_IMG_QUALITY = 75;

using StatusCallback = std::function<void(const std::string&)>;

// What a run found for one entry of its list, for programs that read results.
struct EntrySummary {
    AlignmentEntry entry;
    std::int64_t changed = 0;  // matches only
    double pct = 0;
    std::optional<Shift> shift;  // matches whose pages moved
    bool shift_skipped = false;
    std::vector<ChangeRegion> regions;  // differing matches
    bool identical = false;  // matches whose two renders were byte-identical
};

// Filled by `run` when given: the page counts, then each entry as its row is
// written.
struct RunLog {
    int n_a = 0;
    int n_b = 0;
    std::vector<EntrySummary> entries;
};

// The report as one self-contained file, or as the same document with its
// images in a folder beside it (for long documents: it opens at once).
enum class ReportLayout { single, folder };

struct RunParams {
    std::string path_a;
    std::string path_b;
    std::string path_out;
    int dpi = DEFAULT_DPI;
    int amplify = DEFAULT_AMPLIFY;
    Password pw_a;
    Password pw_b;
    bool detect_page_changes = true;
    bool arrow_key_navigation = false;
    OptionalPageSet pages_a;
    OptionalPageSet pages_b;
    StatusCallback on_status;  // called on the thread that runs the comparison
    int flicker_ms = DEFAULT_FLICKER_MS;
    int img_quality = DEFAULT_IMG_QUALITY;
    const std::atomic<bool>* cancel_event = nullptr;  // tested before each entry
    std::ostream* console = &std::cout;                // progress lines
    LocalClock clock = local_now;                      // the report head's time
    ReportLayout layout = ReportLayout::single;
    RunLog* log = nullptr;
    // A matched pair whose two renders are byte-identical skips alignment,
    // difference and regions and reuses the Before image's JPEGs for After;
    // it writes the same bytes everywhere as the full path. Tests turn this
    // off to compare the two paths.
    bool shortcut_identical_pairs = true;
};

// Runs the comparison. Catches nothing: every failure reaches the caller after
// the report file, if already open, has been closed.
RunResult run(const RunParams& params);

// The fixed pairing: matches up to the shorter length, then the surplus Before
// pages as removed, then the surplus After pages as added.
std::vector<AlignmentEntry> _simple_alignment(int n_a, int n_b);

// Refuses, before any work, a report path that names one of the two input
// files (compared as files, so links are seen through) or that cannot be
// created: a missing or read-only folder, a folder in its place.
void check_report_path(const std::string& path_out, const std::string& path_a,
                       const std::string& path_b);

// `path` when nothing exists there, else the first free "{stem}_{n}{ext}", n ≥ 2.
std::string _unique_path(const std::string& path);

}  // namespace duvo2::engine
