/*
 * Builds small PDFs as literal text for tests. Object strings come from `page_object`,
 * `stream_object` and the per-case builders, and `write_raw_pdf` numbers them from 1, records each
 * one's byte offset and appends a cross-reference table and trailer. Callers must put the catalog
 * first, because the trailer always names object 1 as /Root.
 */
#include "raw_pdf.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace duvo2::testing {
namespace {

// A black 100 × 100 square filled at (50, 50) on the 200 × 200 page.
const std::string PLAIN_PAGE_CONTENT = "0 0 0 rg 50 50 100 100 re f\n";

std::string page_object(int parent, int contents, const std::string& resources) {
    return "<< /Type /Page /Parent " + std::to_string(parent) +
           " 0 R /MediaBox [0 0 200 200] /Resources << " + resources + " >> /Contents " +
           std::to_string(contents) + " 0 R >>";
}

}  // namespace

// /Length is the exact byte count of `data`; the newline before "endstream" is not counted.
std::string stream_object(const std::string& entries, const std::string& data) {
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

std::string write_raw_pdf(const std::filesystem::path& out, const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the "N 0 obj" line as
        // the xref table requires.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[32];
        // Each xref entry must be exactly 20 bytes: a 10-digit offset, a space, generation 00000,
        // " n", then space and newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    // /Size counts the free entry 0 plus every object, and startxref holds the byte offset of the
    // "xref" keyword.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream file(out, std::ios::binary);
    file << pdf;
    if (!file) throw std::runtime_error("cannot write " + out.string());
    return out.string();
}

std::string write_hostile_pdf(const std::filesystem::path& out, Hostile kind) {
    // Only two objects: page tree 2 lists itself as its only kid, so a walk of the tree never
    // reaches a page.
    if (kind == Hostile::self_referencing_page_tree) {
        return write_raw_pdf(out, {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"});
    }
    // 1 catalog, 2 page tree, 3 plain page, 4 its content, 5 hostile page,
    // 6 its content, 7… forms.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        page_object(2, 4, ""),
        stream_object("", PLAIN_PAGE_CONTENT),
    };
    // The form's resources bind /F to object `next`. When `next` is the form's own number, each Do
    // draws the form again.
    auto form = [](int next, const std::string& draw) {
        return stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << "
                             "/XObject << /F " + std::to_string(next) + " 0 R >> >>",
                             draw);
    };
    // Two half-scale draws of /F, one at the origin and one shifted by (100, 100), each filling a
    // quarter of the box.
    const std::string twice = "q 0.5 0 0 0.5 0 0 cm /F Do Q q 0.5 0 0 0.5 100 100 cm /F Do Q\n";
    switch (kind) {
        case Hostile::self_drawing_form:
            objects.push_back(page_object(2, 6, "/XObject << /F 7 0 R >>"));
            objects.push_back(stream_object("", "/F Do\n"));
            // Object 7 binds /F to itself, so every draw nests two more with no end.
            objects.push_back(form(7, twice));
            break;
        case Hostile::nested_forms: {
            objects.push_back(page_object(2, 6, "/XObject << /F 7 0 R >>"));
            objects.push_back(stream_object("", "/F Do\n"));
            constexpr int DEPTH = 30;
            for (int level = 0; level < DEPTH; ++level) {
                const int self = 7 + level;
                // Objects 7 to 35 each draw the next twice, so object 36 is drawn 2^29 times. The
                // last form binds /F to itself but never calls Do, so its fill is where the
                // nesting ends.
                objects.push_back(level + 1 < DEPTH ? form(self + 1, twice)
                                                    : form(self, "0 0 0 rg 0 0 200 200 re f\n"));
            }
            break;
        }
        case Hostile::enormous_path: {
            std::string path = "0.1 w 0 0 m\n";
            // Lines are at most 10 bytes, such as "199 200 l\n", so 16 per segment covers the
            // whole stream without regrowth.
            path.reserve(2'000'000 * 16);
            for (int i = 0; i < 2'000'000; ++i) {
                // Zigzags from edge to edge: every segment crosses the page.
                const int x = (i * 37) % 200, y = (i % 2) ? 200 : 0;
                path += std::to_string(x) + " " + std::to_string(y) + " l\n";
            }
            path += "S\n";
            objects.push_back(page_object(2, 6, ""));
            objects.push_back(stream_object("", path));
            break;
        }
        // Already returned above; listed so that every enumerator appears in the switch.
        case Hostile::self_referencing_page_tree: break;
    }
    return write_raw_pdf(out, objects);
}

std::string write_annotated_pdf(const std::filesystem::path& out, bool annotated) {
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R";
    // Without the annotation only four objects are written, so the page refers to object 5 only
    // when it exists.
    if (annotated) page += " /Annots [5 0 R]";
    page += " >>";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        page,
        stream_object("", PLAIN_PAGE_CONTENT),
    };
    if (annotated) {
        // The /F value 4 is the Print flag, and /AP /N names object 6 as the normal appearance.
        // Its 180 × 180 BBox matches the 10–190 /Rect.
        objects.push_back("<< /Type /Annot /Subtype /Square /Rect [10 10 190 190] /C [1 0 0] "
                          "/F 4 /AP << /N 6 0 R >> >>");
        objects.push_back(stream_object("/Type /XObject /Subtype /Form /BBox [0 0 180 180]",
                                        "1 0 0 RG 8 w 4 4 172 172 re S\n"));
    }
    return write_raw_pdf(out, objects);
}

// The font dictionary names only /BaseFont, with no font file, so nothing is embedded and "Proof"
// at 48 pt needs a substitute.
std::string write_unembedded_font_pdf(const std::filesystem::path& out) {
    return write_raw_pdf(
        out, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              page_object(2, 4, "/Font << /H 5 0 R >>"),
              stream_object("", "BT /H 48 Tf 10 80 Td (Proof) Tj ET\n"),
              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

}  // namespace duvo2::testing
