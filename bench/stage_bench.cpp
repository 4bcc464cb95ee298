// Times the engine's stages one by one on a corpus pair, so that a change to
// one stage can be judged on its own:
//   duvo2-stage-bench BEFORE.pdf AFTER.pdf [PAIRS] [DPI]
// With --render-only first it does nothing but render the pairs' pages, both
// pages of a pair at once as a comparison does, so that bench/run can measure
// (with the PDF workers) what rendering alone costs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/allocator.h"
#include "engine/change_regions.h"
#include "engine/image_ops.h"
#include "engine/page_correspondence.h"
#include "engine/pdf_access.h"
#include "engine/pixel_diff.h"
#include "engine/shift_alignment.h"
#include "report/html_writer.h"
#include "report/image_encoding.h"

using namespace duvo2;
using Clock = std::chrono::steady_clock;

namespace {

// Wall seconds per stage name, summed over all pairs.
std::map<std::string, double> totals;
// CPU seconds per stage, taken from std::clock, which counts this process's processor time and not
// the PDF workers'.
std::map<std::string, double> cpu_totals;
// Stage names in the order they first ran, so the report lists them in that sequence.
std::vector<std::string> order;

// Runs `work` once, adds its wall and CPU time to the stage's totals and hands back its result;
// `auto result = work()` needs a value, which is why every stage lambda returns something, even a
// plain 0.
template <typename F>
auto timed(const std::string& stage, F&& work) {
    // Checked before `totals[stage]` below creates the entry, so each name enters `order` exactly
    // once.
    if (!totals.count(stage)) order.push_back(stage);
    const auto start = Clock::now();
    const std::clock_t cpu_start = std::clock();
    auto result = work();
    totals[stage] += std::chrono::duration<double>(Clock::now() - start).count();
    cpu_totals[stage] += static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    return result;
}

}  // namespace

// Renders the first `pairs` pairs and throws the images away. Page b is rendered on a second
// thread while this thread renders page a.
int render_only(const std::string& a, const std::string& b, int pairs, int dpi) {
    for (int i = 0; i < pairs; ++i) {
        engine::PageImage page_b;
        // The thread holds `page_b` and `i` by reference, so it must be joined before the
        // iteration ends.
        std::thread after([&] { page_b = engine::_pdf_render_page(b, dpi, i, std::nullopt); });
        const engine::PageImage page_a = engine::_pdf_render_page(a, dpi, i, std::nullopt);
        after.join();
    }
    return 0;
}

