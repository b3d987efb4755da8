// --report: one JSON object a line per input, for scripts that gather what
// a batch (or many, on many machines) did.
#pragma once

#include <string>
#include <string_view>

#include "cli/convert.hpp"
#include "cli/report_copies.hpp"
#include "cli/segment_map.hpp"
#include "cli/summary.hpp"

// `text` as a JSON string, quotes included: '"' and '\' escaped, control
// bytes as \u00XX, and each byte that is no part of valid UTF-8 as \uDCXX
// (Python's surrogateescape), so that any file name reads back to its bytes.
std::string json_string(std::string_view text);

// One line: input, output, status ("written", "failed", "up to date"),
// message, the failure's kind (fault_name; null where none failed),
// warnings, the summary's numbers, the output's form and its copies (null
// where nothing was written).
std::string report_line(const std::string& input, const std::string& output,
                        const std::string& status, const std::string& message,
                        const RunFailure* failure, const Messages& warnings,
                        const SummaryCounts* counts);

// The copies of the first model of the viewer's output, from its segments.
std::vector<ReportedCopy> reported_copies(const std::vector<MappedSegment>& map,
                                          const AtomTable& table, const std::vector<Copy>* copies,
                                          SegmentNaming naming);
// The copies of the dialogue's records: each the whole table, segments not
// listed.
std::vector<ReportedCopy> reported_whole_copies(const AtomTable& table,
                                                const std::vector<Copy>* copies);

// The report file, opened before any input: "-" is standard output. A
// failure to open it throws a RunFailure naming it.
int open_report(const std::string& path);
