#include "copies/copies.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "base/fail.hpp"
#include "base/text.hpp"
#include "coords/record_rules.hpp"

namespace {

// A mirror or an inversion is a crystal operation; a matrix that scales or
// shears would distort every copy.
void require_orthogonal(const std::vector<Copy>& copies, const std::string& name,
                        const char* source) {
    for (size_t k = 0; k < copies.size(); ++k) {
        // Orthogonality alone is tested, so a mirror passes and the text from operator_fault is
        // here its first one, about scaling or shearing.
        if (!is_orthogonal(copies[k].op)) {
            fail_run(name, std::string("the ") + source + " operator of copy " +
                               std::to_string(k + 1) + " (" + copies[k].made_by + ") " +
                               operator_fault(copies[k].op));
        }
    }
}

// Called before any work with the cell, so that the code after it can rely on finite, matching
// axis lengths.
void require_cell(const HeaderRecords& records, const std::string& name) {
    if (!records.has_cell) fail_run(name, "it gives no crystal cell (CRYST1 or _cell)");
    const std::string fault = cell_fault(records.cell);
    if (!fault.empty()) fail_run(name, fault);
    // The frame that copies are made in (SCALE records where given) has the
    // cell's lengths: a SCALE set may turn the axes (a setting of its own),
    // never make another lattice.
    double length[3];
    // Column j of the orthogonalising matrix is the Cartesian vector of one step along cell axis
    // j. Its length is that cell edge, however the frame is turned.
    for (int j = 0; j < 3; ++j) {
        const auto& m = records.orthogonalise.rot;
        length[j] = std::sqrt(m[0][j] * m[0][j] + m[1][j] * m[1][j] + m[2][j] * m[2][j]);
    }
    for (int j = 0; j < 3; ++j) {
        const double l = length[j];
        // The tolerance is relative: an edge of 50 A may differ by 0.05 A. The test is written as
        // a negation so that a length that is not a number fails too.
        if (!(std::fabs(l - records.cell[j]) <= 1e-3 * records.cell[j])) {
            fail_run(name, "its SCALE records make a lattice of " + shortest(length[0]) + " x " +
                               shortest(length[1]) + " x " + shortest(length[2]) +
                               " A, not the cell's " + shortest(records.cell[0]) + " x " +
                               shortest(records.cell[1]) + " x " + shortest(records.cell[2]) +
                               " A; correct or remove the SCALE records");
        }
    }
}

// The crystal's operations in Cartesian coordinates, with their names.
std::vector<Operator> cartesian_operations(const HeaderRecords& records, const std::string& name) {
    // The space group's fractional operations come first. SMTRY operators serve when there are
    // none, and are taken without conversion because they are already Cartesian.
    std::vector<Operator> operations;
    for (const Operator& fractional : records.space_group_ops) {
        operations.push_back(cartesian_operator(records, fractional));
    }
    if (operations.empty()) operations = records.smtry;
    if (operations.empty()) {
        fail_run(name, "its space group " + in_quotes(records.space_group) +
                           " is not known, and it has no SMTRY operators (REMARK 290)");
    }
    return operations;
}

// Signs are always written, as std::to_string gives the minus but no plus: 1, 0, -1 becomes "+1 +0
// -1".
std::string cell_shift(int u, int v, int w) {
    std::string text;
    for (int n : {u, v, w}) {
        if (!text.empty()) text += ' ';
        if (n >= 0) text += '+';
        text += std::to_string(n);
    }
    return text;
}

}  // namespace

