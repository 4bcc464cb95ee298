/*
 * Runs one comparison from pairing to finished report: a Run pairs the pages of the two PDFs,
 * optionally narrows that list to the requested page ranges, then writes the report head, one row
 * per entry and the foot into a ReportFile. A PagePrefetcher thread renders and aligns entry k + 1
 * while the calling thread computes the difference and writes the row of entry k, handing each
 * entry over through a single slot guarded by a mutex. A failure while rendering is stored in the
 * RenderedEntry and rethrown only when the consumer takes that entry, so rows are written in list
 * order up to the failing one. The free functions give the fixed pairing, the report path check
 * and a free file name.
 */
#include "comparison_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "change_regions.h"
#include "errors.h"
#include "page_correspondence.h"
#include "pdf_access.h"
#include "pixel_diff.h"
#include "report/html_writer.h"
#include "report/image_folder.h"
#include "shift_alignment.h"

namespace duvo2::engine {
namespace {

namespace fs = std::filesystem;

// The report file, open only while `run` writes it; closed on every path.
class ReportFile {
public:
    // Opens in binary mode, truncating any existing file; a failed open throws a create-stage
    // ReportFileError, so no half-built object is left to destroy.
    explicit ReportFile(const std::string& path) : path_(path) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) fail(ReportFileError::Stage::create);
    }
    // Closes only a handle still held; after close() the pointer is null, so the handle is never
    // closed twice.
    ~ReportFile() {
        if (file_) std::fclose(file_);
    }
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Every piece is flushed at once, so a full disk or a lost permission surfaces as a
    // write-stage error at the piece that met it rather than later at close.
    void write(const std::string& piece) {
        if (std::fwrite(piece.data(), 1, piece.size(), file_) != piece.size() ||
            std::fflush(file_) != 0) {
            fail(ReportFileError::Stage::write);
        }
    }
    void close() {
        // The member is cleared before fclose, so even when fclose fails and this throws, the
        // destructor does not close the handle a second time.
        std::FILE* f = file_;
        file_ = nullptr;
        if (std::fclose(f) != 0) fail(ReportFileError::Stage::write);
    }

private:
    // Called right after the failing fopen, fwrite, fflush or fclose, so errno and its text
    // describe that call.
    [[noreturn]] void fail(ReportFileError::Stage stage) {
        throw ReportFileError(stage, path_, std::strerror(errno));
    }
    std::string path_;
    std::FILE* file_ = nullptr;
};

// The pages an entry needs, rendered ahead of time (a matched pair already in
// register); a failure is kept and raised when the entry's turn comes, so that
// every row before it is written.
struct RenderedEntry {
    PageImage page_a;
    PageImage page_b;
    // Text form of the shift for the console line; set only for matches.
    std::string shift_str;
    Shift shift;
    // Copied from the aligner's result; stays false for added and removed entries.
    bool shift_skipped = false;
    bool identical = false;  // a matched pair whose renders are the same bytes: page_b is gone
    // When set, every other field has been reset; pages_of rethrows it on the consumer's thread.
    std::exception_ptr failure;
};

// The page pixels that may be in memory at once, the entry being compared and
// the one prefetched together: 1.5 GB, or three eighths of a smaller machine's
// memory.
std::size_t page_memory_budget() {
    // 1536 << 20 bytes is 1.5 GiB.
    constexpr std::size_t DEFAULT_BUDGET = std::size_t{1536} << 20;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 when it cannot tell, which falls back to the fixed budget.
    if (pages <= 0 || page_size <= 0) return DEFAULT_BUDGET;
    const std::size_t memory = static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
    // A 2 GiB machine gives 2048 MiB / 8 * 3 = 768 MiB, below the default; an 8 GiB machine gives
    // 3072 MiB, so the 1536 MiB default applies.
    return std::min(DEFAULT_BUDGET, memory / 8 * 3);
}

// Prepares the pages of the entries in list order on a thread of its own, one
// entry ahead of the consumer: while entry k is compared and encoded, entry
// k + 1 is rendered and aligned (its two pages at once, each by the PDF worker
// of its document). At most two entries are in memory, and only one when the
// two together would exceed the page memory budget.
class PagePrefetcher {
public:
    using Render = std::function<RenderedEntry(const AlignmentEntry&)>;
    using Weigh = std::function<std::size_t(const AlignmentEntry&)>;  // page bytes

