/*
 * Turns a run's parameters, log and result into the --json summary text and writes text files
 * whole or not at all. summary_json builds top-level keys in insertion order (ordered_json) and
 * adds one object per log entry through entry_json. In those objects, pages are 1-based or null,
 * and only match entries carry the comparison fields. write_file_atomically uses QSaveFile, which
 * writes to a temporary file and puts it in place only on commit.
 */
#include "json_summary.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <nlohmann/json.hpp>

#include "engine/errors.h"

namespace duvo2::report {
namespace {

using Json = nlohmann::ordered_json;

Json page_or_null(const std::optional<int>& index) {
    // Indices are 0-based, so index 2 is written as page 3. The side an added or removed entry
    // lacks is written as null.
    return index ? Json(*index + 1) : Json(nullptr);
}

const char* kind_name(engine::EntryKind kind) {
    switch (kind) {
        case engine::EntryKind::match: return "match";
        case engine::EntryKind::added: return "added";
        case engine::EntryKind::removed: return "removed";
    }
    // This is reached only for a value outside the three enumerators, which is then written as a
    // match.
    return "match";
}

Json entry_json(const engine::EntrySummary& s) {
    Json e = Json::object();
    e["kind"] = kind_name(s.entry.kind);
    e["before_page"] = page_or_null(s.entry.page_a);
    e["after_page"] = page_or_null(s.entry.page_b);
    // Added and removed entries end here with only a kind and two page numbers.
    if (s.entry.kind != engine::EntryKind::match) return e;
    // The verdict comes from the percentage through engine::differs, not from the pixel count.
    e["differs"] = engine::differs(s.pct);
    e["changed_pixels"] = s.changed;
    e["percent"] = s.pct;
    e["shift"] = s.shift ? Json{{"x", s.shift->rx}, {"y", s.shift->ry}} : Json(nullptr);
    e["shift_skipped"] = s.shift_skipped;
    Json regions = Json::array();
    for (const auto& r : s.regions) {
        regions.push_back({{"x", r.x},
                           {"y", r.y},
                           {"w", r.w},
                           {"h", r.h},
                           {"kind", r.kind == engine::RegionKind::changed ? "changed" : "moved"}});
    }
    e["regions"] = std::move(regions);
    return e;
}

}  // namespace

std::string summary_json(const SummaryInput& in) {
    Json j = Json::object();
    j["format"] = "duvo2-summary";
    j["version"] = SUMMARY_VERSION;
    j["before"] = {{"path", in.params.path_a}, {"pages", in.log.n_a}};
    j["after"] = {{"path", in.params.path_b}, {"pages", in.log.n_b}};
    j["dpi"] = in.params.dpi;
    j["report"] = in.params.path_out;
    j["report_layout"] = in.params.layout == engine::ReportLayout::folder ? "folder" : "single";
    Json entries = Json::array();
    for (const auto& s : in.log.entries) entries.push_back(entry_json(s));
    j["entries"] = std::move(entries);
    j["counts"] = {{"differing", in.result.diff_count},
                   {"added", in.result.added_count},
                   {"removed", in.result.removed_count}};
    // Paths that are not valid UTF-8 are written with replacement characters
    // rather than failing the whole summary.
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void write_file_atomically(const std::string& path, const std::string& text) {
    QSaveFile file(QFile::decodeName(path.c_str()));
    const auto size = static_cast<qint64>(text.size());
    // The steps run in order, and the first to fail stops the rest. Without commit the target file
    // is left as it was, and errorString describes the failed step.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), size) != size || !file.commit()) {
        throw engine::ReportFileError(engine::ReportFileError::Stage::write, path,
                                      file.errorString().toStdString());
    }
}

}  // namespace duvo2::report