void refuse_moves_past_numbers(const AtomTable& table, const std::vector<Copy>& copies,
                               const std::string& file) {
    const size_t natom = static_cast<size_t>(table.natom);
    // The largest coordinate bounds every moved one: only a copy whose
    // bound comes near the largest double is moved atom by atom.
    double largest[3] = {0, 0, 0};
    for (size_t i = 0; i < natom; ++i) {
        largest[0] = std::max(largest[0], std::fabs(table.x[i]));
        largest[1] = std::max(largest[1], std::fabs(table.y[i]));
        largest[2] = std::max(largest[2], std::fabs(table.z[i]));
    }
    constexpr double kSafe = 1e300;
    constexpr size_t kBlock = 4096;
    std::vector<double> moved[3];
    for (const Copy& copy : copies) {
        bool safe = true;
        for (int r = 0; r < 3; ++r) {
            const double bound = std::fabs(copy.op.rot[r][0]) * largest[0] +
                                 std::fabs(copy.op.rot[r][1]) * largest[1] +
                                 std::fabs(copy.op.rot[r][2]) * largest[2] +
                                 (copy.translate ? std::fabs(copy.op.trn[r]) : 0.0);
            safe = safe && bound < kSafe;
        }
        if (safe) continue;
        for (std::vector<double>& axis : moved) axis.resize(kBlock);
        for (size_t begin = 0; begin < natom; begin += kBlock) {
            const size_t end = std::min(natom, begin + kBlock);
            transform_entries(table, copy.op, copy.translate, begin, end, moved[0].data(),
                              moved[1].data(), moved[2].data());
            for (size_t i = begin; i < end; ++i) {
                for (int a = 0; a < 3; ++a) {
                    const double value = moved[a][i - begin];
                    if (std::isfinite(value) || !is_selected(copy.selection, table, i)) continue;
                    fail_run(file, copy.made_by + " moves " + atom_description(table, i) + " to " +
                                       "xyz"[a] + " = " + shortest(value) +
                                       ", not a finite number: its values are too large; "
                                       "correct the operator");
                }
            }
        }
    }
}

// Orthogonality is tested first because the sign of the determinant tells a mirror from a rotation
// only when the determinant is 1 or -1.
std::string operator_fault(const Operator& op) {
    if (!is_orthogonal(op)) return "is not a rotation: it would scale or shear the structure";
    if (determinant(op) < 0) return "makes a mirror image (determinant -1)";
    return "";
}

Operator cartesian_operator(const HeaderRecords& records, const Operator& fractional) {
    // Read from right to left: Cartesian to fractional, the operation, then back to Cartesian. A
    // whole cell shift can therefore be added to the fractional translation beforehand.
    return compose(records.orthogonalise, compose(fractional, records.fractionalise));
}

// The operators are taken as they are, with no orthogonality check, and the empty selection makes
// each copy move the whole structure.
std::vector<Copy> operator_file_copies(const std::vector<Operator>& operators, bool translate) {
    std::vector<Copy> copies;
    for (size_t k = 0; k < operators.size(); ++k) {
        copies.push_back({operators[k], translate, {}, "operator " + std::to_string(k + 1)});
    }
    return copies;
}

std::vector<Copy> assembly_copies(const HeaderRecords& records, const LoadedStructure& loaded,
                                  const std::string& id, const std::string& name) {
    if (records.assemblies.empty()) {
        fail_run(name, "it has no assembly records (REMARK 350 or _pdbx_struct_assembly)");
    }
    const Assembly* assembly = nullptr;
    std::string ids;
    for (const Assembly& candidate : records.assemblies) {
        if (candidate.id == id) assembly = &candidate;
        ids += (ids.empty() ? "" : ", ") + candidate.id;
    }
    if (!assembly) {
        fail_run(name, "it has no assembly " + in_quotes(id) + "; its assemblies: " + ids);
    }
    std::vector<Copy> copies;
    for (const AssemblyGenerator& gen : assembly->generators) {
        EntrySelection selection;
        selection.by_asym = records.chains_are_labels;
        if (selection.by_asym) {
            selection.keys.assign(loaded.asym_names.size(), 0);
            for (size_t k = 0; k < loaded.asym_names.size(); ++k) {
                if (std::find(gen.chains.begin(), gen.chains.end(), loaded.asym_names[k]) !=
                    gen.chains.end()) {
                    selection.keys[k] = 1;
                }
            }
        } else {
            selection.keys.assign(256, 0);
            for (const std::string& chain : gen.chains) {
                if (chain.size() == 1) selection.keys[static_cast<unsigned char>(chain[0])] = 1;
                // A blank chain of ligands has its own in the table.
                if (chain.empty() || chain == " ") selection.keys[kBlankHetatmChain] = 1;
            }
        }
        // A generator of every chain moves the whole table, which is written
        // fastest without a selection.
        bool every_entry = true;
        for (int i = 0; i < loaded.table.natom && every_entry; ++i) {
            every_entry = is_selected(selection, loaded.table, static_cast<size_t>(i));
        }
        if (every_entry) selection.keys.clear();
        for (size_t k = 0; k < gen.operators.size(); ++k) {
            copies.push_back({gen.operators[k], true, selection,
                              "assembly " + assembly->id + ", operator " + gen.operator_names[k]});
        }
    }
    require_orthogonal(copies, name, "assembly");
    return copies;
}