    // thread_ is declared last, so every other member is initialised before work() starts;
    // entries_ is only a reference, and the list must outlive the prefetcher.
    PagePrefetcher(const std::vector<AlignmentEntry>& entries, Render render, Weigh weigh,
                   std::size_t budget)
        : entries_(entries),
          render_(std::move(render)),
          weigh_(std::move(weigh)),
          budget_(budget),
          thread_([this] { work(); }) {}

    // stop_ is set under the lock and all waiters are woken so work() returns at its next wait; a
    // render already under way is finished first, since join waits for it.
    ~PagePrefetcher() {
        {
            const std::lock_guard guard(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    PagePrefetcher(const PagePrefetcher&) = delete;
    PagePrefetcher& operator=(const PagePrefetcher&) = delete;

    // The pages of entry `k` (0-based, taken in order); lets entry k + 1 start.
    RenderedEntry take(std::size_t k) {
        std::unique_lock guard(lock_);
        // Asking for entry k means entry k − 1 is already released, which lets a heavy entry k
        // that waits at the budget check begin.
        wanted_ = k + 1;
        changed_.notify_all();
        // The worker cannot publish entry k + 1 before taken_ reaches k + 1, so ready_ never skips
        // past k + 1; callers must ask for 0, 1, 2 and so on in order, or this wait never ends.
        changed_.wait(guard, [&] { return ready_ == k + 1; });
        RenderedEntry entry = std::move(slot_);
        // Resetting the slot leaves no moved-from pages behind for the next entry to overwrite.
        slot_ = {};
        // Frees the worker's wait at the top of its loop, so entry k + 1 starts rendering now.
        taken_ = k + 1;
        guard.unlock();
        changed_.notify_all();
        return entry;
    }

private:
    // previous_weight is the page weight of entry k − 1, which the consumer may still hold while
    // entry k is rendered.
    void work() {
        std::size_t previous_weight = 0;
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            {
                std::unique_lock guard(lock_);
                // Entry k starts only after entry k − 1 has left the single slot, so the slot is
                // never overwritten; for k = 0 the test holds at once.
                changed_.wait(guard, [&] { return stop_ || taken_ >= k; });
                if (stop_) return;
            }
            const std::size_t weight = weigh_(entries_[k]);
            // With a 768 MiB budget, a previous entry of 500 MiB and this one of 300 MiB make 800
            // MiB, so rendering waits until take(k) shows entry k − 1 is released; a weight of 0
            // always counts as fitting.
            if (k > 0 && previous_weight + weight > budget_) {
                // Too large to keep beside the entry being compared: wait
                // until the consumer is done with it.
                std::unique_lock guard(lock_);
                changed_.wait(guard, [&] { return stop_ || wanted_ >= k + 1; });
                if (stop_) return;
            }
            previous_weight = weight;
            // Runs without the lock, so the consumer keeps working on entry k − 1 meanwhile;
            // Run::render stores its failures instead of throwing.
            RenderedEntry entry = render_(entries_[k]);
            {
                const std::lock_guard guard(lock_);
                slot_ = std::move(entry);
                // ready_ = k + 1 publishes entry k; the notify below wakes the consumer waiting in
                // take.
                ready_ = k + 1;
            }
            changed_.notify_all();
        }
    }

    const std::vector<AlignmentEntry>& entries_;
    Render render_;
    Weigh weigh_;
    std::size_t budget_;
    std::mutex lock_;
    std::condition_variable changed_;
    RenderedEntry slot_;
    std::size_t ready_ = 0;  // entries rendered so far
    std::size_t taken_ = 0;  // entries handed to the consumer so far
    std::size_t wanted_ = 0;  // entries the consumer has asked for (all before the last released)
    bool stop_ = false;
    std::thread thread_;
};

class Run {
public:
    // p_ is only a reference, so the parameters must outlive the Run; out_ is the progress
    // console.
    explicit Run(const RunParams& p) : p_(p), out_(*p.console) {}

    RunResult execute() {
        // Path checks come before any PDF is opened, so a bad report path is refused at once.
        check_report_path(p_.path_out, p_.path_a, p_.path_b);
        if (p_.layout == ReportLayout::folder) report::ImageFolder::check(p_.path_out);
        std::vector<AlignmentEntry> alignment = pair_pages();
        const EntryCounts counts = count_entries(alignment);
        // diff_count starts at 0 and grows in process; the added and removed counts come from the
        // final, possibly narrowed list.
        RunResult result{0, counts.added, counts.removed};

        if (p_.log) {
            p_.log->n_a = n_a_;
            p_.log->n_b = n_b_;
        }
        out_ << "[2/3] 差分計算・HTML生成中: " << p_.path_out << std::endl;
        // Opened only after pairing and narrowing succeeded, so a failure there leaves an existing
        // file at this path untouched.
        ReportFile report(p_.path_out);
        if (p_.layout == ReportLayout::folder) {
            images_.emplace(p_.path_out);
            images_->create();
        }
        report.write(report::_html_head(p_.path_a, p_.path_b, n_a_, n_b_, p_.dpi, range_note_,
                                        p_.clock));
        const int total = static_cast<int>(alignment.size());
        // Declared after report, so it is destroyed first: when an entry throws, the worker is
        // stopped and joined before the report file closes.
        PagePrefetcher pages(
            alignment, [this](const AlignmentEntry& e) { return render(e); },
            [this](const AlignmentEntry& e) { return weight(e); }, page_memory_budget());
        for (int k = 1; k <= total; ++k) {
            // Tested before each entry; the throw ends the run with the rows written so far, and
            // the destructors close the file.
            if (p_.cancel_event && p_.cancel_event->load()) throw CancelledError();
            const AlignmentEntry& entry = alignment[static_cast<std::size_t>(k - 1)];
            // The label names the entry's position, e.g. "comparing entry 3/10".
            with_context("comparing entry " + std::to_string(k) + "/" + std::to_string(total), [&] {
                report.write(process(entry, k, total, pages, result));
            });
        }
        report.write(report::_html_foot(p_.arrow_key_navigation, p_.flicker_ms));
        // Closed explicitly so that a failing close throws a write-stage error; the destructor
        // would ignore it.
        report.close();

        out_ << "\n[3/3] 完了！ 差分あり: " << result.diff_count << "p ／ 追加: "
             << result.added_count << "p ／ 削除: " << result.removed_count << "p → "
             << p_.path_out << std::endl;
        return result;
    }

private:
    // Goes to the console and to the caller's status callback; say writes to the console only.
    void notify(const std::string& text) {
        say(text);
        if (p_.on_status) p_.on_status(text);
    }
    void say(const std::string& text) { out_ << "      " << text << std::endl; }

    std::vector<AlignmentEntry> pair_pages() {
        // Page ranges turn content pairing off, because chosen pages are then paired in narrow.
        bool detect = p_.detect_page_changes;
        const bool ranges = p_.pages_a || p_.pages_b;
        if (ranges && detect) {
            notify("ページ指定あり → ページ追加/削除検知を自動でオフにして1対1比較します");
            say("ページ指定あり：ページ追加/削除検知を自動でオフ（1対1固定比較）");
            detect = false;
        }
        out_ << "[1/3] ページ対応付け中..." << std::endl;
        notify("ページ対応付け中...");

        std::vector<AlignmentEntry> alignment;
        if (detect) {
            // The stop test lets cancellation reach the pairing pass too.
            PageAlignment paired = with_context("pairing pages by content", [&] {
                return compute_page_alignment(p_.path_a, p_.path_b, p_.pw_a, p_.pw_b, out_,
                                              stop_test());
            });
            alignment = std::move(paired.alignment);
            n_a_ = paired.n_a;
            n_b_ = paired.n_b;
        } else {
            notify("ページ追加/削除検知オフ：1対1固定比較");
            n_a_ = with_context("counting Before pages",
                                [&] { return _pdf_page_count(p_.path_a, p_.pw_a); });
            n_b_ = with_context("counting After pages",
                                [&] { return _pdf_page_count(p_.path_b, p_.pw_b); });
            alignment = _simple_alignment(n_a_, n_b_);
            // With ranges the count mismatch says nothing about the chosen pages, so no warning is
            // given.
            if (n_a_ != n_b_ && !ranges) {
                notify("⚠ ページ数が異なります（Before: " + std::to_string(n_a_) + " ／ After: " +
                       std::to_string(n_b_) + "）。余ったページは追加/削除として表示されます。");
            }
        }

        // Counted before narrowing, so this line describes the whole documents.
        const EntryCounts counts = count_entries(alignment);
        say("マッチ: " + std::to_string(counts.match) + "p ／ 追加: " + std::to_string(counts.added) +
            "p ／ 削除: " + std::to_string(counts.removed) + "p");

        if (ranges) alignment = narrow(std::move(alignment));
        return alignment;
    }

    // Requires at least one of pages_a and pages_b; pair_pages calls it only then.
    std::vector<AlignmentEntry> narrow(std::vector<AlignmentEntry> alignment) {
        OptionalPageSet pages_a, pages_b;
        if (p_.pages_a) {
            pages_a = p_.pages_a->limited_to(n_a_);
            // A range that is empty once limited to the page count names no existing page; the
            // message quotes the range as the user gave it.
            if (pages_a->empty()) {
                throw InputError("Before に指定されたページ（" + _format_page_range(p_.pages_a) +
                                 "）は\nこのPDFに存在しません（総ページ数: " + std::to_string(n_a_) +
                                 "）。");
            }
        }
        if (p_.pages_b) {
            pages_b = p_.pages_b->limited_to(n_b_);
            if (pages_b->empty()) {
                throw InputError("After に指定されたページ（" + _format_page_range(p_.pages_b) +
                                 "）は\nこのPDFに存在しません（総ページ数: " + std::to_string(n_b_) +
                                 "）。");
            }
        }
        notify("ページ絞り込み中... Before:" + (pages_a ? _format_page_range(pages_a) : "全") +
               " / After:" + (pages_b ? _format_page_range(pages_b) : "全"));

        std::vector<AlignmentEntry> narrowed;
        // With both ranges, the i-th chosen Before page is matched to the i-th chosen After page
        // and the earlier pairing is dropped; Before 2, 3, 4 with After 5, 6 gives 2↔5 and 3↔6,
        // and Before 4 is left out.
        if (pages_a && pages_b) {
            const auto a = pages_a->indices();
            const auto b = pages_b->indices();
            for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
                narrowed.push_back(
                    AlignmentEntry::match(static_cast<int>(a[i]), static_cast<int>(b[i])));
            }
        } else {
            // With one range the existing pairing is kept; entries with no page on the ranged side
            // (added when Before is ranged, removed when After is) are always kept.
            for (const auto& e : alignment) {
                const bool keep = pages_a ? (e.kind == EntryKind::added || pages_a->contains(*e.page_a))
                                          : (e.kind == EntryKind::removed || pages_b->contains(*e.page_b));
                if (keep) narrowed.push_back(e);
            }
        }
        if (narrowed.empty()) {
            throw InputError(
                "指定したページ範囲に比較対象のページが見つかりませんでした。\nページ指定を確認してください。");
        }
        say("絞り込み後: " + std::to_string(narrowed.size()) + " ページ");
        // Shown in the report head; stays empty when no range was given.
        range_note_ = "Before " + _format_page_range(pages_a) + " ／ After " +
                      _format_page_range(pages_b);
        return narrowed;
    }

    struct EntryCounts {
        int match = 0;
        int added = 0;
        int removed = 0;
    };
    static EntryCounts count_entries(const std::vector<AlignmentEntry>& alignment) {
        EntryCounts c;
        for (const auto& e : alignment) {
            // Any kind other than match or added is counted as removed.
            ++(e.kind == EntryKind::match ? c.match : e.kind == EntryKind::added ? c.added : c.removed);
        }
        return c;
    }

    // An empty StopTest means never stop; callers test it with stop && stop().
    StopTest stop_test() const {
        const std::atomic<bool>* cancel = p_.cancel_event;
        if (!cancel) return {};
        return [cancel] { return cancel->load(); };
    }

    PageImage render_page(const std::string& side, const std::string& path, int index,
                          const Password& pw, const StopTest& stop) const {
        // The label carries the 1-based page, e.g. "rendering After P.3"; the error text in
        // errors.cpp takes the page name from this prefix.
        return with_context("rendering " + side + " P." + std::to_string(index + 1),
                            [&] { return _pdf_render_page(path, p_.dpi, index, pw, stop); });
    }

    // The bytes of the entry's pages as they will be rendered; 0 where a size
    // cannot be read (the rendering will say why).
    std::size_t weight(const AlignmentEntry& entry) const {
        auto page_bytes = [&](const std::string& path, int index, const Password& pw) {
            try {
                const BitmapSize bitmap = _bitmap_size(_pdf_page_size(path, index, pw), p_.dpi);
                // Three bytes per pixel, so a 2000 × 3000 bitmap weighs 18,000,000 bytes.
                return static_cast<std::size_t>(bitmap.width * bitmap.height * 3);
            } catch (...) {
                return std::size_t{0};
            }
        };
        std::size_t bytes = 0;
        if (entry.page_a) bytes += page_bytes(p_.path_a, *entry.page_a, p_.pw_a);
        if (entry.page_b) bytes += page_bytes(p_.path_b, *entry.page_b, p_.pw_b);
        return bytes;
    }

    // Runs on the prefetching thread; touches nothing but the documents and
    // its own images. A pair's two pages are rendered at the same time, After
    // on a thread of its own; a failure of Before is raised first, as if the
    // pages were rendered one after the other.
    RenderedEntry render(const AlignmentEntry& entry) const {
        RenderedEntry out;
        const StopTest stop = stop_test();
        try {
            if (entry.page_a && entry.page_b) {
                // Lets the After render stop early through its stop test once Before has failed.
                std::atomic<bool> before_failed{false};
                std::exception_ptr after_failure;
                // The thread writes only out.page_b while this thread writes out.page_a, so the
                // two never touch the same field.
                std::thread after([&] {
                    try {
                        out.page_b = render_page("After", p_.path_b, *entry.page_b, p_.pw_b, [&] {
                            return before_failed.load() || (stop && stop());
                        });
                    } catch (...) {
                        after_failure = std::current_exception();
                    }
                });
                try {
                    out.page_a = render_page("Before", p_.path_a, *entry.page_a, p_.pw_a, stop);
                } catch (...) {
                    before_failed = true;
                    // Joined before rethrowing: a joinable std::thread being destroyed calls
                    // std::terminate, and the thread still refers to locals here.
                    after.join();
                    throw;
                }
                after.join();
                // An After failure is raised only when Before succeeded, keeping the order of a
                // sequential render.
                if (after_failure) std::rethrow_exception(after_failure);
            } else if (entry.page_a) {
                out.page_a = render_page("Before", p_.path_a, *entry.page_a, p_.pw_a, stop);
            } else if (entry.page_b) {
                out.page_b = render_page("After", p_.path_b, *entry.page_b, p_.pw_b, stop);
            }
            // Compared before alignment, so an identical pair skips align_and_crop entirely.
            if (entry.kind == EntryKind::match && p_.shortcut_identical_pairs &&
                same_pixels(out.page_a, out.page_b)) {
                // No shift, no difference: nothing more to measure.
                out.identical = true;
                out.page_b.release();
                out.shift_str = shift_text(Shift{});
            } else if (entry.kind == EntryKind::match) {
                // Consumes both renders and returns the pages in register, possibly cropped, with
                // the measured shift.
                AlignedPair aligned = with_context("aligning the pair", [&] {
                    return align_and_crop(std::move(out.page_a), std::move(out.page_b));
                });
                out.page_a = std::move(aligned.aligned_a);
                out.page_b = std::move(aligned.aligned_b);
                out.shift_str = std::move(aligned.shift_str);
                out.shift = aligned.shift;
                out.shift_skipped = aligned.skipped;
            }
        } catch (...) {
            out = {};
            out.failure = std::current_exception();
        }
        return out;
    }

    // k is 1-based as in the report; take counts from 0.
    static RenderedEntry pages_of(PagePrefetcher& pages, int k) {
        RenderedEntry entry = pages.take(static_cast<std::size_t>(k - 1));
        if (entry.failure) std::rethrow_exception(entry.failure);
        return entry;
    }

    // Returns the HTML of one row, adding to result.diff_count and to the log as a side effect.
    std::string process(const AlignmentEntry& entry, int k, int total, PagePrefetcher& pages,
                        RunResult& result) {
        const std::string progress = "(" + std::to_string(k) + "/" + std::to_string(total) + ")";
        const std::string counter = "[" + std::to_string(k) + "/" + std::to_string(total) + "] ";
        switch (entry.kind) {
            case EntryKind::match: {
                const int a = *entry.page_a + 1, b = *entry.page_b + 1;
                notify("P." + std::to_string(a) + " ↔ P." + std::to_string(b) + " を処理中...  " +
                       progress);
                // A failure stored by the prefetcher is rethrown here, inside the entry's context
                // label.
                const RenderedEntry aligned = pages_of(pages, k);
                if (aligned.identical) return identical_pair(entry, a, b, counter, aligned.page_a);
                // Filled by compute_diff, read only to find the regions, then cleared below to
                // free it before the row is encoded.
                ChangeMask mask;
                const DiffResult diff = with_context("computing the difference", [&] {
                    return compute_diff(aligned.page_a, aligned.page_b, p_.amplify, &mask);
                });
                const bool changed = differs(diff.pct);
                std::vector<ChangeRegion> regions;
                if (changed) {
                    regions = with_context("finding the change regions", [&] {
                        return find_change_regions(mask, aligned.page_a, aligned.page_b, p_.dpi);
                    });
                }
                mask = {};
                std::string line = counter + "Before P." + std::to_string(a) + " ↔ After P." +
                                   std::to_string(b) + "  " +
                                   (changed ? "差分あり (" + report::format_pct(diff.pct) + "%)"
                                            : std::string("変化なし"));
                // The location note appears only when the shift text differs from the no-shift
                // text.
                if (aligned.shift_str != "なし") line += "  位置補正: " + aligned.shift_str;
                say(line);
                if (changed) ++result.diff_count;
                if (p_.log) {
                    EntrySummary summary{entry, diff.changed, diff.pct, std::nullopt,
                                         aligned.shift_skipped, regions};
                    // The log holds a shift only for pages that moved.
                    if (aligned.shift != Shift{}) summary.shift = aligned.shift;
                    p_.log->entries.push_back(std::move(summary));
                }
                return with_context("writing the report row", [&] {
                    return report::_html_row_match(a, b, aligned.page_a, aligned.page_b,
                                                   diff.diff_img, diff.hl_img, diff.changed,
                                                   diff.pct, p_.img_quality,
                                                   changed ? &regions : nullptr, image_sink());
                });
            }
            case EntryKind::added: {
                const int b = *entry.page_b + 1;
                notify("After P." + std::to_string(b) + " を処理中...（追加ページ）  " + progress);
                // Only page_b is kept; the rest of the taken entry is freed at the end of this
                // statement.
                const PageImage page = std::move(pages_of(pages, k).page_b);
                say(counter + "After P." + std::to_string(b) + "  追加ページ");
                if (p_.log) p_.log->entries.push_back(EntrySummary{entry, 0, 0, std::nullopt, false, {}});
                return with_context("writing the report row", [&] {
                    return report::_html_row_added(b, page, p_.img_quality, image_sink());
                });
            }
            case EntryKind::removed: {
                const int a = *entry.page_a + 1;
                notify("Before P." + std::to_string(a) + " を処理中...（削除ページ）  " + progress);
                const PageImage page = std::move(pages_of(pages, k).page_a);
                say(counter + "Before P." + std::to_string(a) + "  削除ページ");
                if (p_.log) p_.log->entries.push_back(EntrySummary{entry, 0, 0, std::nullopt, false, {}});
                return with_context("writing the report row", [&] {
                    return report::_html_row_removed(a, page, p_.img_quality, image_sink());
                });
            }
        }
        // Not reached for the three kinds; gives the function a return on every path.
        return {};
    }

    // What the full path gives for two byte-identical renders (no shift, no
    // changed pixel, a black difference, the dimmed page as highlight),
    // without measuring it.
    std::string identical_pair(const AlignmentEntry& entry, int a, int b, const std::string& counter,
                               const PageImage& page) {
        say(counter + "Before P." + std::to_string(a) + " ↔ After P." + std::to_string(b) +
            "  変化なし");
        if (p_.log) {
            EntrySummary summary{entry, 0, 0.0, std::nullopt, false, {}};
            summary.identical = true;
            p_.log->entries.push_back(std::move(summary));
        }
        const PageImage highlight =
            with_context("computing the difference", [&] { return dimmed(page); });
        return with_context("writing the report row", [&] {
            return report::_html_row_match_identical(a, b, page, highlight, p_.img_quality,
                                                     black_jpegs_, image_sink());
        });
    }

    // Null unless the folder layout is chosen.
    report::ImageSink* image_sink() { return images_ ? &*images_ : nullptr; }

    const RunParams& p_;
    std::ostream& out_;
    std::optional<report::ImageFolder> images_;
    report::BlackJpegCache black_jpegs_;
    int n_a_ = 0;
    int n_b_ = 0;
    // Set only by narrow.
    std::optional<std::string> range_note_;
};

}  // namespace

