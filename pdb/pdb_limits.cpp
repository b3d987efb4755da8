/*
 * Finds the first thing in a structure that the fixed columns of a PDB file cannot hold, and words
 * it as a PdbLimitPassed. first_pdb_limit_passed runs the checks in a set order and stops at the
 * first hit, so that order decides which cause the user sees. A null copies pointer means the
 * structure is written as it stands; otherwise an atom matters if some copy selects it, and
 * coordinates are tested after each copy's transform. CONECT serials and kept segment identifiers
 * have checks of their own. The refuse functions turn a finding into a failed run.
 */
#include "pdb/pdb_limits.hpp"

#include <algorithm>
#include <climits>

#include "base/fail.hpp"
#include "base/text.hpp"
#include "columns/crystal_columns.hpp"
#include "columns/fields.hpp"
#include "lines/segment_labels.hpp"

namespace {

// Added by refuse_pdb_limit and not by the wordings, so a cause can also be used without this
// advice.
constexpr const char* kRemedy = "; write an output ending in .cif (or give --format cif)";

using Found = std::optional<PdbLimitPassed>;

// Whether the value rounds into the 8.3 columns, as the writer rounds it.
bool fits_coordinate(double value) {
    // Values in this range cannot round out of eight columns, which spares most atoms the
    // formatting. Near the edge rounding decides: 9999.9994 gives 9999.999 and fits, but 9999.9996
    // gives 10000.000, nine characters. NaN fails both comparisons and goes on to the formatter.
    if (value > -999.9 && value < 9999.9) return true;
    char field[8];
    format_real_field(value, 8, 3, field);
    return field[0] != '*';
}

// Whether the value rounds into the 6.2 columns of an occupancy or a
// temperature factor.
bool fits_six_columns(double value) {
    // The same shortcut for six columns: 999.994 rounds to 999.99 and fits, while 999.996 becomes
    // 1000.00 and -99.996 becomes -100.00, seven characters each.
    if (value > -99.99 && value < 999.99) return true;
    char field[6];
    format_real_field(value, 6, 2, field);
    return field[0] != '*';
}

// The wordings, one per limit.

PdbLimitPassed cell_number_passed(size_t k, double value) {
    // The index follows kCellFields: 0 to 2 are lengths, 3 to 5 angles.
    const char* names[] = {"a", "b", "c", "alpha", "beta", "gamma"};
    return {PdbLimit::cell_number, std::string("the cell's ") + (k < 3 ? "length " : "angle ") +
                                       names[k] + " = " + shortest(value) +
                                       " does not fit the PDB format's CRYST1 record (columns " +
                                       field_columns(kCellFields[k]) + ")"};
}

PdbLimitPassed chain_passed(const AtomTable& table, size_t i) {
    return {PdbLimit::chain, "the chain identifier '" + chain_of(table, i) +
                                 "' does not fit the PDB format (one character)"};
}

PdbLimitPassed model_number_passed(int model) {
    return {PdbLimit::model_number, "the model number " + std::to_string(model) +
                                        " does not fit the PDB format's MODEL record (columns "
                                        "11-14, -999 to 9999)"};
}

PdbLimitPassed atom_name_passed(const AtomTable& table, size_t i) {
    return {PdbLimit::atom_name, "the atom name '" + atom_name_of(table, i) + "' (residue " +
                                     std::to_string(table.residue_number[i]) + " of chain '" +
                                     chain_of(table, i) +
                                     "') does not fit the PDB format (four characters at most)"};
}

PdbLimitPassed residue_name_passed(const AtomTable& table, size_t i) {
    return {PdbLimit::residue_name, "the residue name '" + residue_name_of(table, i) +
                                        "' (residue " + std::to_string(table.residue_number[i]) +
                                        " of chain '" + chain_of(table, i) +
                                        "') does not fit the PDB format (four characters at most)"};
}

// One flag picks the limit, the value and the columns together, so the three must stay matched
// when one is changed.
PdbLimitPassed six_columns_passed(const AtomTable& table, size_t i, bool occupancy) {
    const double value = occupancy ? table.occupancy[i] : table.b_factor[i];
    return {occupancy ? PdbLimit::occupancy : PdbLimit::b_factor,
            atom_description(table, i) + " has the " +
                (occupancy ? "occupancy " : "temperature factor ") + shortest(value) +
                ", which does not fit the PDB format's " +
                (occupancy ? "columns 55-60" : "columns 61-66") + " (-99.99 to 999.99)"};
}

// The single character from table.chain is enough here, because first_pdb_limit_passed looks for
// longer chain identifiers before it tests residue numbers.
PdbLimitPassed residue_number_passed(const AtomTable& table, size_t i) {
    return {PdbLimit::residue_number,
            "the residue number " + std::to_string(table.residue_number[i]) + " of chain '" +
                std::string(1, table.chain[i]) +
                "' does not fit the PDB format's columns 23-26 (PyMOL reads the hybrid-36 form "
                "as another number)"};
}

// The copy text goes in front of the sentence and is empty when the structure is written without
// copies. The value is the transformed coordinate, which may differ from the one in the table.
PdbLimitPassed coordinate_passed(const AtomTable& table, size_t i, const std::string& copy,
                                 int axis, double value) {
    return {PdbLimit::coordinate, copy + atom_description(table, i) + " has " + "xyz"[axis] +
                                      " = " + shortest(value) +
                                      ", which does not fit the PDB format's columns (-999.999 "
                                      "to 9999.999)"};
}

PdbLimitPassed segments_passed(int model) {
    return {PdbLimit::segments,
            "model " + std::to_string(model) + " would have more than " +
                std::to_string(kViewerSegmentLabels) +
                " segments, past the labels of the PDB format's columns 74-76 (PyMOL would "
                "merge the segments after them)"};
}

// The checks.

// The segments of each model, over every copy: the labels of columns
// 74-76 keep kViewerSegmentLabels of them apart. A segment holds an atom at
// least, so only a large output is walked.
Found check_segments(const LoadedStructure& loaded, const std::vector<Copy>* copies) {
    const AtomTable& table = loaded.table;
    const size_t natom = static_cast<size_t>(table.natom);
    const size_t count = copies ? copies->size() : 1;
    // Atoms times copies bounds the segment count from above, so an output at or below the limit
    // needs no walk.
    if (!table.extras || natom * count <= static_cast<size_t>(kViewerSegmentLabels)) {
        return std::nullopt;
    }
    // A default selection stands in when there are no copies, so one loop serves both cases.
    const EntrySelection every_entry;
    for (size_t begin = 0; begin < natom;) {
        size_t end = begin + 1;
        while (end < natom && table.model[end] == table.model[begin]) ++end;
        // The count restarts with each run of equal model numbers but adds up over the copies,
        // since they share the labels within a model. With two copies of 10 segments each, the
        // model counts 20.
        long long segments = 0;
        for (size_t k = 0; k < count; ++k) {
            const EntrySelection& selection = copies ? (*copies)[k].selection : every_entry;
            walk_segments(
                table, selection, begin, end, end, [](size_t) {}, [&](size_t) { ++segments; });
            // Tested after each copy, so the walk stops as soon as the total is past the limit.
            if (segments > kViewerSegmentLabels) {
                // A structure not divided into models is reported as model 1.
                return segments_passed(loaded.models ? table.model[begin] : 1);
            }
        }
        begin = end;
    }
    return std::nullopt;
}

// The CRYST1 record's numbers in their columns.
Found check_cell(const GivenCell& cell) {
    for (size_t k = 0; k < 6; ++k) {
        // The buffer must be at least as wide as the widest entry of kCellFields.
        char field[9];
        format_real_field(cell.numbers[k], kCellFields[k].width, kCellFields[k].decimals, field);
        if (field[0] == '*') return cell_number_passed(k, cell.numbers[k]);
    }
    return std::nullopt;
}

// The arrays may hold just a block of the table: atom i is at i - base, while the table and the
// selection are still asked with i itself. The caller passes base 0 for whole-table arrays.
Found check_coordinates(const AtomTable& table, const double* x, const double* y, const double* z,
                        size_t base, size_t begin, size_t end, const EntrySelection& selection,
                        const std::string& copy) {
    for (size_t i = begin; i < end; ++i) {
        const double xyz[3] = {x[i - base], y[i - base], z[i - base]};
        for (int a = 0; a < 3; ++a) {
            // The range test comes first because it is cheap and nearly always passes; the
            // selection is consulted for misfits alone.
            if (fits_coordinate(xyz[a]) || !is_selected(selection, table, i)) continue;
            return coordinate_passed(table, i, copy, a, xyz[a]);
        }
    }
    return std::nullopt;
}

}  // namespace