std::vector<Copy> crystal_copies(const HeaderRecords& records, const LoadedStructure& loaded,
                                 const std::string& name) {
    require_cell(records, name);
    std::vector<Operator> operations = cartesian_operations(records, name);
    if (operations.size() == 1) {
        // P 1: a real crystal has neighbours; a placeholder cell has none.
        neighbour_copies(records, loaded, 5.0, name);
    }
    const AtomTable& table = loaded.table;
    double centre[3] = {0, 0, 0};
    for (int i = 0; i < table.natom; ++i) {
        centre[0] += table.x[i];
        centre[1] += table.y[i];
        centre[2] += table.z[i];
    }
    for (double& c : centre) c /= std::max(table.natom, 1);
    std::vector<Copy> copies;
    for (size_t k = 0; k < operations.size(); ++k) {
        Operator op = operations[k];
        double moved[3];
        double fractional[3];
        apply(op, true, centre, moved);
        apply(records.fractionalise, true, moved, fractional);
        int shift[3];
        for (int a = 0; a < 3; ++a) {
            const double cells = -std::floor(fractional[a]);
            shift[a] = std::isfinite(cells) && std::fabs(cells) < 1e6 ? static_cast<int>(cells) : 0;
        }
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) op.trn[a] += records.orthogonalise.rot[a][b] * shift[b];
        }
        std::string made_by = "crystal op " + std::to_string(k + 1);
        if (shift[0] != 0 || shift[1] != 0 || shift[2] != 0) {
            made_by += ", cell " + cell_shift(shift[0], shift[1], shift[2]);
        }
        copies.push_back({op, true, {}, made_by});
    }
    require_orthogonal(copies, name, "crystal");
    return copies;
}

std::vector<Copy> ncs_copies(const HeaderRecords& records, const std::string& name) {
    if (records.ncs.empty()) fail_run(name, "it has no NCS operators (MTRIX or _struct_ncs_oper)");
    std::vector<Copy> copies;
    // The identity stands for the atoms as read, so the list holds one copy even when all
    // operators are marked as given.
    copies.push_back({identity_operator(), true, {}, "NCS identity"});
    for (const NcsOperator& ncs : records.ncs) {
        // A given operator's atoms are already among those read; another copy would write them
        // twice.
        if (ncs.given) continue;
        copies.push_back({ncs.op, true, {}, "NCS operator " + ncs.id});
    }
    require_orthogonal(copies, name, "NCS");
    return copies;
}