// The Run is a temporary; its images and caches are released when run returns or throws.
RunResult run(const RunParams& params) { return Run(params).execute(); }

std::vector<AlignmentEntry> _simple_alignment(int n_a, int n_b) {
    std::vector<AlignmentEntry> list;
    const int m = std::min(n_a, n_b);
    // n_a = 3 and n_b = 5 give 0↔0, 1↔1, 2↔2, then pages 3 and 4 of After as added.
    for (int i = 0; i < m; ++i) list.push_back(AlignmentEntry::match(i, i));
    for (int i = m; i < n_a; ++i) list.push_back(AlignmentEntry::removed(i));
    for (int j = m; j < n_b; ++j) list.push_back(AlignmentEntry::added(j));
    return list;
}

void check_report_path(const std::string& path_out, const std::string& path_a,
                       const std::string& path_b) {
    struct stat out {};
    // The report path already exists: it must be a writable file that is neither input.
    if (::stat(path_out.c_str(), &out) == 0) {
        for (const std::string* input : {&path_a, &path_b}) {
            struct stat in {};
            // Device and inode identify the file itself, so a link or a different spelling of an
            // input's path is still caught.
            if (::stat(input->c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
                throw InputError("レポートの保存先「" + path_out + "」は、比較するPDF「" + *input +
                                 "」と同じファイルです。\nPDFが上書きされないよう、別の保存先を指定してください。");
            }
        }
        if (S_ISDIR(out.st_mode)) throw ReportFileError(ReportFileError::Stage::create, path_out, "is a folder");
        // access tests with the real user's rights.
        if (::access(path_out.c_str(), W_OK) != 0) {
            throw ReportFileError(ReportFileError::Stage::create, path_out, std::strerror(errno));
        }
        return;
    }
    // Nothing exists yet: the folder that would hold the file must exist and accept new entries; a
    // bare file name means the current folder.
    std::string folder = fs::path(path_out).parent_path().string();
    if (folder.empty()) folder = ".";
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
        throw ReportFileError(ReportFileError::Stage::create, path_out, "the folder does not exist");
    }
    // Creating a file in a folder needs both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        throw ReportFileError(ReportFileError::Stage::create, path_out, std::strerror(errno));
    }
}

std::string _unique_path(const std::string& path) {
    std::error_code ec;
    // symlink_status counts a dangling link as taken, so it is never replaced; with ec an error
    // reads as nothing there.
    if (!fs::exists(fs::symlink_status(path, ec))) return path;
    const fs::path p(path);
    const std::string folder = p.parent_path().string();
    const std::string stem = p.stem().string();
    const std::string ext = p.extension().string();
    // Tries n = 2, 3 and so on until a name is free, e.g. "out/report.html" then
    // "out/report_2.html".
    for (long n = 2;; ++n) {
        std::string candidate = (folder.empty() ? "" : folder + "/") + stem + "_" +
                                std::to_string(n) + ext;
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
}

}  // namespace duvo2::engine
