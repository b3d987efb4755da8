#include "coords/writer.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <array>
#include <memory>

#include "coords/fields.hpp"
#include "coords/parts.hpp"
#include "run/fail.hpp"
#include "run/write_all.hpp"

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

// The segment label of columns 74-76: the segment number left-adjusted in
// three columns (1 gives "1  ", 1000 and above "***").
void form_segment_label(int nseg, char* segl) {
    format_int_field(nseg, 3, segl);
    left_adjust(segl, 3);
}

}  // namespace

// Every column is written by a field or as a blank, so the line needs no
// blanking first.
void format_atom_line(char* line, const AtomTable& table, size_t i, double x, double y, double z,
                      int nser, const char* segl) {
    std::memcpy(line, table.recid[i].data(), 6);
    format_int_field(nser, 5, line + 6);
    line[11] = ' ';
    std::memcpy(line + 12, table.pdbn[i].data(), 4);
    line[16] = ' ';
    std::memcpy(line + 17, table.resn[i].data(), 3);
    line[20] = ' ';
    line[21] = table.cid[i];
    format_int_field(table.ires[i], 4, line + 22);
    std::memcpy(line + 26, "    ", 4);
    format_real_field(x, 8, 3, line + 30);
    format_real_field(y, 8, 3, line + 38);
    format_real_field(z, 8, 3, line + 46);
    format_real_field(table.roc[i], 6, 2, line + 54);
    format_real_field(table.rtf[i], 6, 2, line + 60);
    std::memcpy(line + 66, "      ", 6);
    line[72] = table.cid[i];
    std::memcpy(line + 73, segl, 3);
}

void format_ter_line(char* line, const AtomTable& table, size_t i, int nser) {
    std::memcpy(line, "TER   ", 6);
    format_int_field(nser, 5, line + 6);
    std::memcpy(line + 11, "      ", 6);
    std::memcpy(line + 17, table.resn[i].data(), 3);
    line[20] = ' ';
    line[21] = table.cid[i];
    format_int_field(table.ires[i], 4, line + 22);
}