int main(int argc, char** argv) {
    // In this mode every argument sits one place later: the files are argv[2] and argv[3], PAIRS
    // is argv[4] and DPI is argv[5].
    if (argc > 1 && std::string(argv[1]) == "--render-only") {
        if (argc < 4) return 2;
        engine::keep_page_buffers_in_heap();
        const int dpi = argc > 5 ? std::atoi(argv[5]) : 300;
        // Pairs are capped at the shorter document, and PAIRS can only lower that: with 12 and 9
        // pages, PAIRS 20 gives 9 pairs and PAIRS 4 gives 4.
        int pairs = std::min(engine::_pdf_page_count(argv[2], std::nullopt),
                             engine::_pdf_page_count(argv[3], std::nullopt));
        if (argc > 4) pairs = std::min(pairs, std::atoi(argv[4]));
        return render_only(argv[2], argv[3], pairs, dpi);
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: duvo2-stage-bench BEFORE.pdf AFTER.pdf [PAIRS] [DPI]\n");
        return 2;
    }
    engine::keep_page_buffers_in_heap();
    const std::string a = argv[1], b = argv[2];
    const int dpi = argc > 4 ? std::atoi(argv[4]) : 300;
    // Same cap as in render-only mode: the shorter document's page count, lowered by PAIRS when it
    // is given.
    int pairs = std::min(engine::_pdf_page_count(a, std::nullopt), engine::_pdf_page_count(b, std::nullopt));
    if (argc > 3) pairs = std::min(pairs, std::atoi(argv[3]));

    // Both documents (and both pages of a pair) are rendered at the same
    // time, each by its own PDF worker, as a comparison does; the CPU figures
    // count this process alone, not the workers.
    timed("pairing pass at 72 dpi (render + hash, both documents at once)", [&] {
        // compute_page_alignment's progress text goes into this discarded stream, so it does not
        // mix with the report. The alignment's size only gives `timed` a value.
        std::ostringstream quiet;
        return engine::compute_page_alignment(a, b, std::nullopt, std::nullopt, quiet).alignment.size();
    });

    // Bytes of all report rows, shown as MB in the summary.
    std::size_t bytes = 0;
    // Counted before alignment, because align_and_crop consumes the two pages.
    int identical = 0;
    for (int i = 0; i < pairs; ++i) {
        engine::PageImage page_a, page_b;
        timed("render (both pages at once)", [&] {
            std::thread after([&] { page_b = engine::_pdf_render_page(b, dpi, i, std::nullopt); });
            page_a = engine::_pdf_render_page(a, dpi, i, std::nullopt);
            after.join();
            return 0;
        });
        if (engine::same_pixels(page_a, page_b)) ++identical;
        // BENCH_SPLIT, set to any value, adds stages that repeat parts of the alignment and
        // encoding separately. Their times also enter the final "all stages" sum.
        if (std::getenv("BENCH_SPLIT")) {
            // The parts of the alignment one by one, on one core.
            const engine::GreyImage grey_a = timed("alignment: grey conversion (2 pages)", [&] {
                return engine::to_grey(page_a);
            });
            const engine::GreyImage grey_b = engine::to_grey(page_b);
            // Scale that brings the longest side of either page to 2000 pixels. For example, a
            // longest side of 4000 gives 0.5, so each reduced size is about half.
            const double scale = 2000.0 / std::max({page_a.width(), page_a.height(), page_b.width(), page_b.height()});
            timed("alignment: reduction of the grey pages (2 pages)", [&] {
                return engine::resample(grey_a, engine::reduced_size(grey_a.width, scale),
                                        engine::reduced_size(grey_a.height, scale), engine::Kernel::linear)
                           .pixels.size() +
                       engine::resample(grey_b, engine::reduced_size(grey_b.width, scale),
                                        engine::reduced_size(grey_b.height, scale), engine::Kernel::linear)
                           .pixels.size();
            });
            // find_translation starts from the colour pages, so this stage redoes the grey
            // conversion and reduction timed above.
            const engine::Shift coarse = timed("alignment: coarse shift (grey, reduction, FFT; 2 cores)", [&] {
                return engine::find_translation(page_a, page_b);
            });
            const int longest = std::max({page_a.width(), page_a.height(), page_b.width(), page_b.height()});
            // Refines the coarse shift on the full-resolution grey pages, with a search radius
            // derived from the longest side.
            timed("alignment: full-resolution refinement alone", [&] {
                return engine::refine_translation(grey_a, grey_b, coarse, engine::refine_radius(longest));
            });
        }
        // The pages are moved in here and must not be read afterwards. That is why same_pixels and
        // the split stages above run first.
        auto aligned = timed("alignment", [&] { return engine::align_and_crop(std::move(page_a), std::move(page_b)); });
        engine::ChangeMask mask;
        // compute_diff fills `mask` through the pointer, and find_change_regions reads it next, so
        // these two stages must keep this order.
        auto diff = timed("difference", [&] {
            return engine::compute_diff(aligned.aligned_a, aligned.aligned_b, 6, &mask);
        });
        const auto regions = timed("change regions", [&] {
            return engine::find_change_regions(mask, aligned.aligned_a, aligned.aligned_b, dpi);
        });
        const std::string row = timed("encoding (row of eight JPEGs)", [&] {
            // Page i of one document is compared with page i of the other, so both one-based page
            // numbers are i + 1.
            return report::_html_row_match(i + 1, i + 1, aligned.aligned_a, aligned.aligned_b, diff.diff_img,
                                           diff.hl_img, diff.changed, diff.pct, 75, &regions);
        });
        if (std::getenv("BENCH_SPLIT")) {
            timed("  of which 4 thumbnails", [&] {
                std::size_t n = 0;
                for (const auto* img : {&aligned.aligned_a, &aligned.aligned_b, &diff.diff_img, &diff.hl_img})
                    n += report::_thumb_b64(*img, 300, 75).size();
                return n;
            });
            // Only the resampling part of the thumbnails, done for the same four images with a
            // Lanczos-3 kernel.
            timed("    of which resampling alone", [&] {
                std::size_t n = 0;
                for (const auto* img : {&aligned.aligned_a, &aligned.aligned_b, &diff.diff_img, &diff.hl_img})
                    n += engine::resample(*img, 300, 424, engine::Kernel::lanczos3).byte_size();
                return n;
            });
            timed("  of which 4 full-size JPEGs", [&] {
                std::size_t n = 0;
                for (const auto* img : {&aligned.aligned_a, &aligned.aligned_b, &diff.diff_img, &diff.hl_img})
                    n += report::_lb_b64(*img, 75).size();
                return n;
            });
        }
        bytes += timed("writing", [&] {
            // Writing to /dev/null times fwrite of the row without any disk cost.
            std::FILE* f = std::fopen("/dev/null", "wb");
            const std::size_t n = std::fwrite(row.data(), 1, row.size(), f);
            std::fclose(f);
            return n;
        });
    }

    // Every printed figure is divided by `pairs`. When that is 0, the doubles come out as infinity
    // or NaN rather than stopping the program.
    double sum = 0, cpu_sum = 0;
    std::printf("%d page pairs at %d dpi, %d of them byte-identical renders (%.1f MB of report rows, all\n"
                "measured on the full path)\n", pairs, dpi, identical, static_cast<double>(bytes) / 1e6);
    for (const auto& stage : order) {
        sum += totals[stage];
        cpu_sum += cpu_totals[stage];
        std::printf("  %-58s %8.3f s per pair (CPU %.3f s)\n", stage.c_str(), totals[stage] / pairs,
                    cpu_totals[stage] / pairs);
    }
    // The plain sum of the per-stage averages, as if the stages ran one after another on one
    // thread.
    std::printf("  %-58s %8.3f s per pair (CPU %.3f s)\n", "all stages, one after another", sum / pairs,
                cpu_sum / pairs);
    return 0;
}
