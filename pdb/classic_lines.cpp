#include "pdb/classic_lines.hpp"

#include <cstring>

#include "columns/fields.hpp"

// Atom line, 76 columns (the element and charge columns are left out):
//  1- 6  6s    record name, as stored
//  7-11  5d    serial nser
// 13-16  4s    atom name
// 18-20  3s    residue name
// 22     1s    chain identifier
// 23-26  4d    residue number
// 31-54  8.3f  x, y, z
// 55-60  6.2f  occupancy
// 61-66  6.2f  temperature factor
// 73     1s    chain identifier again, first character of the segment id
// 74-76  3s    segment number, left-adjusted; *** from 1000 on
// Columns 12, 17, 21, 27-30 and 67-72 are blank.
//
// TER line, 26 columns:
//  1- 6  "TER   "
//  7-11  5d    serial nser
// 18-20  3s    residue name of the entry that closes the segment
// 22     1s    its chain identifier
// 23-26  4d    its residue number

namespace {

constexpr size_t kAtomLine = 76;
constexpr size_t kTerLine = 26;

}  // namespace

// Every column is written by a field or as a blank, so the line needs no
// blanking first.
void format_atom_line(char* line, const AtomTable& table, size_t i, double x, double y, double z,
                      double occupancy, int nser, const char* segl) {
    std::memcpy(line, record_name(table, i), 6);
    format_int_field(nser, 5, line + 6);
    line[11] = ' ';
    std::memcpy(line + 12, table.atom_name[i].data(), 4);
    line[16] = ' ';
    std::memcpy(line + 17, table.residue_name[i].data(), 3);
    line[20] = ' ';
    line[21] = table.chain[i];
    format_int_field(table.residue_number[i], 4, line + 22);
    std::memcpy(line + 26, "    ", 4);
    format_real_field(x, 8, 3, line + 30);
    format_real_field(y, 8, 3, line + 38);
    format_real_field(z, 8, 3, line + 46);
    format_real_field(occupancy, 6, 2, line + 54);
    format_real_field(table.b_factor[i], 6, 2, line + 60);
    std::memcpy(line + 66, "      ", 6);
    line[72] = table.chain[i];
    std::memcpy(line + 73, segl, 3);
}

void format_ter_line(char* line, const AtomTable& table, size_t i, int nser) {
    std::memcpy(line, "TER   ", 6);
    format_int_field(nser, 5, line + 6);
    std::memcpy(line + 11, "      ", 6);
    std::memcpy(line + 17, table.residue_name[i].data(), 3);
    line[20] = ' ';
    line[21] = table.chain[i];
    format_int_field(table.residue_number[i], 4, line + 22);
}

namespace {

size_t put_atom_line(char* line, const AtomTable& table, size_t i, double x, double y, double z,
                     double occupancy, int nser, const char* segl, int) {
    format_atom_line(line, table, i, x, y, z, occupancy, nser, segl);
    line[kAtomLine] = '\n';
    return kAtomLine + 1;
}

size_t put_ter_line(char* line, const AtomTable& table, size_t i, int nser) {
    format_ter_line(line, table, i, nser);
    line[kTerLine] = '\n';
    return kTerLine + 1;
}

const LineStyle kDialogueLines = {kAtomLine + 1, kTerLine + 1, put_atom_line, put_ter_line,
                                  classic_segment_label};

}  // namespace

void write_copy(OutputBuffer& output, const AtomTable& table, int& nseg, const Motion& motion,
                WrittenLines* written) {
    LineNumbers numbers;
    numbers.nseg = nseg;
    numbers.written = written;
    write_entry_lines(output, table, 0, static_cast<size_t>(table.natom), EntrySelection{}, motion,
                      kDialogueLines, numbers);
    nseg = numbers.nseg;
    // With no entry there is nothing for the closing TER line to name; the
    // segment counter still moves on as if it had been written.
    if (table.natom == 0) count_up(nseg);
    flush_output(output);
}

void write_copies(OutputBuffer& output, const AtomTable& table, int& nseg, const Motion* motions,
                  size_t count) {
    LineNumbers numbers;
    numbers.nseg = nseg;
    if (write_copies_at_offsets(output, table, 0, static_cast<size_t>(table.natom), motions, count,
                                kDialogueLines, numbers)) {
        nseg = numbers.nseg;
        return;
    }
    for (size_t k = 0; k < count; ++k) write_copy(output, table, nseg, motions[k]);
}
