// The PDF worker processes as the rest of the program meets them: confined,
// stopped at their time limits or on request, replaced when they die.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/errors.h"
#include "engine/page_correspondence.h"
#include "engine/pdf_access.h"
#include "raw_pdf.h"
#include "test_support.h"

namespace duvo2::engine {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

template <typename Call>
std::string reason_of(const Call& call) {
    try {
        call();
    } catch (const PdfError& e) {
        return e.reason();
    }
    return "no failure";
}

// Every worker this test program started, whichever thread started it.
void kill_workers() {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (pid_t pid; children >> pid;) ::kill(pid, SIGKILL);
    }
}

int dark_pixels(const PageImage& page) {
    int dark = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) dark += page.row(y)[x * 3] < 128 ? 1 : 0;
    }
    return dark;
}

class PdfWorkers : public ::testing::Test {
protected:
    void TearDown() override { set_pdf_time_limits({}); }
    testing::TempDir dir;
};

TEST_F(PdfWorkers, CannotCreateSocketsWriteFilesOrStartProcesses) {
    EXPECT_EQ(_pdf_worker_probe("socket"),
              "socket: Operation not permitted;socket: Operation not permitted;"
              "socket: Operation not permitted;");
    // Opening for writing, for reading and writing, and truncating; then a
    // child process and another program.
    const std::string refused =
        "open: Permission denied;open: Permission denied;open: Permission denied;"
        "fork: Operation not permitted;exec: Operation not permitted;";
    testing::write_file(dir.path() / "kept.txt", "keep");
    EXPECT_EQ(_pdf_worker_probe("write", dir.file("kept.txt")), refused);
    EXPECT_EQ(testing::read_file(dir.path() / "kept.txt"), "keep");
    EXPECT_EQ(_pdf_worker_probe("write", dir.file("new.txt")), refused);
    EXPECT_FALSE(fs::exists(dir.path() / "new.txt"));
}

TEST_F(PdfWorkers, FontsTheFileDoesNotEmbedAreStillFoundUnderConfinement) {
    const auto pdf = testing::write_unembedded_font_pdf(dir.path() / "helvetica.pdf");
    EXPECT_GT(dark_pixels(_pdf_render_page(pdf, 72, 0, std::nullopt)), 200);
}

TEST_F(PdfWorkers, HostileDocumentsFailAtTheirLimitAndTheNextCallGetsAFreshWorker) {
    set_pdf_time_limits({1500ms, 1500ms});
    const auto tree = testing::write_hostile_pdf(dir.path() / "tree.pdf",
                                                 testing::Hostile::self_referencing_page_tree);
    EXPECT_EQ(reason_of([&] { _pdf_open_test(tree, std::nullopt); }),
              "Opening the document took longer than 1.5 s; its worker process was stopped");
    EXPECT_THAT(reason_of([&] { (void)_pdf_page_count(tree, std::nullopt); }),
                HasSubstr("took longer than 1.5 s"));

    for (const auto& c : testing::HOSTILE_RENDERS) {
        SCOPED_TRACE(c.name);
        const auto pdf = testing::write_hostile_pdf(dir.path() / c.name, c.kind);
        EXPECT_EQ(_pdf_page_count(pdf, std::nullopt), 2);
        EXPECT_EQ(reason_of([&] { (void)_pdf_render_page(pdf, 72, 1, std::nullopt); }),
                  "Rendering page 2 took longer than 1.5 s; its worker process was stopped");
        EXPECT_EQ(dark_pixels(_pdf_render_page(pdf, 72, 0, std::nullopt)), 100 * 100);
    }
}

