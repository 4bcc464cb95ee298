// Writes the benchmark corpus: pairs of dense A4 pages as a typeset catalogue
// or report looks (two columns of body text in a serif face, a Japanese
// paragraph, a monospaced table, headings in a sans face, a vector chart and
// a photograph-like raster image on every page), and beside each pair the
// ground truth of what changed.
//
//   duvo2-make-corpus OUTDIR
//
// Writes before_20.pdf / after_20.pdf (7 of 20 pages touched: word edits, a
// figure edit, a page whose body moved, one page inserted, one deleted) and
// before_200.pdf / after_200.pdf (a typical revision, 10 of 200 pages: word
// and figure edits, one insertion, one deletion), with truth_20.txt and
// truth_200.txt. Everything is drawn from fixed seeds: the same files on every
// machine that has the same fonts (DejaVu and IPA Gothic).

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "seeded_random.h"

namespace {

constexpr double PAGE_W = 595.28, PAGE_H = 841.89;
constexpr int PHOTO_COUNT = 12;

using Random = duvo2::fixtures::SeededRandom;

const std::vector<std::string> WORDS = {
    "the", "output", "of", "regional", "plants", "rose", "steadily", "during", "quarter",
    "while", "shipments", "to", "northern", "markets", "remained", "below", "forecast",
    "and", "costs", "for", "energy", "transport", "materials", "were", "offset", "by",
    "higher", "prices", "in", "export", "contracts", "catalogue", "edition", "includes",
    "revised", "dimensions", "tolerances", "finishes", "weights", "assembly", "notes",
    "customers", "should", "verify", "order", "numbers", "against", "this", "table",
    "before", "placing", "orders", "delivery", "times", "vary", "by", "season", "region",
    "warehouse", "capacity", "inspection", "certified", "standard", "component", "series"};
const std::vector<std::string> JAPANESE = {
    "本製品は高い耐久性と精度を備え、", "過酷な環境でも安定して動作します。",
    "仕様は予告なく変更することがあります。", "ご注文の際は品番をご確認ください。",
    "納期は地域と季節により異なります。", "詳細は販売店にお問い合わせください。",
    "検査済みの部品のみを出荷しています。", "取扱説明書をよくお読みください。"};

// What one page shows; After pages are Before pages with edits.
struct PageContent {
    int id = 0;             // the text, chart and photo come from this
    bool edit_word = false; // one word of the body text replaced
    bool edit_figure = false;  // one bar of the chart raised
    bool moved = false;     // the whole body sits lower and further right
};

cairo_surface_t* make_photo(int n) {
    const int w = 480, h = 320;
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    unsigned char* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    Random rng{static_cast<std::uint64_t>(n) * 7919 + 3};
    // Soft blobs over a sky gradient and a line of hills, with grain.
    struct Blob { double x, y, r, cr, cg, cb; };
    std::vector<Blob> blobs;
    for (int i = 0; i < 9; ++i) {
        blobs.push_back({rng.uniform() * w, h * (0.4 + 0.6 * rng.uniform()), 20 + rng.uniform() * 70,
                         rng.uniform(), rng.uniform(), rng.uniform()});
    }
    const double f1 = 0.01 + rng.uniform() * 0.02, f2 = 0.03 + rng.uniform() * 0.03, ph = rng.uniform() * 6;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            const double hill = h * (0.45 + 0.12 * std::sin(x * f1 + ph) + 0.05 * std::sin(x * f2));
            double r, g, b;
            if (y < hill) {
                const double t = y / hill;
                r = 0.35 + 0.3 * t; g = 0.55 + 0.25 * t; b = 0.85 + 0.1 * t;
            } else {
                const double t = (y - hill) / (h - hill + 1);
                r = 0.25 + 0.2 * t; g = 0.45 - 0.15 * t; b = 0.2 + 0.05 * t;
            }
            for (const Blob& bl : blobs) {
                const double d2 = ((x - bl.x) * (x - bl.x) + (y - bl.y) * (y - bl.y)) / (bl.r * bl.r);
                const double k = std::exp(-d2);
                r += (bl.cr - r) * k; g += (bl.cg - g) * k; b += (bl.cb - b) * k;
            }
            const double grain = (rng.uniform() - 0.5) * 0.08;
            auto c = [&](double v) {
                return static_cast<std::uint32_t>(std::lround(std::clamp(v + grain, 0.0, 1.0) * 255));
            };
            row[x] = (c(r) << 16) | (c(g) << 8) | c(b);
        }
    }
    cairo_surface_mark_dirty(img);
    // One copy in the file however many pages show it.
    const std::string id = "duvo2-bench-photo-" + std::to_string(n);
    auto* copy = new std::string(id);
    cairo_surface_set_mime_data(img, CAIRO_MIME_TYPE_UNIQUE_ID,
                                reinterpret_cast<const unsigned char*>(copy->data()), copy->size(),
                                [](void* p) { delete static_cast<std::string*>(p); }, copy);
    return img;
}