namespace {

void put_atom_line(char* line, const AtomTable& table, size_t i, double x, double y, double z,
                   int nser, const char* segl) {
    format_atom_line(line, table, i, x, y, z, nser, segl);
    line[kAtomLine] = '\n';
}

void put_ter_line(char* line, const AtomTable& table, size_t i, int nser) {
    format_ter_line(line, table, i, nser);
    line[kTerLine] = '\n';
}

// A copy of many atoms is formatted on every core: every line's place in
// the file follows from the chain changes before it, since atom and TER
// lines have fixed lengths. Each part is written at its offset.
constexpr size_t kParallelAtoms = size_t{1} << 12;
// Small enough to stay in the core's cache until the kernel has copied it
// into the file: a buffer of 1 MiB made the whole run a third slower.
constexpr size_t kPartBuffer = size_t{1} << 16;

bool ends_segment(const AtomTable& table, size_t i, size_t end) {
    return i + 1 == end || table.cid[i + 1] != table.cid[i];
}

int saturated(long long value) {
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Formats entries [begin, end) of a range that ends at `last` into a buffer
// of its own and writes it at `offset`; `nser` and `nseg` are the serial
// before `begin` and the segment of `begin`. Returns 0, or the errno of a
// refused write.
int write_part(int fd, long long offset, char* buffer, const AtomTable& table, const double* x,
               const double* y, const double* z, size_t begin, size_t end, size_t last,
               long long nser, long long nseg, const LineStyle& style) {
    size_t used = 0;
    char segl[3];
    style.segment_label(saturated(nseg), segl);
    for (size_t i = begin; i < end; ++i) {
        if (used + style.atom_line + style.ter_line > kPartBuffer) {
            int refused = pwrite_all(fd, buffer, used, offset);
            if (refused != 0) return refused;
            offset += static_cast<long long>(used);
            used = 0;
        }
        style.put_atom(buffer + used, table, i, x[i], y[i], z[i], saturated(++nser), segl);
        used += style.atom_line;
        if (ends_segment(table, i, last)) {
            style.put_ter(buffer + used, table, i, saturated(++nser));
            used += style.ter_line;
            style.segment_label(saturated(++nseg), segl);
        }
    }
    return pwrite_all(fd, buffer, used, offset);
}

const LineStyle kDialogueLines = {kAtomLine + 1, kTerLine + 1, put_atom_line, put_ter_line,
                                  form_segment_label};

}  // namespace

bool write_entries_in_parts(OutputBuffer& output, const AtomTable& table, size_t first, size_t last,
                            const double* x, const double* y, const double* z,
                            const LineStyle& style, int& nser, int& nseg) {
    const size_t count = last - first;
    if (output.fd < 0 || !output.regular || output.gzip || output.refused_errno != 0) return false;
    if (output.parts == 0 && (count < kParallelAtoms || usable_cores() < 2)) return false;
    const size_t parts = output.parts > 0 ? std::min<size_t>(static_cast<size_t>(output.parts), kMostParts)
                                          : usable_cores();
    std::array<size_t, kMostParts + 1> begin;
    for (size_t k = 0; k <= parts; ++k) begin[k] = first + count * k / parts;
    std::array<long long, kMostParts + 1> ters_before{};
    for (size_t k = 0; k < parts; ++k) {
        long long ters = 0;
        for (size_t i = begin[k]; i < begin[k + 1]; ++i) ters += ends_segment(table, i, last);
        ters_before[k + 1] = ters_before[k] + ters;
    }
    flush_output(output);
    while (output.part_buffers.size() < parts) {
        output.part_buffers.emplace_back(new char[kPartBuffer]);
    }
    const long long start = output.written;
    std::array<int, kMostParts> refused{};
    run_parts(parts, [&](size_t k) {
        long long entries_before = static_cast<long long>(begin[k] - first);
        long long offset = start + entries_before * static_cast<long long>(style.atom_line) +
                           ters_before[k] * static_cast<long long>(style.ter_line);
        refused[k] = write_part(output.fd, offset, output.part_buffers[k].get(), table, x, y, z,
                                begin[k], begin[k + 1], last,
                                nser + entries_before + ters_before[k], nseg + ters_before[k],
                                style);
    });
    for (size_t k = 0; k < parts; ++k) {
        if (refused[k] != 0) fail_run(output.name, cannot_write(refused[k]));
    }
    advance_output(output, static_cast<long long>(count) * static_cast<long long>(style.atom_line) +
                               ters_before[parts] * static_cast<long long>(style.ter_line));
    nser = saturated(nser + static_cast<long long>(count) + ters_before[parts]);
    nseg = saturated(nseg + ters_before[parts]);
    return true;
}

void write_copy(OutputBuffer& output, const AtomTable& table, CoordinateSet coordinates,
                int& nseg) {
    const bool moved = coordinates == CoordinateSet::transformed;
    const double* x = moved ? table.xr.get() : table.xat.get();
    const double* y = moved ? table.yr.get() : table.yat.get();
    const double* z = moved ? table.zr.get() : table.zat.get();
    const size_t natom = static_cast<size_t>(table.natom);
    int serials = 0;
    if (write_entries_in_parts(output, table, 0, natom, x, y, z, kDialogueLines, serials, nseg)) {
        return;
    }

    int nser = 0;
    // The label changes only with nseg, that is after a TER line.
    char segl[3];
    form_segment_label(nseg, segl);
    for (size_t i = 0; i < natom; ++i) {
        count_up(nser);
        put_atom_line(reserve_output(output, kAtomLine + 1), table, i, x[i], y[i], z[i], nser,
                      segl);
        bool last = i + 1 == natom;
        if (last || table.cid[i + 1] != table.cid[i]) {
            count_up(nseg);
            count_up(nser);
            put_ter_line(reserve_output(output, kTerLine + 1), table, i, nser);
            form_segment_label(nseg, segl);
        }
    }
    // With no entry there is nothing for the closing TER line to name; the
    // segment counter still moves on as if it had been written.
    if (natom == 0) count_up(nseg);
    flush_output(output);
}
