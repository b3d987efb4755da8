/*
 * Ends the run through fail_run, naming the offending item and the way out, when a structure holds
 * something that the fixed columns of a PDB file cannot show. The cell, the names and the numbers
 * are checked first and the coordinates last, and the first misfit met is the one reported.
 * Numbers near a limit are settled by formatting them with format_real_field, which marks a field
 * that is too narrow with a leading '*'. Where there are copies, an entry matters only if one of
 * them selects it, and coordinates are checked after each copy's operator has moved them.
 */
#include "cli/pdb_fit.hpp"

#include <algorithm>
#include <charconv>

#include "base/fail.hpp"
#include "base/text.hpp"
#include "formats/fields.hpp"
#include "formats/segments.hpp"

namespace {

// Begins with a semicolon because it closes each refusal in this file; it has to stay the last
// piece of a message.
constexpr const char* kRemedy = "; write an output ending in .cif (or give --format cif)";

// Whether the value rounds into the 8.3 columns, as the writer rounds it.
bool fits_coordinate(double value) {
    // Values well inside the range skip the formatting, which is left for those near or past a
    // limit. 9999.9994 rounds to 9999.999 and fits in eight columns; 9999.9996 rounds to
    // 10000.000, which needs nine. NaN fails both comparisons and is formatted too.
    if (value > -999.9 && value < 9999.9) return true;
    char field[8];
    format_real_field(value, 8, 3, field);
    return field[0] != '*';
}

// Whether the value rounds into the 6.2 columns of an occupancy or a
// temperature factor.
bool fits_six_columns(double value) {
    // The same shortcut for six columns: 999.994 becomes 999.99 and fits, while 999.996 becomes
    // 1000.00, one column too many.
    if (value > -99.99 && value < 999.99) return true;
    char field[6];
    format_real_field(value, 6, 2, field);
    return field[0] != '*';
}

// `i` numbers entries of the whole table, while x, y and z start at entry `base`. For a block that
// starts at 4096, entry 5000 is found at index 904.
void check_coordinates(const AtomTable& table, const double* x, const double* y, const double* z,
                       size_t base, size_t begin, size_t end, const EntrySelection& selection,
                       const std::string& copy, const std::string& name) {
    for (size_t i = begin; i < end; ++i) {
        const double xyz[3] = {x[i - base], y[i - base], z[i - base]};
        for (int a = 0; a < 3; ++a) {
            // The selection is asked only about a value that does not fit, so the usual entry
            // costs three comparisons of ranges and no lookup.
            if (fits_coordinate(xyz[a]) || !is_selected(selection, table, i)) continue;
            fail_run(name, copy + atom_description(table, i) + " has " + "xyz"[a] + " = " +
                               shortest(xyz[a]) +
                               ", which does not fit the PDB format's columns (-999.999 to "
                               "9999.999)" +
                               kRemedy);
        }
    }
}

// The CRYST1 record's numbers: lengths in 9.3 columns, angles in 7.2.
void check_cell(const GivenCell& cell, const std::string& name) {
    const char* names[] = {"a", "b", "c", "alpha", "beta", "gamma"};
    const char* columns[] = {"7-15", "16-24", "25-33", "34-40", "41-47", "48-54"};
    for (size_t k = 0; k < 6; ++k) {
        // Sized for the wider of the two fields; an angle uses seven of the nine characters. A
        // length of 10000.5 is written 10000.500 and just fits, while 100000 would need ten
        // columns.
        char field[9];
        const int w = k < 3 ? 9 : 7;
        format_real_field(cell.numbers[k], w, k < 3 ? 3 : 2, field);
        if (field[0] != '*') continue;
        fail_run(name, std::string("the cell's ") + (k < 3 ? "length " : "angle ") + names[k] +
                           " = " + shortest(cell.numbers[k]) +
                           " does not fit the PDB format's CRYST1 record (columns " + columns[k] +
                           ")" + kRemedy);
    }
}

// The caller has already found that one of the two numbers does not fit. This finds out which,
// occupancy first, to word the refusal.
void check_occupancy_and_b(const AtomTable& table, size_t i, const std::string& name) {
    const struct {
        double value;
        const char* what;
    } numbers[] = {{table.occupancy[i], "occupancy"}, {table.b_factor[i], "temperature factor"}};
    for (const auto& number : numbers) {
        if (fits_six_columns(number.value)) continue;
        // The columns are chosen by the first letter of the label, so a change to the labels above
        // has to keep the 'o' of occupancy distinct.
        fail_run(name, atom_description(table, i) + " has the " + number.what + " " +
                           shortest(number.value) + ", which does not fit the PDB format's " +
                           (number.what[0] == 'o' ? "columns 55-60" : "columns 61-66") +
                           " (-99.99 to 999.99)" + kRemedy);
    }
}

}  // namespace