// Returns the first limit passed, or nothing where every check passes. Names, numbers and segments
// come before coordinates, which need a transform of the whole table for each copy.
Found first_pdb_limit_passed(const LoadedStructure& loaded, const std::vector<Copy>* copies) {
    const AtomTable& table = loaded.table;
    const size_t natom = static_cast<size_t>(table.natom);
    // The cell is written where no copy moves the structure; a PDB input's
    // record is copied as it is.
    if (!copies && loaded.cell && loaded.cell->record.empty()) {
        if (Found found = check_cell(*loaded.cell)) return found;
    }
    // An entry that no copy writes may hold what it likes. Asked only of
    // entries that do not fit, which are few.
    auto written = [&](size_t i) {
        // Without copies every atom is written, so any misfit counts.
        if (!copies) return true;
        return std::any_of(copies->begin(), copies->end(),
                           [&](const Copy& copy) { return is_selected(copy.selection, table, i); });
    };
    // Models are written apart, each with its number.
    for (size_t i = 0; i < natom && table.extras && loaded.models; ++i) {
        if ((table.model[i] > 9999 || table.model[i] < -999) && written(i)) {
            return model_number_passed(table.model[i]);
        }
    }
    for (size_t i = 0; i < natom && table.extras; ++i) {
        // Within one atom the chain is reported before the atom name, and the atom name before the
        // residue name.
        if (has_chain_tail(table, i) && written(i)) return chain_passed(table, i);
        if (has_long_atom_name(table, i) && written(i)) return atom_name_passed(table, i);
        // The second tail character is blank for names of up to four characters, so anything else
        // there means a longer name.
        if (table.residue_name_tail[i][1] != ' ' && written(i)) {
            return residue_name_passed(table, i);
        }
    }
    for (size_t i = 0; i < natom; ++i) {
        // Occupancy is tested before the temperature factor, so an atom failing both is reported
        // for its occupancy.
        for (bool occupancy : {true, false}) {
            const double value = occupancy ? table.occupancy[i] : table.b_factor[i];
            if (!fits_six_columns(value) && written(i)) {
                return six_columns_passed(table, i, occupancy);
            }
        }
        if ((table.residue_number[i] > 9999 || table.residue_number[i] < -999) && written(i)) {
            return residue_number_passed(table, i);
        }
    }
    if (Found found = check_segments(loaded, copies)) return found;
    if (!copies) {
        // The table's own coordinates are used untransformed, with base 0 and a default selection.
        return check_coordinates(table, table.x.get(), table.y.get(), table.z.get(), 0, 0, natom,
                                 {}, "");
    }
    // Working in blocks keeps the scratch arrays at 4096 values each, whatever the size of the
    // structure. Atom 5000 falls in the block that begins at 4096 and sits at scratch index 904.
    constexpr size_t kBlock = 4096;
    std::vector<double> x(kBlock), y(kBlock), z(kBlock);
    for (size_t k = 0; k < copies->size(); ++k) {
        const Copy& copy = (*copies)[k];
        // Copies are numbered from 1 in messages, so index 0 is called copy 1.
        const std::string which = "copy " + std::to_string(k + 1) + " (" + copy.made_by + "): ";
        for (size_t begin = 0; begin < natom; begin += kBlock) {
            const size_t end = std::min(natom, begin + kBlock);
            transform_entries(table, copy.op, copy.translate, begin, end, x.data(), y.data(),
                              z.data());
            // The block's start serves as both base and begin, because transform_entries has
            // filled the arrays from index 0.
            if (Found found = check_coordinates(table, x.data(), y.data(), z.data(), begin, begin,
                                                end, copy.selection, which)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

// The caller passes the largest serial that a CONECT record would name, so one comparison covers
// the rest: 99999 fills the five columns and still passes, 100000 does not.
std::optional<PdbLimitPassed> conect_serial_passed(long long largest_serial) {
    if (largest_serial <= 99999) return std::nullopt;
    return PdbLimitPassed{PdbLimit::conect_serial,
                          "a CONECT record would name the serial number " +
                              std::to_string(largest_serial) +
                              ", past the PDB format's columns 7-11 (PyMOL reads a serial number "
                              "past 99999 as another number)"};
}

// Checks whether the input's segment identifiers still fit four columns once a copy's suffix is
// added. With fewer than two copies there is nothing to check, and the atoms looked at are those
// of the first model.
std::optional<PdbLimitPassed> kept_segid_passed(const AtomTable& table,
                                                const std::vector<Copy>* copies) {
    if (!copies || copies->size() < 2 || !table.extras) return std::nullopt;
    const size_t end = first_model_end(table);
    size_t longest = 0;
    for (size_t i = 0; i < end; ++i) {
        // The longest identifier is found first, so that a copy whose suffix fits even that one
        // can be passed over without visiting its atoms.
        if (has_input_segid(table, i)) longest = std::max(longest, input_segid_of(table, i).size());
    }
    if (longest == 0) return std::nullopt;
    // Starts at the second copy; the first is not tested.
    for (size_t k = 1; k < copies->size(); ++k) {
        // Clamped before the cast, so a huge index cannot overflow the int.
        const int copy = static_cast<int>(std::min<size_t>(k + 1, INT_MAX));
        // Naming an empty identifier yields the suffix alone, which keeps this length in line with
        // what copy_name adds.
        const size_t suffix = copy_name("", copy).size();
        // With a longest identifier of 3, a one-character suffix makes 4 and fits; a two-character
        // suffix makes 5, so the atoms are searched for one this copy selects.
        if (longest + suffix <= 4) continue;
        for (size_t i = 0; i < end; ++i) {
            if (!has_input_segid(table, i) || !is_selected((*copies)[k].selection, table, i)) {
                continue;
            }
            const std::string id = input_segid_of(table, i);
            // The longest identifier may belong to an atom outside this copy, so each is measured
            // again: 2 plus a suffix of 2 still fits.
            if (id.size() + suffix <= 4) continue;
            return PdbLimitPassed{
                PdbLimit::kept_segid,
                "--keep-segids: copy " + std::to_string(copy) + " (" + (*copies)[k].made_by +
                    ") would write the segment identifier '" + id + "' as '" + copy_name(id, copy) +
                    "', which does not fit the PDB format's columns 73-76"};
        }
    }
    return std::nullopt;
}

// Fails the run under the kind pdb_cannot_hold, which sets this refusal apart from other failures;
// name is what the failure is reported against.
void refuse_pdb_limit(const PdbLimitPassed& passed, const std::string& name) {
    fail_run(name, passed.cause + kRemedy, FailureKind::pdb_cannot_hold);
}

// Does nothing when no limit is passed. It does not cover CONECT serials or kept segment
// identifiers, whose checks are called separately.
void refuse_what_pdb_cannot_hold(const LoadedStructure& loaded, const std::vector<Copy>* copies,
                                 const std::string& name) {
    if (Found found = first_pdb_limit_passed(loaded, copies)) refuse_pdb_limit(*found, name);
}
