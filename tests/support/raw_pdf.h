#pragma once
// PDFs written byte by byte, for structures no drawing library would produce:
// damaged and hostile documents, annotations, fonts the file does not embed.

#include <filesystem>
#include <string>
#include <vector>

namespace duvo2::testing {

// Writes a PDF whose objects 1, 2, … are `objects` (their text between
// "N 0 obj" and "endobj"), object 1 being the catalog, with a correct
// cross-reference table.
std::string write_raw_pdf(const std::filesystem::path& out, const std::vector<std::string>& objects);

// A stream object's text: its dictionary entries (without /Length) and data.
std::string stream_object(const std::string& entries, const std::string& data);

// The documents that once made PDFium hang; each has a plain first page (a
// black square on white, 200 × 200 pt) and the hostile part on page 2, so
// that a comparison has one good row before it.
enum class Hostile {
    self_referencing_page_tree,  // /Pages lists itself as its kid (no page at all)
    self_drawing_form,           // a form XObject that draws itself, twice
    nested_forms,                // 30 nested forms, each drawing the next twice
    enormous_path,               // one stroked path of 2,000,000 segments
};
std::string write_hostile_pdf(const std::filesystem::path& out, Hostile kind);

// The documents whose page 2 never finishes rendering, with file names.
struct HostileRender {
    const char* name;
    Hostile kind;
};
inline constexpr HostileRender HOSTILE_RENDERS[] = {{"self_drawing.pdf", Hostile::self_drawing_form},
                                                    {"nested.pdf", Hostile::nested_forms},
                                                    {"path.pdf", Hostile::enormous_path}};

// One 200 × 200 pt page with a black square; with `annotated`, a square
// annotation with its own appearance (a red frame) on top, as a reviewer's
// mark would be.
std::string write_annotated_pdf(const std::filesystem::path& out, bool annotated);

// One page of text in Helvetica, which the file does not embed: the worker
// must find a substitute among the machine's fonts.
std::string write_unembedded_font_pdf(const std::filesystem::path& out);

}  // namespace duvo2::testing
