#pragma once
// The machine-readable summary of a comparison (--json): what scripts and
// build pipelines read instead of the console or the report.

#include <string>

#include "engine/comparison_run.h"

namespace duvo2::report {

// The format's version; a reader should refuse versions it does not know.
inline constexpr int SUMMARY_VERSION = 1;

struct SummaryInput {
    const engine::RunParams& params;
    const engine::RunLog& log;
    const engine::RunResult& result;
};

// The summary as JSON text (two-space indentation, keys in a fixed order).
std::string summary_json(const SummaryInput& input);

// Writes `text` to `path` through a temporary file renamed over it, so that a
// reader never sees half a summary. Throws ReportFileError.
void write_file_atomically(const std::string& path, const std::string& text);

}  // namespace duvo2::report
