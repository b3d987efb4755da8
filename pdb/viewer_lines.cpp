#include "pdb/viewer_lines.hpp"

#include <algorithm>
#include <cstring>

#include "columns/fields.hpp"

// Atom line, 80 columns: as the dialogue writes it, and besides
//  7-11  serial in hybrid-36 past 99999
// 21     the residue name's 4th character (CHARMM's TIP3)
// 27     insertion code
// 74-76  segment number in hybrid-36 past 999 (73-76: the input's segment
//        identifier instead, where it gives one and it is asked for)
// 77-78  element, right-justified
// 79-80  charge
//
// TER line, 27 columns: the dialogue's, with the same hybrid-36 serial and
// the insertion code of the entry that closes the segment.

namespace {

constexpr size_t kAtomLine = 80;
constexpr size_t kTerLine = 27;

// Hybrid-36 differs from the dialogue's decimal fields only past 99999:
// only such serials are written again. (Residue numbers past the columns
// are refused before writing: PyMOL reads their hybrid-36 form as another
// number; it reads these serials as 0, but the serials are new anyway.)
void put_hybrid36_serial(char* line, int nser) {
    if (nser > 99999) format_hybrid36_field(nser, 5, line + 6);
}

// The dialogue's lines with the numbers in hybrid-36, the insertion code,
// element and charge.
size_t put_atom_line(char* line, const AtomTable& table, size_t i, double x, double y, double z,
                     double occupancy, int nser, const char* segl, int) {
    format_atom_line(line, table, i, x, y, z, occupancy, nser, segl);
    put_hybrid36_serial(line, nser);
    line[20] = table.residue_name_tail[i][0];
    line[26] = table.icode[i];
    std::memcpy(line + 76, table.element[i].data(), 2);
    std::memcpy(line + 78, table.charge[i].data(), 2);
    line[kAtomLine] = '\n';
    return kAtomLine + 1;
}

// Copy k's identifier is the input's with "-k" (refused before writing
// where the four columns cannot hold it), left-adjusted.
size_t put_atom_line_keeping_segid(char* line, const AtomTable& table, size_t i, double x, double y,
                                   double z, double occupancy, int nser, const char* segl,
                                   int copy) {
    const size_t length = put_atom_line(line, table, i, x, y, z, occupancy, nser, segl, copy);
    if (!has_input_segid(table, i)) return length;
    if (copy <= 1) {
        std::memcpy(line + 72, table.segid[i].data(), 4);
        return length;
    }
    char named[4 + kCopySuffix];
    const size_t named_length = put_copy_name(named, input_segid_of(table, i), copy);
    std::memset(line + 72, ' ', 4);
    std::memcpy(line + 72, named, std::min<size_t>(named_length, 4));
    return length;
}

size_t put_ter_line(char* line, const AtomTable& table, size_t i, int nser) {
    format_ter_line(line, table, i, nser);
    put_hybrid36_serial(line, nser);
    line[20] = table.residue_name_tail[i][0];
    line[26] = table.icode[i];
    line[kTerLine] = '\n';
    return kTerLine + 1;
}

}  // namespace

void write_entries_for_viewer(OutputBuffer& output, const AtomTable& table, size_t begin,
                              size_t end, LineNumbers& numbering, const EntrySelection& selection,
                              const Motion& motion) {
    static const LineStyle kViewerLines = {kAtomLine + 1, kTerLine + 1, put_atom_line, put_ter_line,
                                           viewer_segment_label};
    static const LineStyle kKeepingSegids = {kAtomLine + 1, kTerLine + 1,
                                             put_atom_line_keeping_segid, put_ter_line,
                                             viewer_segment_label};
    write_entry_lines(output, table, begin, end, selection, motion,
                      numbering.keep_segids ? kKeepingSegids : kViewerLines, numbering);
}

void write_record(OutputBuffer& output, std::string_view text) {
    char* line = reserve_output(output, text.size() + 1);
    std::memcpy(line, text.data(), text.size());
    line[text.size()] = '\n';
}

void write_model_start(OutputBuffer& output, int model) {
    char line[14];
    std::memcpy(line, "MODEL     ", 10);
    format_int_field(model, 4, line + 10);
    write_record(output, std::string_view(line, sizeof line));
}

void write_model_end(OutputBuffer& output) {
    write_record(output, "ENDMDL");
}
