#include "formats/viewer_writer.hpp"

#include <cstring>

#include "coords/fields.hpp"

// Atom line, 80 columns: as the dialogue writes it, and besides
//  7-11  serial in hybrid-36 past 99999
// 23-26  residue number in hybrid-36 past 9999
// 27     insertion code
// 74-76  segment number in hybrid-36 past 999
// 77-78  element, right-justified
// 79-80  charge
//
// TER line, 27 columns: the dialogue's, with the same hybrid-36 numbers and
// the insertion code of the entry that closes the segment.

namespace {

constexpr size_t kAtomLine = 80;
constexpr size_t kTerLine = 27;

// Hybrid-36 differs from the dialogue's decimal fields only past 99999
// (serials) and 9999 (residue numbers): only those are written again.
void put_hybrid36_numbers(char* line, const AtomTable& table, size_t i, int nser) {
    if (nser > 99999) format_hybrid36_field(nser, 5, line + 6);
    if (table.ires[i] > 9999) format_hybrid36_field(table.ires[i], 4, line + 22);
}

// The dialogue's lines with the numbers in hybrid-36, the insertion code,
// element and charge.
void put_atom_line(char* line, const AtomTable& table, size_t i, double x, double y, double z,
                   int nser, const char* segl) {
    format_atom_line(line, table, i, x, y, z, nser, segl);
    put_hybrid36_numbers(line, table, i, nser);
    line[26] = table.icode[i];
    std::memcpy(line + 76, table.element[i].data(), 2);
    std::memcpy(line + 78, table.charge[i].data(), 2);
    line[kAtomLine] = '\n';
}

void put_ter_line(char* line, const AtomTable& table, size_t i, int nser) {
    format_ter_line(line, table, i, nser);
    put_hybrid36_numbers(line, table, i, nser);
    line[26] = table.icode[i];
    line[kTerLine] = '\n';
}

}  // namespace

void viewer_segment_label(int nseg, char* segl) {
    format_hybrid36_field(nseg, 3, segl);
    left_adjust(segl, 3);
}

namespace {

// The TER line after entry `last`, which closes the segment begun at `first`.
void close_segment(OutputBuffer& output, const AtomTable& table, size_t first, size_t last,
                   long long atoms, ViewerNumbering& numbering, char* segl) {
    if (numbering.segments) numbering.segments->push_back({numbering.nseg, first, last, atoms});
    count_up(numbering.nseg);
    count_up(numbering.nser);
    put_ter_line(reserve_output(output, kTerLine + 1), table, last, numbering.nser);
    viewer_segment_label(numbering.nseg, segl);
}

}  // namespace

void write_entries_for_viewer(OutputBuffer& output, const AtomTable& table, size_t begin,
                              size_t end, CoordinateSet coordinates, ViewerNumbering& numbering,
                              const EntrySelection& selection, const PrepareEntries& prepare) {
    const bool moved = coordinates == CoordinateSet::transformed;
    const double* x = moved ? table.xr.get() : table.xat.get();
    const double* y = moved ? table.yr.get() : table.yat.get();
    const double* z = moved ? table.zr.get() : table.zat.get();
    // Every entry, and no segment list: parts of the copy on every core.
    static const LineStyle kViewerLines = {kAtomLine + 1, kTerLine + 1, put_atom_line, put_ter_line,
                                           viewer_segment_label};
    if (selection.keys.empty() && !numbering.segments &&
        write_entries_in_parts(output, table, begin, end, x, y, z, kViewerLines, numbering.nser,
                               numbering.nseg, prepare)) {
        return;
    }
    if (prepare) prepare(begin, end);
    char segl[3];
    viewer_segment_label(numbering.nseg, segl);
    // A segment ends where the next selected entry is of another chain.
    bool open = false;
    size_t first = 0;
    size_t last = 0;
    long long atoms = 0;
    for (size_t i = begin; i < end; ++i) {
        if (!is_selected(selection, table, i)) continue;
        if (open && table.cid[i] != table.cid[last]) {
            close_segment(output, table, first, last, atoms, numbering, segl);
            open = false;
        }
        if (!open) {
            open = true;
            first = i;
            atoms = 0;
        }
        count_up(numbering.nser);
        put_atom_line(reserve_output(output, kAtomLine + 1), table, i, x[i], y[i], z[i],
                      numbering.nser, segl);
        last = i;
        ++atoms;
    }
    if (open) close_segment(output, table, first, last, atoms, numbering, segl);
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