void font(cairo_t* cr, const char* family, double size, bool bold = false) {
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

void text(cairo_t* cr, double x, double y, const std::string& s) {
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, s.c_str());
}

// Lines of words that fill `width` in the current font.
std::vector<std::string> body_lines(cairo_t* cr, Random& rng, int count, double width) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        std::string line;
        for (;;) {
            const std::string word = WORDS[static_cast<std::size_t>(rng.below(static_cast<int>(WORDS.size())))];
            const std::string candidate = line.empty() ? word : line + " " + word;
            cairo_text_extents_t ext;
            cairo_text_extents(cr, candidate.c_str(), &ext);
            if (ext.x_advance > width) break;
            line = candidate;
        }
        lines.push_back(line.empty() ? "." : line + (i % 6 == 5 ? "." : ""));
    }
    return lines;
}

void draw_chart(cairo_t* cr, Random& rng, double x0, double y0, double w, double h, bool edited) {
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.95);
    cairo_rectangle(cr, x0, y0, w, h);
    cairo_fill(cr);
    // Grid, axes, bars, a curve and markers: many small vector paths.
    cairo_set_line_width(cr, 0.3);
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    const double dash[] = {2.0, 2.0};
    cairo_set_dash(cr, dash, 2, 0);
    for (int i = 1; i < 6; ++i) {
        cairo_move_to(cr, x0 + 25, y0 + h - 20 - i * (h - 40) / 6);
        cairo_line_to(cr, x0 + w - 8, y0 + h - 20 - i * (h - 40) / 6);
    }
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_line_width(cr, 0.8);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_move_to(cr, x0 + 25, y0 + 10);
    cairo_line_to(cr, x0 + 25, y0 + h - 20);
    cairo_line_to(cr, x0 + w - 8, y0 + h - 20);
    cairo_stroke(cr);
    const int bars = 12;
    const double bw = (w - 45) / bars;
    std::vector<double> values;
    for (int i = 0; i < bars; ++i) values.push_back(0.15 + 0.8 * rng.uniform());
    if (edited) values[7] = std::min(0.98, values[7] + 0.25);
    for (int i = 0; i < bars; ++i) {
        const double bh = values[static_cast<std::size_t>(i)] * (h - 40);
        cairo_set_source_rgb(cr, 0.2 + 0.05 * (i % 4), 0.35 + 0.04 * i, 0.6);
        cairo_rectangle(cr, x0 + 30 + i * bw, y0 + h - 20 - bh, bw * 0.7, bh);
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0.8, 0.25, 0.15);
    cairo_set_line_width(cr, 1.2);
    double py = y0 + h * 0.5;
    cairo_move_to(cr, x0 + 30, py);
    for (int i = 1; i <= bars; ++i) {
        const double ny = y0 + 15 + rng.uniform() * (h - 45);
        cairo_curve_to(cr, x0 + 30 + (i - 0.6) * bw, py, x0 + 30 + (i - 0.4) * bw, ny,
                       x0 + 30 + i * bw, ny);
        py = ny;
    }
    cairo_stroke(cr);
    for (int i = 0; i < bars; ++i) {
        cairo_arc(cr, x0 + 30 + (i + 0.35) * bw, y0 + h - 26, 1.6, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    font(cr, "DejaVu Sans", 5.5);
    for (int i = 0; i < bars; ++i) text(cr, x0 + 30 + i * bw, y0 + h - 11, "Q" + std::to_string(i % 4 + 1));
    for (int i = 0; i <= 6; i += 2) text(cr, x0 + 4, y0 + h - 18 - i * (h - 40) / 6, std::to_string(i * 20));
}

// The table and the Japanese notes that one column carries somewhere.
double draw_table(cairo_t* cr, Random& rng, const PageContent& page, double x, double y, double w) {
    cairo_set_source_rgb(cr, 0.08, 0.08, 0.08);
    font(cr, "DejaVu Sans", 9, true);
    text(cr, x, y + 8, "Specifications");
    y += 12;
    font(cr, "DejaVu Sans Mono", 7);
    const int rows = 6 + rng.below(9);
    for (int r = 0; r < rows; ++r) {
        y += 9.5;
        if (r % 2 == 0) {
            cairo_set_source_rgb(cr, 0.92, 0.94, 0.97);
            cairo_rectangle(cr, x, y - 7, w, 9.5);
            cairo_fill(cr);
        }
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        char buf[96];
        std::snprintf(buf, sizeof buf, "%c%03d-%04d  %5.1f mm  %6.2f kg  %4d pcs", 'A' + r % 6, page.id % 1000,
                      rng.below(10000), 10 + rng.uniform() * 90, rng.uniform() * 40, rng.below(5000));
        text(cr, x + 2, y, buf);
    }
    y += 14;
    font(cr, "IPAGothic", 8);
    const int notes = 3 + rng.below(5);
    const auto n = static_cast<int>(JAPANESE.size());
    for (int r = 0; r < notes; ++r, y += 11) {
        text(cr, x, y, JAPANESE[static_cast<std::size_t>((page.id + r) % n)] +
                           JAPANESE[static_cast<std::size_t>((page.id + 3 * r + 1) % n)]);
    }
    return y + 4;
}

void draw_page(cairo_t* cr, const PageContent& page, cairo_surface_t* const* photos) {
    Random rng{static_cast<std::uint64_t>(page.id) * 104729 + 11};
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (page.moved) cairo_translate(cr, 6, 14.4);  // 25 and 60 pixels at 300 dpi

    // Heading and Japanese subtitle.
    cairo_set_source_rgb(cr, 0.1, 0.15, 0.3);
    font(cr, "DejaVu Sans", 17, true);
    text(cr, 50, 62, "Section " + std::to_string(page.id) + ": Components and Assemblies");
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    font(cr, "IPAGothic", 10);
    text(cr, 50, 80, "第" + std::to_string(page.id) + "章　部品と組立品の仕様一覧");
    cairo_set_line_width(cr, 1.5);
    cairo_set_source_rgb(cr, 0.17, 0.24, 0.31);
    cairo_move_to(cr, 50, 90);
    cairo_line_to(cr, PAGE_W - 50, 90);
    cairo_stroke(cr);

    // The figure band (photograph and chart) lies at the top, in the middle
    // or low on the page, and pages differ in where their blocks are, as
    // real pages do.
    const double band_top[3] = {102, 330, 540};
    const double band_y = band_top[rng.below(3)];
    const double band_h = 120 + rng.below(70);
    const bool photo_left = rng.below(2) == 0;
    const double photo_x = photo_left ? 50 : 305, chart_x = photo_left ? 305 : 50;
    cairo_surface_t* photo = photos[page.id % PHOTO_COUNT];
    cairo_save(cr);
    cairo_translate(cr, photo_x, band_y);
    cairo_scale(cr, 240.0 / 480, band_h / 320);
    cairo_set_source_surface(cr, photo, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    draw_chart(cr, rng, chart_x, band_y, 240, band_h, page.edit_figure);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    font(cr, "DejaVu Serif", 7.5);
    text(cr, photo_x, band_y + band_h + 12,
         "Fig. " + std::to_string(page.id) + "a. Site photograph, " + std::to_string(2010 + page.id % 14) + ".");
    text(cr, chart_x, band_y + band_h + 12, "Fig. " + std::to_string(page.id) + "b. Quarterly output and shipments.");
    const double band_end = band_y + band_h + 26;

    // Two columns of body text in paragraphs around the band; the right one
    // carries the table and notes at a place of its own.
    const double col_w = 236, col_x[2] = {50, 309}, leading = 10.8, bottom = PAGE_H - 50;
    for (int col = 0; col < 2; ++col) {
        double y = band_y < 110 ? band_end + 8 : 104;
        const double table_at = col == 1 ? 104 + rng.uniform() * 420 : 1e9;
        bool table_done = col == 0;
        int line_no = 0;
        int paragraph_left = 3 + rng.below(7);
        while (y < bottom) {
            if (y + leading > band_y - 4 && y < band_end) {
                y = band_end + 8;
                continue;
            }
            if (!table_done && y >= table_at) {
                const double end = draw_table(cr, rng, page, col_x[1], y, col_w);
                table_done = true;
                if (end > band_y - 4 && y < band_y) y = band_end + 8;  // drawn over the band: skip it
                else y = end + 4;
                continue;
            }
            font(cr, "DejaVu Serif", 8.5);
            cairo_set_source_rgb(cr, 0.08, 0.08, 0.08);
            const bool last = --paragraph_left == 0;
            std::string line = body_lines(cr, rng, 1, last ? col_w * (0.3 + 0.5 * rng.uniform()) : col_w)[0];
            if (page.edit_word && col == 0 && line_no == 12 + page.id % 20) {
                // The second word of this line becomes another.
                const auto a = line.find(' ');
                const auto b = a == std::string::npos ? a : line.find(' ', a + 1);
                line = b == std::string::npos ? line + " REVISED" : line.substr(0, a + 1) + "REVISED" + line.substr(b);
            }
            text(cr, col_x[col], y + 8, line);
            ++line_no;
            y += leading;
            if (last) {
                y += leading * 0.6;
                paragraph_left = 3 + rng.below(7);
            }
        }
    }

    // Footer.
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    font(cr, "DejaVu Sans", 8);
    text(cr, PAGE_W / 2 - 12, PAGE_H - 30, "— " + std::to_string(page.id) + " —");
}

void write_pdf(const std::string& path, const std::vector<PageContent>& pages,
               cairo_surface_t* const* photos) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), PAGE_W, PAGE_H);
    cairo_t* cr = cairo_create(surface);
    for (const PageContent& page : pages) {
        cairo_save(cr);
        draw_page(cr, page, photos);
        cairo_restore(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(path + ": " + cairo_status_to_string(status));
}

// A pair of `n` Before pages. Edits are keyed by Before page number (1-based);
// the deleted page and the page after which a new one is inserted likewise.
struct PairPlan {
    int n;
    std::vector<int> word_edits, figure_edits, moved;
    int deleted, inserted_after;
};

void write_pair(const std::string& dir, const PairPlan& plan, cairo_surface_t* const* photos) {
    std::vector<PageContent> before, after;
    std::ofstream truth(dir + "/truth_" + std::to_string(plan.n) + ".txt");
    truth << "# Before page, After page (1-based, - for none) and what differs:\n"
             "# same, word (one word of the text), figure (one bar of the chart),\n"
             "# moved (the whole body lower and further right), removed, added.\n";
    auto has = [](const std::vector<int>& list, int p) {
        for (int v : list) if (v == p) return true;
        return false;
    };
    int touched = 0;
    for (int p = 1; p <= plan.n; ++p) {
        before.push_back({p});
        if (p == plan.deleted) {
            truth << p << " - removed\n";
            ++touched;
        } else {
            PageContent c{p, has(plan.word_edits, p), has(plan.figure_edits, p), has(plan.moved, p)};
            after.push_back(c);
            const char* kind = c.edit_word ? "word" : c.edit_figure ? "figure" : c.moved ? "moved" : "same";
            if (c.edit_word || c.edit_figure || c.moved) ++touched;
            truth << p << " " << after.size() << " " << kind << "\n";
        }
        if (p == plan.inserted_after) {
            after.push_back({plan.n + 1000 + p});
            truth << "- " << after.size() << " added\n";
            ++touched;
        }
    }
    truth << "# " << touched << " of " << plan.n << " pages touched\n";
    write_pdf(dir + "/before_" + std::to_string(plan.n) + ".pdf", before, photos);
    write_pdf(dir + "/after_" + std::to_string(plan.n) + ".pdf", after, photos);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: duvo2-make-corpus OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        cairo_surface_t* photos[PHOTO_COUNT];
        for (int i = 0; i < PHOTO_COUNT; ++i) photos[i] = make_photo(i);
        // 7 of 20 pages touched.
        write_pair(dir, {20, {3, 11, 17}, {6}, {13}, 8, 14}, photos);
        // 10 of 200 pages touched: a typical revision.
        write_pair(dir, {200, {12, 47, 88, 131, 176}, {63, 150, 190}, {}, 102, 158}, photos);
        for (cairo_surface_t* p : photos) cairo_surface_destroy(p);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "duvo2-make-corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
