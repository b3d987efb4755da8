/*
 * Builds the report's JSON lines by plain string joining and gathers the per-copy data that goes
 * into them. reported_copies and reported_whole_copies turn a run's segments or table into
 * ReportedCopy records; report_line prints such records from the counts' copy_list, beside the
 * status and warnings. Text values pass through json_string, which keeps each object on one line
 * whatever bytes a name holds. Nothing is written here: report_line returns its text, and
 * open_report only hands out the descriptor.
 */
#include "cli/report.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/fail.hpp"

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0: no overlong forms,
// no surrogates, nothing past U+10FFFF.
size_t utf8_length(std::string_view text, size_t at) {
    // No bounds check: `at` must lie inside the text, and later bytes may be read only after the
    // length check below.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char first = byte(0);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the bounds of the second byte
    // 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII.
    if (first >= 0xc2 && first <= 0xdf) {
        length = 2;
    } else if (first >= 0xe0 && first <= 0xef) {
        length = 3;
        // After 0xe0 a second byte below 0xa0 would be an overlong form; after 0xed one above 0x9f
        // would be a surrogate. So ED A0 80 (U+D800) gives 0.
        if (first == 0xe0) low = 0xa0;
        if (first == 0xed) high = 0x9f;
    } else if (first >= 0xf0 && first <= 0xf4) {
        length = 4;
        // F0 90 begins U+10000, the first code that needs four bytes, and F4 8F holds the last,
        // U+10FFFF.
        if (first == 0xf0) low = 0x90;
        if (first == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    // Must come before byte(1): a sequence cut off by the end of the text would otherwise be read
    // past it.
    if (at + length > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xbf) return 0;
    }
    return length;
}

void append_u_escape(std::string& out, unsigned code) {
    static const char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(code >> shift) & 0xf];
}

// Null means that no counts exist, which a reader can tell from a count of 0.
std::string json_number(const SummaryCounts* counts, long long SummaryCounts::*field) {
    return counts ? std::to_string(counts->*field) : "null";
}

// "copy_list": each copy with its segments, or null where nothing was
// written.
std::string json_copy_list(const SummaryCounts* counts) {
    if (!counts) return "null";
    std::string text = "[";
    for (size_t k = 0; k < counts->copy_list.size(); ++k) {
        const ReportedCopy& copy = counts->copy_list[k];
        if (k > 0) text += ',';
        text += "{\"made_by\":" + json_string(copy.made_by) +
                ",\"atoms\":" + std::to_string(copy.atoms) + ",\"segments\":[";
        for (size_t s = 0; s < copy.segments.size(); ++s) {
            const ReportedSegment& segment = copy.segments[s];
            if (s > 0) text += ',';
            text += "{\"id\":" + json_string(segment.id) +
                    ",\"chain\":" + json_string(segment.chain) +
                    ",\"atoms\":" + std::to_string(segment.atoms) + "}";
        }
        text += "]}";
    }
    return text + "]";
}

}  // namespace

// Sums the segments of each copy. Copy numbers in `map` count from 1 and must not exceed the
// number of copies; a null `copies` stands for one copy, "as read". An empty map leaves each copy
// with 0 atoms and no segments.
std::vector<ReportedCopy> reported_copies(const std::vector<MappedSegment>& map,
                                          const AtomTable& table, const std::vector<Copy>* copies,
                                          SegmentNaming naming) {
    std::vector<ReportedCopy> reported(copies ? copies->size() : 1);
    for (size_t k = 0; k < reported.size(); ++k) {
        reported[k].made_by = copies ? (*copies)[k].made_by : "as read";
    }
    // PyMOL's object holds the atoms of the first model; later ones are states.
    for (const MappedSegment& mapped : map) {
        // Stops at the first change of model, so the map must list the first model's segments
        // together at its start.
        if (mapped.model != map.front().model) break;
        ReportedCopy& copy = reported[mapped.copy - 1];
        copy.atoms += mapped.segment.atoms;
        // PyMOL reads a blank chain as none.
        std::string chain = chain_of(table, mapped.segment.first);
        if (chain == " ") chain.clear();
        copy.segments.push_back(
            {segment_id(mapped, table, naming), std::move(chain), mapped.segment.atoms});
    }
    return reported;
}

// Without a segment map each copy counts the whole table's atoms, and its segment list stays
// empty.
std::vector<ReportedCopy> reported_whole_copies(const AtomTable& table,
                                                const std::vector<Copy>* copies) {
    std::vector<ReportedCopy> reported(copies ? copies->size() : 1);
    for (size_t k = 0; k < reported.size(); ++k) {
        reported[k].made_by = copies ? (*copies)[k].made_by : "as read";
        reported[k].atoms = table.natom;
    }
    return reported;
}

// Goes through the text by whole characters: valid multi-byte sequences are copied as they are,
// and a byte that begins none is escaped alone.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++at;
        } else if (c < 0x20 || c == 0x7f) {
            append_u_escape(out, c);
            ++at;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++at;
        } else if (size_t length = utf8_length(text, at)) {
            out.append(text, at, length);
            at += length;
        } else {
            append_u_escape(out, 0xdc00 + c);
            ++at;
        }
    }
    return out + "\"";
}

// `failure` and `counts` may each be null. The keys stay the same in either case and only their
// values become null, so a reader finds the same fields on each line.
std::string report_line(const std::string& input, const std::string& output,
                        const std::string& status, const std::string& message,
                        const RunFailure* failure, const Messages& warnings,
                        const SummaryCounts* counts) {
    std::string line =
        "{\"input\":" + json_string(input) + ",\"output\":" + json_string(output) +
        ",\"status\":" + json_string(status) + ",\"message\":" + json_string(message) +
        ",\"kind\":" + (failure ? json_string(fault_name(fault_of(*failure))) : "null") +
        ",\"warnings\":[";
    for (size_t k = 0; k < warnings.size(); ++k) {
        if (k > 0) line += ',';
        line += json_string(warnings[k]);
    }
    line += "]";
    // Pairs each JSON key with the member it prints; the order here is the order in the line.
    const std::pair<const char*, long long SummaryCounts::*> numbers[] = {
        {"atom_records", &SummaryCounts::atom_records},
        {"kept", &SummaryCounts::kept},
        {"atoms", &SummaryCounts::atoms},
        {"models", &SummaryCounts::models},
        {"chains", &SummaryCounts::chains},
        {"segments", &SummaryCounts::segments},
        {"copies", &SummaryCounts::copies}};
    for (const auto& [name, field] : numbers) {
        line += ",\"" + std::string(name) + "\":" + json_number(counts, field);
    }
    line += ",\"format\":" + (counts ? json_string(counts->format) : std::string("null"));
    line += ",\"copy_list\":" + json_copy_list(counts);
    return line + "}\n";
}

int open_report(const std::string& path) {
    if (path == "-") return 1;
    // O_TRUNC drops an earlier report, while O_APPEND puts each write at the file's current end,
    // even if another descriptor has written to it meanwhile.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) fail_run(path, cannot_open(errno));
    return fd;
}