// Pages come back whole whichever way they travel: in the buffer the worker
// keeps shared (replaced by a larger one for a larger page), or, for a page
// too large to keep a buffer for, in one of its own.
TEST_F(PdfWorkers, PagesOfEverySizeComeBackWhole) {
    const auto pdf = testing::make_pdf(
        dir.path() / "sizes.pdf", {"72x72:rect=0,0,36,36,000000", "144x144:rect=0,0,36,36,000000",
                                   "1440x1440:rect=0,0,36,36,000000"});
    struct Case {
        int page, width, height;
    };
    const PageImage first = _pdf_render_page(pdf, 300, 0, std::nullopt);
    for (const Case c : {Case{0, 300, 300}, Case{1, 600, 600}, Case{2, 6000, 6000},
                         Case{0, 300, 300}}) {
        SCOPED_TRACE(c.page);
        const PageImage page = _pdf_render_page(pdf, 300, c.page, std::nullopt);
        ASSERT_EQ(page.width(), c.width);
        ASSERT_EQ(page.height(), c.height);
        EXPECT_EQ(dark_pixels(page), 150 * 150);
        EXPECT_EQ(page.row(page.height() - 1)[3 * (page.width() - 1)], 255);
        if (c.page == 0) {
            EXPECT_EQ(std::memcmp(page.data(), first.data(), first.byte_size()), 0);
        }
    }
}

TEST_F(PdfWorkers, AWorkerKilledFromOutsideIsReportedAndReplaced) {
    const auto pdf = testing::write_hostile_pdf(dir.path() / "path.pdf", testing::Hostile::enormous_path);
    EXPECT_EQ(_pdf_page_count(pdf, std::nullopt), 2);
    kill_workers();  // while idle
    EXPECT_EQ(_pdf_page_count(pdf, std::nullopt), 2);

    // The idle worker has the document open already: the render is under
    // way well before the kill.
    std::thread killer([] {
        std::this_thread::sleep_for(1s);
        kill_workers();  // while rendering, as an out-of-memory kill would
    });
    EXPECT_EQ(reason_of([&] { (void)_pdf_render_page(pdf, 72, 1, std::nullopt); }),
              "The PDF worker process stopped unexpectedly (signal 9)");
    killer.join();
    EXPECT_EQ(dark_pixels(_pdf_render_page(pdf, 72, 0, std::nullopt)), 100 * 100);
}

TEST_F(PdfWorkers, StopEndsALongRenderLongBeforeItsLimit) {
    const auto pdf = testing::write_hostile_pdf(dir.path() / "nested.pdf", testing::Hostile::nested_forms);
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(1s);
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW((void)_pdf_render_page(pdf, 72, 1, std::nullopt, [&] { return stop.load(); }),
                 CancelledError);
    stopper.join();
    // The render limit is 120 s: only the stop can have ended it so soon.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(_pdf_page_count(pdf, std::nullopt), 2);
}

TEST_F(PdfWorkers, OnlyRegularFilesAreReadAndFileNamesPassByteForByte) {
    ASSERT_EQ(::mkfifo(dir.file("pipe.pdf").c_str(), 0600), 0);
    for (const std::string& path : {dir.file("pipe.pdf"), std::string("/dev/zero"), dir.path().string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(reason_of([&] { _pdf_open_test(path, std::nullopt); }), "Not a regular file");
    }
    // "café.pdf" in Latin-1: not valid UTF-8.
    const fs::path latin1 = dir.path() / std::string("caf\xe9.pdf");
    testing::make_pdf(latin1, {"100x100:pattern=1", "100x100:pattern=2"});
    EXPECT_EQ(_pdf_page_count(latin1.string(), std::nullopt), 2);
    EXPECT_EQ(_pdf_render_page(latin1.string(), 72, 1, std::nullopt).width(), 100);
}

TEST_F(PdfWorkers, AnnotationAppearancesAreRenderedInEveryRendering) {
    const auto plain = testing::write_annotated_pdf(dir.path() / "plain.pdf", false);
    const auto marked = testing::write_annotated_pdf(dir.path() / "marked.pdf", true);
    // The annotation's red frame runs 10 to 18 pt from the page's left edge.
    auto frame_pixel = [](const PageImage& page) {
        const std::uint8_t* p = page.row(100) + 14 * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(frame_pixel(_pdf_render_page(plain, 72, 0, std::nullopt)), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(frame_pixel(_pdf_render_page(marked, 72, 0, std::nullopt)), (std::array<int, 3>{255, 0, 0}));
    // The pairing pass renders through _pdf_render_each.
    std::array<int, 3> seen{};
    _pdf_render_each(marked, ALIGN_DPI, std::nullopt, [&](int, PageImage&& page) { seen = frame_pixel(page); });
    EXPECT_EQ(seen, (std::array<int, 3>{255, 0, 0}));
}

}  // namespace
}  // namespace duvo2::engine