namespace {

// The kept atoms of the structure as read, in cubes of the search distance.
struct Grid {
    // Must be no less than the search distance, or near_structure would miss atoms more than one
    // cube away.
    double size;
    // From cube_key to the indices of the atoms in the AtomTable, which must stay unchanged while
    // the grid is in use.
    std::unordered_map<uint64_t, std::vector<uint32_t>> cells;
};

// Far beyond any structure, cubes merge: their atoms are still compared
// one by one, and the conversion stays within the integer's range. A point
// that is not a number (a cell whose matrices are not finite moves atoms
// there) goes to the farthest cube, and is near nothing.
int64_t cube_of(double coordinate, double size) {
    constexpr double kFarthest = 1e15;
    // Floor, not truncation, keeps all cubes the same width across zero: with size 5, -0.5 falls
    // in cube -1 and 0.5 in cube 0.
    const double cube = std::floor(coordinate / size);
    if (std::isnan(cube)) return static_cast<int64_t>(kFarthest);
    return static_cast<int64_t>(std::clamp(cube, -kFarthest, kFarthest));
}

// The neighbours a run writes at most, and the lattice places it tries:
// beyond them a run would take minutes and write what no viewer shows.
constexpr size_t kMostNeighbours = 1000;
constexpr double kMostPlaces = 100000;
// The atoms an output numbers: its serial numbers and ids are 32-bit.
constexpr double kMostWrittenAtoms = 2147483647;

// A distance as the user gives it: 100000, not 1e+05.
std::string distance_text(double distance) {
    char text[64];
    auto end = std::to_chars(text, text + sizeof text, distance, std::chars_format::fixed).ptr;
    return std::string(text, end);
}

// A distance that reaches past the cells a search may try is named, before
// the cell is blamed.
void refuse_reach(double reach, double distance, const std::string& name) {
    // The reach is in cells, not angstrom: a distance of 60000 A in a cubic cell of 50 A is 1200
    // cells and is refused.
    if (reach > 1000) {
        fail_run(name, "--around " + distance_text(distance) +
                           " reaches more than 1000 cells of this crystal along an axis: give a "
                           "smaller distance");
    }
}

// How many cells away the search reaches along an axis. A structure far
// larger than its cell, or a cell that places no atom (its matrix not
// finite), is not a crystal's.
int cell_bound(double cells, const std::string& name) {
    constexpr double kMostCells = 1000;
    // The negated comparison also catches a value that is not a number, which must not reach the
    // conversion to int below.
    if (!(std::fabs(cells) <= kMostCells)) {
        fail_run(name, "its cell cannot be the crystal's: the structure would reach more than " +
                           std::to_string(static_cast<int>(kMostCells)) +
                           " cells along an axis, or the cell places no atom");
    }
    return static_cast<int>(cells);
}

// The cells each operation's copies may lie in, [from, to] along each
// axis, for a search of the structure's extent [lo, hi] (fractional) and
// `reach` cells of the distance; more places than a run tries are refused
// before it tries them.
std::vector<std::array<int, 6>> lattice_bounds(const std::vector<Operator>& fractional_ops,
                                               const std::vector<double>& frac, const double* lo,
                                               const double* hi, const double* reach,
                                               double distance, const std::string& name) {
    const size_t natom = frac.size() / 3;
    double places = 0;
    std::vector<std::array<int, 6>> bounds(fractional_ops.size());
    for (size_t k = 0; k < fractional_ops.size(); ++k) {
        double mlo[3] = {INFINITY, INFINITY, INFINITY};
        double mhi[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (size_t i = 0; i < natom; ++i) {
            double moved[3];
            apply(fractional_ops[k], true, &frac[3 * i], moved);
            for (int a = 0; a < 3; ++a) {
                mlo[a] = std::min(mlo[a], moved[a]);
                mhi[a] = std::max(mhi[a], moved[a]);
            }
        }
        double box = 1;
        for (int a = 0; a < 3; ++a) {
            bounds[k][a] = cell_bound(std::ceil(lo[a] - mhi[a] - reach[a]), name);
            bounds[k][3 + a] = cell_bound(std::floor(hi[a] - mlo[a] + reach[a]), name);
            box *= std::max(0, bounds[k][3 + a] - bounds[k][a] + 1);
        }
        places += box;
    }
    if (places > kMostPlaces) {
        fail_run(name, "--around " + distance_text(distance) + " would try " +
                           shortest(std::round(places)) +
                           " places of the crystal lattice, more than a run takes (" +
                           std::to_string(static_cast<long long>(kMostPlaces)) +
                           "): give a smaller distance");
    }
    return bounds;
}

// A few atoms of the part that stand for its shape: the outermost along
// each axis (fractional), the first, and kOutlineBetween - 1 between.
constexpr size_t kOutlineBetween = 24;
std::vector<size_t> outline_atoms(const std::vector<double>& frac, const std::vector<char>* part) {
    const size_t natom = frac.size() / 3;
    std::vector<size_t> atoms;
    size_t low[3] = {natom, natom, natom}, high[3] = {natom, natom, natom};
    for (size_t i = 0; i < natom; ++i) {
        if (part && (*part)[i] == 0) continue;
        if (atoms.empty()) atoms.push_back(i);
        for (int a = 0; a < 3; ++a) {
            if (low[a] == natom || frac[3 * i + a] < frac[3 * low[a] + a]) low[a] = i;
            if (high[a] == natom || frac[3 * i + a] > frac[3 * high[a] + a]) high[a] = i;
        }
    }
    for (int a = 0; a < 3; ++a) {
        for (size_t i : {low[a], high[a]}) {
            if (i < natom && std::find(atoms.begin(), atoms.end(), i) == atoms.end()) {
                atoms.push_back(i);
            }
        }
    }
    // And some atoms between, in file order.
    std::vector<size_t> between;
    for (size_t i = 0; i < natom; ++i) {
        if (!part || (*part)[i] != 0) between.push_back(i);
    }
    for (size_t n = 1; n < kOutlineBetween && between.size() > kOutlineBetween; ++n) {
        atoms.push_back(between[n * between.size() / kOutlineBetween]);
    }
    return atoms;
}

// The copies the search is sure to find, counted before it runs: each place
// that moves one of the outline's atoms within the distance of another
// (the part's, with --near) is a neighbour. More copies than a run writes,
// or more atoms than an output numbers, are refused at once: the search
// over every atom of every place would take minutes to find as much.
void refuse_sure_neighbours(const HeaderRecords& records, const std::vector<Operator>& ops,
                            const std::vector<std::array<int, 6>>& bounds,
                            const std::vector<double>& frac, const std::vector<size_t>& outline,
                            double distance, const std::string& name) {
    const size_t natom = frac.size() / 3;
    std::vector<std::array<double, 3>> at(outline.size());
    for (size_t n = 0; n < outline.size(); ++n) {
        apply(records.orthogonalise, true, &frac[3 * outline[n]], at[n].data());
    }
    // A hair inside the distance: the search's arithmetic differs.
    const double squared = distance * distance * (1 - 1e-9);
    auto near_outline = [&](const double* q) {
        for (const auto& p : at) {
            const double dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
            if (dx * dx + dy * dy + dz * dz <= squared) return true;
        }
        return false;
    };
    size_t sure = 1;  // the structure itself
    std::vector<std::array<double, 3>> moved(outline.size());
    for (size_t k = 0; k < ops.size(); ++k) {
        for (size_t n = 0; n < outline.size(); ++n) {
            apply(ops[k], true, &frac[3 * outline[n]], moved[n].data());
        }
        for (int u = bounds[k][0]; u <= bounds[k][3]; ++u) {
            for (int v = bounds[k][1]; v <= bounds[k][4]; ++v) {
                for (int w = bounds[k][2]; w <= bounds[k][5]; ++w) {
                    if (k == 0 && u == 0 && v == 0 && w == 0) continue;
                    bool near = false;
                    for (size_t n = 0; n < moved.size() && !near; ++n) {
                        const double shifted[3] = {moved[n][0] + u, moved[n][1] + v,
                                                   moved[n][2] + w};
                        double q[3];
                        apply(records.orthogonalise, true, shifted, q);
                        near = near_outline(q);
                    }
                    sure += near;
                }
            }
        }
    }
    const double atoms = static_cast<double>(sure) * static_cast<double>(natom);
    if (sure > kMostNeighbours) {
        fail_run(name, "--around " + distance_text(distance) + " would write at least " +
                           std::to_string(sure) + " copies, more than a run writes (" +
                           std::to_string(kMostNeighbours) + "): give a smaller distance");
    }
    if (atoms > kMostWrittenAtoms) {
        fail_run(name, "--around " + distance_text(distance) + " would write at least " +
                           std::to_string(sure) + " copies of " + std::to_string(natom) +
                           " atoms, " + shortest(atoms) + " atoms, more than an output numbers (" +
                           std::to_string(static_cast<long long>(kMostWrittenAtoms)) +
                           "): give a smaller distance, or --near a part");
    }
}

// Packs three indices into 21 bits each. The offset of 2^20 keeps indices from -1048576 to 1048575
// distinct; others wrap round and share a key, which adds atoms to compare but loses none.
uint64_t cube_key(int64_t x, int64_t y, int64_t z) {
    auto part = [](int64_t v) { return static_cast<uint64_t>(v + (1 << 20)) & 0x1fffff; };
    return (part(x) << 42) | (part(y) << 21) | part(z);
}

bool near_structure(const Grid& grid, const AtomTable& table, const double* p, double distance) {
    int64_t cx = cube_of(p[0], grid.size);
    int64_t cy = cube_of(p[1], grid.size);
    int64_t cz = cube_of(p[2], grid.size);
    const double squared = distance * distance;
    for (int64_t dx = -1; dx <= 1; ++dx) {
        for (int64_t dy = -1; dy <= 1; ++dy) {
            for (int64_t dz = -1; dz <= 1; ++dz) {
                auto found = grid.cells.find(cube_key(cx + dx, cy + dy, cz + dz));
                if (found == grid.cells.end()) continue;
                for (uint32_t i : found->second) {
                    double ex = table.x[i] - p[0];
                    double ey = table.y[i] - p[1];
                    double ez = table.z[i] - p[2];
                    if (ex * ex + ey * ey + ez * ez <= squared) return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

std::vector<Copy> neighbour_copies(const HeaderRecords& records, const LoadedStructure& loaded,
                                   double distance, const std::string& name,
                                   const std::vector<char>* part) {
    if (!(distance > 0) || !std::isfinite(distance)) {
        fail_run(name, "the distance for neighbours must be a positive number");
    }
    require_cell(records, name);
    const AtomTable& table = loaded.table;
    const size_t natom = static_cast<size_t>(table.natom);
    std::vector<Copy> copies;
    copies.push_back({identity_operator(), true, {}, "crystal op 1, cell +0 +0 +0"});
    if (natom == 0) return copies;
    auto in_part = [&](size_t i) { return !part || (*part)[i] != 0; };

    // Cubes of at least 1 A: cubes of a tiny distance would number beyond
    // any integer, and each would hold an atom or none. The cubes hold the
    // part that neighbours must come near: the whole structure, or SEL's.
    Grid grid{std::max(distance, 1.0), {}};
    for (size_t i = 0; i < natom; ++i) {
        if (!in_part(i)) continue;
        grid.cells[cube_key(cube_of(table.x[i], grid.size), cube_of(table.y[i], grid.size),
                            cube_of(table.z[i], grid.size))]
            .push_back(static_cast<uint32_t>(i));
    }

    // Fractional coordinates and their extent; the distance in fractional
    // units along each axis is the distance times the length of that row of
    // the fractionalising matrix.
    std::vector<Operator> fractional_ops = records.space_group_ops;
    if (fractional_ops.empty()) {
        for (const Operator& cartesian : cartesian_operations(records, name)) {
            fractional_ops.push_back(
                compose(records.fractionalise, compose(cartesian, records.orthogonalise)));
        }
    }
    std::vector<double> frac(natom * 3);
    double lo[3] = {INFINITY, INFINITY, INFINITY};
    double hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (size_t i = 0; i < natom; ++i) {
        double p[3] = {table.x[i], table.y[i], table.z[i]};
        apply(records.fractionalise, true, p, &frac[3 * i]);
        if (!in_part(i)) continue;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], frac[3 * i + a]);
            hi[a] = std::max(hi[a], frac[3 * i + a]);
        }
    }
    double reach[3];
    for (int a = 0; a < 3; ++a) {
        const auto& row = records.fractionalise.rot[a];
        reach[a] = distance * std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        refuse_reach(reach[a], distance, name);
    }
    const std::vector<std::array<int, 6>> bounds =
        lattice_bounds(fractional_ops, frac, lo, hi, reach, distance, name);
    refuse_sure_neighbours(records, fractional_ops, bounds, frac, outline_atoms(frac, part),
                           distance, name);
    for (size_t k = 0; k < fractional_ops.size(); ++k) {
        const int* from = bounds[k].data();
        const int* to = bounds[k].data() + 3;
        for (int u = from[0]; u <= to[0]; ++u) {
            for (int v = from[1]; v <= to[1]; ++v) {
                for (int w = from[2]; w <= to[2]; ++w) {
                    if (k == 0 && u == 0 && v == 0 && w == 0) continue;
                    Operator shifted = fractional_ops[k];
                    shifted.trn[0] += u;
                    shifted.trn[1] += v;
                    shifted.trn[2] += w;
                    Operator cartesian = cartesian_operator(records, shifted);
                    bool near = false;
                    for (size_t i = 0; i < natom && !near; ++i) {
                        double p[3] = {table.x[i], table.y[i], table.z[i]};
                        double q[3];
                        apply(cartesian, true, p, q);
                        near = near_structure(grid, table, q, distance);
                    }
                    if (near && copies.size() == kMostNeighbours) {
                        fail_run(name, "--around " + distance_text(distance) +
                                           " would write more than " +
                                           std::to_string(kMostNeighbours) +
                                           " copies: give a smaller distance");
                    }
                    if (near) {
                        copies.push_back({cartesian,
                                          true,
                                          {},
                                          "crystal op " + std::to_string(k + 1) + ", cell " +
                                              cell_shift(u, v, w)});
                    }
                }
            }
        }
    }
    if (copies.size() == 1 && fractional_ops.size() == 1 && !part) {
        char text[32];
        char* end = std::to_chars(text, text + sizeof text, distance).ptr;
        fail_run(name, "its cell looks like a placeholder: P 1 and no neighbour within " +
                           std::string(text, end) + " angstrom");
    }
    require_orthogonal(copies, name, "crystal");
    return copies;
}