// A null `copies` means that the structure is written as it stands, and every entry counts. An
// empty vector is different: no entry is then written by a copy, so none is refused.
void refuse_what_pdb_cannot_hold(const LoadedStructure& loaded, const std::vector<Copy>* copies,
                                 const std::string& name) {
    const AtomTable& table = loaded.table;
    const size_t natom = static_cast<size_t>(table.natom);
    // The cell is written where no copy moves the structure.
    if (!copies && loaded.cell) check_cell(*loaded.cell, name);
    // An entry that no copy writes may hold what it likes. Asked only of
    // entries that do not fit, which are few.
    auto written = [&](size_t i) {
        if (!copies) return true;
        return std::any_of(copies->begin(), copies->end(),
                           [&](const Copy& copy) { return is_selected(copy.selection, table, i); });
    };
    // The tails are read only where table.extras is set; without it the loop ends before its first
    // round.
    for (size_t i = 0; i < natom && table.extras; ++i) {
        if (table.chain_tail[i][0] != ' ' && written(i)) {
            std::string cause = "the chain identifier '";
            cause += chain_of(table, i);
            cause += "' does not fit the PDB format (one character)";
            cause += kRemedy;
            fail_run(name, cause);
        }
        // The second place of the tail is tested, not the first as for the chain: a residue name
        // that runs one character into its tail still fits.
        if (table.residue_name_tail[i][1] != ' ' && written(i)) {
            fail_run(name, "the residue name '" + residue_name_of(table, i) + "' (residue " +
                               std::to_string(table.residue_number[i]) + " of chain '" +
                               chain_of(table, i) +
                               "') does not fit the PDB format (four characters at most)" +
                               kRemedy);
        }
    }
    for (size_t i = 0; i < natom; ++i) {
        if (!(fits_six_columns(table.occupancy[i]) && fits_six_columns(table.b_factor[i])) &&
            written(i)) {
            check_occupancy_and_b(table, i, name);
        }
        // Four columns hold -999 to 9999, so 10000 is refused.
        if ((table.residue_number[i] > 9999 || table.residue_number[i] < -999) && written(i)) {
            fail_run(name, "the residue number " + std::to_string(table.residue_number[i]) +
                               " of chain '" + std::string(1, table.chain[i]) +
                               "' does not fit the PDB format's columns 23-26 (PyMOL reads the "
                               "hybrid-36 form as another number)" +
                               kRemedy);
        }
    }
    if (!copies) {
        check_coordinates(table, table.x.get(), table.y.get(), table.z.get(), 0, 0, natom, {}, "",
                          name);
        return;
    }
    // Copies are moved and checked in blocks, so the working memory stays at three arrays of 4096
    // numbers however large the structure is. The arrays are reused for each block and copy.
    constexpr size_t kBlock = 4096;
    std::vector<double> x(kBlock), y(kBlock), z(kBlock);
    for (size_t k = 0; k < copies->size(); ++k) {
        const Copy& copy = (*copies)[k];
        const std::string which = "copy " + std::to_string(k + 1) + " (" + copy.made_by + "): ";
        for (size_t begin = 0; begin < natom; begin += kBlock) {
            const size_t end = std::min(natom, begin + kBlock);
            transform_entries(table, copy.op, copy.translate, begin, end, x.data(), y.data(),
                              z.data());
            // `begin` is passed twice: as the base of the buffers, which are refilled from index 0
            // for each block, and as the first entry to check. Each block is transformed whole;
            // the copy's selection is applied only here.
            check_coordinates(table, x.data(), y.data(), z.data(), begin, begin, end,
                              copy.selection, which, name);
        }
    }
}
