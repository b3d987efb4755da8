#include "copies/shared_atoms.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

// Copy k places entry i at E_k x_i, copy m at E_m x_i; the two are one
// atom where |D x_i| <= kSameSpot for the affine map D = E_k - E_m. That
// holds only near the fixed points of the copies' relative operator: near
// the axis of a rotation, the plane of a mirror, the centre of an
// inversion; nowhere for a screw or a lattice translation. So only the few
// atoms there are asked: a grid of the structure's atoms, built once,
// finds them for each relative operator, passing over a block of cells,
// then a cell, that D maps (in interval arithmetic) farther than kSameSpot
// from the origin. Copies of the same operator (D near zero) compare every
// atom; no pair needs a case of its own.

namespace {

// A box: its centre and half its sides.
struct Box {
    double centre[3];
    double half[3];
};

// The structure's atoms sorted into a grid of cells of about a dozen atoms
// each, the cells grouped in blocks of kBlock^3: built once in two passes
// over the atoms, asked block by block, then cell by cell.
constexpr int kBlock = 4;

struct AtomGrid {
    const double* xyz[3];
    Box whole;  // every atom's box
    double low[3];
    double cell = 1;
    int dims[3] = {1, 1, 1};
    std::vector<uint32_t> start;  // per cell, where its atoms begin in `order`; one more at the end
    std::vector<uint32_t> order;  // entries, cell by cell
};

AtomGrid start_grid(const AtomTable& table) {
    AtomGrid grid;
    grid.xyz[0] = table.x.get();
    grid.xyz[1] = table.y.get();
    grid.xyz[2] = table.z.get();
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = grid.xyz[a][0];
    for (size_t i = 0; i < static_cast<size_t>(table.natom); ++i) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], grid.xyz[a][i]);
            hi[a] = std::max(hi[a], grid.xyz[a][i]);
        }
    }
    for (int a = 0; a < 3; ++a) {
        grid.low[a] = lo[a];
        grid.whole.centre[a] = 0.5 * lo[a] + 0.5 * hi[a];
        grid.whole.half[a] = 0.5 * hi[a] - 0.5 * lo[a];
    }
    return grid;
}

size_t cell_of(const AtomGrid& grid, size_t i) {
    size_t index = 0;
    for (int a = 0; a < 3; ++a) {
        const double t = (grid.xyz[a][i] - grid.low[a]) / grid.cell;
        // Rounding at the high side, or a coordinate that is no number.
        const int c = t >= 0 && t < grid.dims[a] ? static_cast<int>(t)
                      : t >= 0                   ? grid.dims[a] - 1
                                                 : 0;
        index = index * static_cast<size_t>(grid.dims[a]) + static_cast<size_t>(c);
    }
    return index;
}

// Cells for the atoms' density, at most two per atom.
void fill_grid(AtomGrid& grid, size_t natom) {
    double volume = 1;
    for (int a = 0; a < 3; ++a) volume *= std::max(2 * grid.whole.half[a], 1.0);
    grid.cell = std::max(2.0, std::cbrt(12 * volume / static_cast<double>(natom)));
    if (!std::isfinite(grid.cell)) grid.cell = 2.0;
    for (;;) {
        double cells = 1;
        for (int a = 0; a < 3; ++a) {
            // Halved first: a span of 2e308 is past what a double holds, and
            // an axis no cell size divides is one cell.
            const double span = grid.whole.half[a] / grid.cell * 2;
            const double n = std::isfinite(span) ? std::floor(span) + 1 : 1;
            grid.dims[a] = n < 1e6 ? static_cast<int>(n) : 1000000;
            cells *= grid.dims[a];
        }
        if (cells <= 2.0 * static_cast<double>(natom) + 64) break;
        grid.cell *= 1.25;
    }
    const size_t cells = static_cast<size_t>(grid.dims[0]) * static_cast<size_t>(grid.dims[1]) *
                         static_cast<size_t>(grid.dims[2]);
    grid.start.assign(cells + 1, 0);
    for (size_t i = 0; i < natom; ++i) ++grid.start[cell_of(grid, i) + 1];
    for (size_t c = 0; c < cells; ++c) grid.start[c + 1] += grid.start[c];
    grid.order.resize(natom);
    std::vector<uint32_t> next(grid.start.begin(), grid.start.end() - 1);
    for (size_t i = 0; i < natom; ++i)
        grid.order[next[cell_of(grid, i)]++] = static_cast<uint32_t>(i);
}

// D = E_k - E_m, and the bound its image must come within.
struct Difference {
    double a[3][3];
    double abs_a[3][3];
    double b[3];
    double limit2;
};

Difference difference(const Operator& k, const Operator& m, double largest) {
    Difference d;
    double scale = 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            d.a[r][c] = k.rot[r][c] - m.rot[r][c];
            d.abs_a[r][c] = std::fabs(d.a[r][c]);
            scale += (std::fabs(k.rot[r][c]) + std::fabs(m.rot[r][c])) * largest;
        }
        d.b[r] = k.trn[r] - m.trn[r];
        scale += std::fabs(k.trn[r]) + std::fabs(m.trn[r]);
    }
    // Wider than the rounding of either copy's coordinates: the exact test
    // on the coordinates as written decides.
    const double limit = kSameSpot + 1e-6 + 1e-12 * scale;
    d.limit2 = limit * limit;
    return d;
}

bool may_hold(const Box& node, const Difference& d) {
    double gap2 = 0;
    for (int r = 0; r < 3; ++r) {
        const double centre = d.b[r] + d.a[r][0] * node.centre[0] + d.a[r][1] * node.centre[1] +
                              d.a[r][2] * node.centre[2];
        const double reach = d.abs_a[r][0] * node.half[0] + d.abs_a[r][1] * node.half[1] +
                             d.abs_a[r][2] * node.half[2];
        const double gap = std::fabs(centre) - reach;
        if (gap > 0) gap2 += gap * gap;
    }
    return !(gap2 > d.limit2);
}

// The box of cells [from, to) along each axis.
Box cells_box(const AtomGrid& grid, const int from[3], const int to[3]) {
    Box box;
    for (int a = 0; a < 3; ++a) {
        box.half[a] = 0.5 * (to[a] - from[a]) * grid.cell;
        box.centre[a] = grid.low[a] + from[a] * grid.cell + box.half[a];
    }
    return box;
}

// Calls on_atom(i) for every entry whose image under D may lie within the bound.
template <class OnAtom>
void near_atoms(const AtomGrid& grid, const Difference& d, OnAtom&& on_atom) {
    int block[3];
    for (block[0] = 0; block[0] < grid.dims[0]; block[0] += kBlock) {
        for (block[1] = 0; block[1] < grid.dims[1]; block[1] += kBlock) {
            for (block[2] = 0; block[2] < grid.dims[2]; block[2] += kBlock) {
                int end[3];
                for (int a = 0; a < 3; ++a) end[a] = std::min(grid.dims[a], block[a] + kBlock);
                if (!may_hold(cells_box(grid, block, end), d)) continue;
                int c[3];
                for (c[0] = block[0]; c[0] < end[0]; ++c[0]) {
                    for (c[1] = block[1]; c[1] < end[1]; ++c[1]) {
                        for (c[2] = block[2]; c[2] < end[2]; ++c[2]) {
                            const size_t index =
                                (static_cast<size_t>(c[0]) * static_cast<size_t>(grid.dims[1]) +
                                 static_cast<size_t>(c[1])) *
                                    static_cast<size_t>(grid.dims[2]) +
                                static_cast<size_t>(c[2]);
                            if (grid.start[index] == grid.start[index + 1]) continue;
                            const int after[3] = {c[0] + 1, c[1] + 1, c[2] + 1};
                            if (!may_hold(cells_box(grid, c, after), d)) continue;
                            for (uint32_t k = grid.start[index]; k < grid.start[index + 1]; ++k) {
                                const uint32_t i = grid.order[k];
                                double length2 = 0;
                                for (int r = 0; r < 3; ++r) {
                                    const double v = d.b[r] + d.a[r][0] * grid.xyz[0][i] +
                                                     d.a[r][1] * grid.xyz[1][i] +
                                                     d.a[r][2] * grid.xyz[2][i];
                                    length2 += v * v;
                                }
                                if (!(length2 > d.limit2)) on_atom(i);
                            }
                        }
                    }
                }
            }
        }
    }
}

// Whether two copies hold an entry in common: chains or label_asym_ids.
bool selections_meet(const EntrySelection& a, const EntrySelection& b) {
    if (a.keys.empty() || b.keys.empty() || a.by_asym != b.by_asym) return true;
    const size_t n = std::min(a.keys.size(), b.keys.size());
    for (size_t k = 0; k < n; ++k) {
        if (a.keys[k] != 0 && b.keys[k] != 0) return true;
    }
    return false;
}

// The pairs (k, m), m < k, of copies whose boxes (the structure's box as
// each copy moves it) come within kSameSpot, ordered by k, then m: copies
// that nowhere meet are never asked, however many there are. The boxes are
// swept along the axis on which their centres spread most.
std::vector<std::pair<uint32_t, uint32_t>> meeting_pairs(const Box& root,
                                                         const std::vector<Operator>& ops) {
    const size_t count = ops.size();
    std::vector<std::array<double, 6>> boxes(count);  // low x y z, high x y z
    double spread_low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double spread_high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (size_t k = 0; k < count; ++k) {
        double centre[3];
        apply(ops[k], true, root.centre, centre);
        for (int r = 0; r < 3; ++r) {
            const double half = std::fabs(ops[k].rot[r][0]) * root.half[0] +
                                std::fabs(ops[k].rot[r][1]) * root.half[1] +
                                std::fabs(ops[k].rot[r][2]) * root.half[2];
            // Generous: rounding never parts boxes that meet.
            const double reach = half * (1 + 1e-9) + kSameSpot + 1e-6;
            boxes[k][r] = centre[r] - reach;
            boxes[k][r + 3] = centre[r] + reach;
            spread_low[r] = std::min(spread_low[r], centre[r]);
            spread_high[r] = std::max(spread_high[r], centre[r]);
        }
    }
    int axis = 0;
    for (int r = 1; r < 3; ++r) {
        if (spread_high[r] - spread_low[r] > spread_high[axis] - spread_low[axis]) axis = r;
    }
    std::vector<uint32_t> swept(count);
    for (uint32_t k = 0; k < count; ++k) swept[k] = k;
    std::sort(swept.begin(), swept.end(), [&](uint32_t a, uint32_t b) {
        return boxes[a][axis] < boxes[b][axis] || (boxes[a][axis] == boxes[b][axis] && a < b);
    });
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (size_t p = 0; p < count; ++p) {
        const auto& a = boxes[swept[p]];
        for (size_t q = p + 1; q < count && !(boxes[swept[q]][axis] > a[axis + 3]); ++q) {
            const auto& b = boxes[swept[q]];
            bool meet = true;
            for (int r = 0; r < 3; ++r) meet = meet && !(a[r] > b[r + 3] || b[r] > a[r + 3]);
            if (meet) {
                pairs.emplace_back(std::max(swept[p], swept[q]), std::min(swept[p], swept[q]));
            }
        }
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// How many entries a copy writes before any is left out.
size_t selected_entries(const AtomTable& table, const EntrySelection& selection) {
    const size_t natom = static_cast<size_t>(table.natom);
    if (selection.keys.empty()) return natom;
    size_t count = 0;
    for (size_t i = 0; i < natom; ++i) count += is_selected(selection, table, i) ? 1 : 0;
    return count;
}

// Whether atom i under copy k and atom j under copy m stand on one spot.
bool spots_meet(const AtomTable& table, size_t i, const Operator& k, size_t j, const Operator& m) {
    const double a[3] = {table.x[i], table.y[i], table.z[i]};
    const double b[3] = {table.x[j], table.y[j], table.z[j]};
    double p[3], q[3];
    apply(k, true, a, p);
    apply(m, true, b, q);
    double length2 = 0;
    for (int r = 0; r < 3; ++r) length2 += (p[r] - q[r]) * (p[r] - q[r]);
    return length2 <= kSameSpot * kSameSpot;
}

// For copies that are rotations (and mirrors): the relative operator
// M = E_m^-1 E_k (through the transpose of R_m), which all pairs of a
// group's copies share but a few, and the bound that |M x - x| stays within
// wherever |E_k x - E_m x| <= kSameSpot, however far R_m is from orthogonal.
struct Relative {
    Operator op;
    double limit = 0;
    bool usable = false;
};

Relative relative(const Operator& k, const Operator& m, double extent) {
    Relative rel;
    double fault2 = 0;
    double size2 = 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const double p = m.rot[r][0] * m.rot[c][0] + m.rot[r][1] * m.rot[c][1] +
                             m.rot[r][2] * m.rot[c][2] - (r == c ? 1.0 : 0.0);
            fault2 += p * p;
            size2 += k.rot[r][c] * k.rot[r][c];
        }
    }
    const double fault = std::sqrt(fault2);
    double shift[3], shift2 = 0;
    for (int r = 0; r < 3; ++r) {
        shift[r] = k.trn[r] - m.trn[r];
        shift2 += shift[r] * shift[r];
    }
    const double apart = std::sqrt(shift2);
    if (!(fault < 0.25) || !(apart < 1e12) || !(extent < 1e12)) return rel;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            rel.op.rot[r][c] =
                m.rot[0][r] * k.rot[0][c] + m.rot[1][r] * k.rot[1][c] + m.rot[2][r] * k.rot[2][c];
        }
        rel.op.trn[r] = m.rot[0][r] * shift[0] + m.rot[1][r] * shift[1] + m.rot[2][r] * shift[2];
    }
    rel.limit =
        (kSameSpot + 1e-6 + 1e-9 * (extent + apart) + fault * (std::sqrt(size2) * extent + apart)) /
        std::sqrt(1 - fault);
    rel.usable = true;
    return rel;
}

// Relative operators that differ by rounding fall together.
std::array<long long, 12> rounded(const Operator& op) {
    std::array<long long, 12> key{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) key[3 * r + c] = std::llround(op.rot[r][c] * 1e4);
        key[9 + r] = std::llround(op.trn[r] * 1e2);
    }
    return key;
}

// The query for the points that M moves by at most `limit`.
Difference moved_by(const Operator& op, double limit) {
    Difference d;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            d.a[r][c] = op.rot[r][c] - (r == c ? 1.0 : 0.0);
            d.abs_a[r][c] = std::fabs(d.a[r][c]);
        }
        d.b[r] = op.trn[r];
    }
    d.limit2 = limit * limit;
    return d;
}

// A pair of copies (k, m), m < k, and where its candidates come from: the
// atoms near the fixed points of its relative operator (shared by every
// pair with that operator), or for copies that are no rotations the pair's
// own search.
struct Pair {
    uint32_t k;
    uint32_t m;
    uint32_t relative;  // index of its relative operator; kOwnSearch for none
};
constexpr uint32_t kOwnSearch = UINT32_MAX;

// A residue that a copy may map onto itself as a whole, its atoms onto
// others of the same element (a sulfate's four oxygens on a two-fold): a
// small one, its box's centre and the radius of a sphere about it that
// holds its atoms. If the copies' relative operator M maps it onto itself,
// every atom within kSameSpot of one of its atoms, then |M c - c| is at
// most twice the radius and the bound: only such residues are asked.
struct SmallResidue {
    size_t begin;
    size_t end;
    double centre[3];
    double radius;
};

// Residues of up to this many atoms, within this radius (A), are compared
// as a whole; a single atom is its own image's.
constexpr size_t kLargestResidue = 64;
constexpr double kLargestRadius = 8;

// One residue of one model (the table holds the extra fields: copies
// written once are the command line's).
bool same_residue_key(const AtomTable& table, size_t i, size_t j) {
    return same_residue(table, i, j) && table.model[i] == table.model[j];
}

std::vector<SmallResidue> small_residues(const AtomTable& table) {
    std::vector<SmallResidue> residues;
    const size_t natom = static_cast<size_t>(table.natom);
    for (size_t begin = 0; begin < natom;) {
        size_t end = begin + 1;
        while (end < natom && same_residue_key(table, begin, end)) ++end;
        if (end - begin >= 2 && end - begin <= kLargestResidue) {
            SmallResidue residue{begin, end, {}, 0};
            const double* xyz[3] = {table.x.get(), table.y.get(), table.z.get()};
            for (int a = 0; a < 3; ++a) {
                double lo = xyz[a][begin], hi = lo;
                for (size_t i = begin; i < end; ++i) {
                    lo = std::min(lo, xyz[a][i]);
                    hi = std::max(hi, xyz[a][i]);
                }
                residue.centre[a] = 0.5 * lo + 0.5 * hi;
            }
            double radius2 = 0;
            for (size_t i = begin; i < end; ++i) {
                double d2 = 0;
                for (int a = 0; a < 3; ++a) {
                    d2 += (xyz[a][i] - residue.centre[a]) * (xyz[a][i] - residue.centre[a]);
                }
                radius2 = std::max(radius2, d2);
            }
            residue.radius = std::sqrt(radius2);
            if (residue.radius <= kLargestRadius) residues.push_back(residue);
        }
        begin = end;
    }
    return residues;
}

// Of one element: by the element columns, else by the name's columns 13-14.
bool same_element(const AtomTable& table, size_t i, size_t j) {
    if (table.element[i][0] != ' ' || table.element[i][1] != ' ' || table.element[j][0] != ' ' ||
        table.element[j][1] != ' ') {
        return table.element[i] == table.element[j];
    }
    return table.atom_name[i][0] == table.atom_name[j][0] &&
           table.atom_name[i][1] == table.atom_name[j][1];
}

// An atom of copy k left out for copy m, which writes `partner` there.
struct Found {
    size_t entry;
    uint32_t copy;
    size_t partner;
    bool operator<(const Found& other) const {
        return entry != other.entry ? entry < other.entry : copy < other.copy;
    }
};

// Residue r as copy k places it on the same residue as copy m writes it:
// each of its atoms within kSameSpot of an atom of the same element that m
// writes. Adds every atom with its partner to `found`.
void match_residue(const AtomTable& table, const SmallResidue& residue, const EntrySelection& mine,
                   const EntrySelection& theirs, const Operator& k, const Operator& m,
                   uint32_t copy, std::vector<Found>& found) {
    if (!is_selected(mine, table, residue.begin)) return;
    const size_t first = found.size();
    for (size_t i = residue.begin; i < residue.end; ++i) {
        size_t partner = SIZE_MAX;
        for (size_t j = residue.begin; j < residue.end && partner == SIZE_MAX; ++j) {
            if (same_element(table, i, j) && writes_entry(theirs, table, j) &&
                spots_meet(table, i, k, j, m)) {
                partner = j;
            }
        }
        if (partner == SIZE_MAX) {
            found.resize(first);
            return;
        }
        found.push_back({i, copy, partner});
    }
}

// The small residues near each relative operator's fixed points (indices
// into `residues`, which is made only for operators that have such points
// in the structure's box: a screw or a lattice translation has none).
std::vector<std::vector<uint32_t>> residues_near_fixed_points(
    const AtomTable& table, const Box& whole, const std::vector<Operator>& relatives,
    const std::vector<double>& limits, std::vector<SmallResidue>& residues) {
    bool residues_made = false;
    std::vector<std::vector<uint32_t>> residue_candidates(relatives.size());
    for (size_t r = 0; r < relatives.size(); ++r) {
        const Difference d = moved_by(relatives[r], limits[r] + 2 * kLargestRadius);
        if (!may_hold(whole, d)) continue;
        if (!residues_made) residues = small_residues(table);
        residues_made = true;
        for (size_t q = 0; q < residues.size(); ++q) {
            const double* c = residues[q].centre;
            double length2 = 0;
            for (int a = 0; a < 3; ++a) {
                const double v = d.b[a] + d.a[a][0] * c[0] + d.a[a][1] * c[1] + d.a[a][2] * c[2];
                length2 += v * v;
            }
            const double bound = 2 * residues[q].radius + limits[r];
            if (!(length2 > bound * bound))
                residue_candidates[r].push_back(static_cast<uint32_t>(q));
        }
    }
    return residue_candidates;
}

// The copies that write an atom for later ones get the occupancies added:
// `absorbed` holds (copy that writes it, the entry it writes, the entry
// left out), sorted.
void raise_occupancies(const AtomTable& table, const std::vector<std::array<size_t, 3>>& absorbed,
                       std::vector<Copy>& copies) {
    for (size_t f = 0; f < absorbed.size();) {
        const size_t m = absorbed[f][0];
        const size_t i = absorbed[f][1];
        const double own_occupancy = table.occupancy[i];
        double sum = own_occupancy;
        for (; f < absorbed.size() && absorbed[f][0] == m && absorbed[f][1] == i; ++f) {
            sum += table.occupancy[absorbed[f][2]];
        }
        copies[m].selection.raised.push_back({i, std::max(own_occupancy, std::min(sum, 1.0))});
    }
}

}  // namespace

void write_shared_atoms_once(const AtomTable& table, std::vector<Copy>& copies) {
    if (copies.size() < 2 || table.natom == 0) return;
    std::vector<Operator> ops;
    for (const Copy& copy : copies) ops.push_back(applied_operator(copy));
    AtomGrid grid = start_grid(table);
    bool filled = false;
    auto fill = [&] {
        if (!filled) fill_grid(grid, static_cast<size_t>(table.natom));
        filled = true;
    };
    double largest = 0;
    for (int a = 0; a < 3; ++a) {
        largest = std::max(largest, std::fabs(grid.whole.centre[a]) + grid.whole.half[a]);
    }
    const double extent = std::sqrt(3.0) * largest;  // |x| of every atom within

    // The pairs, and the relative operators they share, each with the
    // widest bound of the pairs that share it.
    std::vector<Pair> pairs;
    std::vector<std::pair<std::array<long long, 12>, uint32_t>> keys;  // (key, index)
    std::vector<Operator> relatives;
    std::vector<double> limits;
    for (const auto& [k, m] : meeting_pairs(grid.whole, ops)) {
        if (!selections_meet(copies[k].selection, copies[m].selection)) continue;
        Pair pair{k, m, kOwnSearch};
        const Relative rel = relative(ops[k], ops[m], extent);
        if (rel.usable) {
            const std::array<long long, 12> key = rounded(rel.op);
            auto at = std::lower_bound(keys.begin(), keys.end(), std::make_pair(key, 0u));
            if (at == keys.end() || at->first != key) {
                at = keys.insert(at, {key, static_cast<uint32_t>(relatives.size())});
                relatives.push_back(rel.op);
                limits.push_back(0);
            }
            pair.relative = at->second;
            // This pair's bound, widened by how far its operator lies from
            // the one the search uses.
            const Operator& used = relatives[pair.relative];
            double off2 = 0;
            double shift2 = 0;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    off2 +=
                        (rel.op.rot[r][c] - used.rot[r][c]) * (rel.op.rot[r][c] - used.rot[r][c]);
                }
                shift2 += (rel.op.trn[r] - used.trn[r]) * (rel.op.trn[r] - used.trn[r]);
            }
            limits[pair.relative] = std::max(
                limits[pair.relative], rel.limit + std::sqrt(off2) * extent + std::sqrt(shift2));
        }
        pairs.push_back(pair);
    }
    std::vector<std::vector<uint32_t>> candidates(relatives.size());
    for (size_t r = 0; r < relatives.size(); ++r) {
        const Difference d = moved_by(relatives[r], limits[r]);
        if (!may_hold(grid.whole, d)) continue;
        fill();
        near_atoms(grid, d, [&](uint32_t i) { candidates[r].push_back(i); });
    }
    std::vector<SmallResidue> residues;
    const std::vector<std::vector<uint32_t>> residue_candidates =
        residues_near_fixed_points(table, grid.whole, relatives, limits, residues);

    // A copy whose every atom an earlier one writes (the same operator
    // twice) is asked no more: copies of one operator cost one comparison each.
    std::vector<size_t> selected_and_one(copies.size(), 0);  // 0: not counted yet
    std::vector<Found> found;
    // (copy that writes it, the entry it writes, the entry left out)
    std::vector<std::array<size_t, 3>> absorbed;
    std::vector<uint32_t> own;
    for (size_t p = 0; p < pairs.size();) {
        const uint32_t k = pairs[p].k;
        const EntrySelection& mine = copies[k].selection;
        found.clear();
        for (; p < pairs.size() && pairs[p].k == k; ++p) {
            const uint32_t m = pairs[p].m;
            const EntrySelection& theirs = copies[m].selection;
            const std::vector<uint32_t>* near = nullptr;
            if (pairs[p].relative != kOwnSearch) {
                near = &candidates[pairs[p].relative];
            } else {
                const Difference d = difference(ops[k], ops[m], largest);
                if (!may_hold(grid.whole, d)) continue;
                fill();
                own.clear();
                near_atoms(grid, d, [&](uint32_t i) { own.push_back(i); });
                near = &own;
            }
            const bool by_residue =
                pairs[p].relative != kOwnSearch && !residue_candidates[pairs[p].relative].empty();
            if (near->empty() && !by_residue) continue;
            if (selected_and_one[m] == 0) selected_and_one[m] = selected_entries(table, theirs) + 1;
            if (selected_and_one[m] == theirs.left_out.size() + 1) continue;
            for (uint32_t i : *near) {
                if (is_selected(mine, table, i) && writes_entry(theirs, table, i) &&
                    spots_meet(table, i, ops[k], i, ops[m])) {
                    found.push_back({i, m, i});
                }
            }
            if (!by_residue) continue;
            for (uint32_t q : residue_candidates[pairs[p].relative]) {
                match_residue(table, residues[q], mine, theirs, ops[k], ops[m], m, found);
            }
        }
        if (found.empty()) continue;
        // The earliest copy that writes it there keeps it.
        std::sort(found.begin(), found.end());
        EntrySelection& selection = copies[k].selection;
        for (size_t f = 0; f < found.size(); ++f) {
            if (f > 0 && found[f].entry == found[f - 1].entry) continue;
            selection.left_out.push_back(found[f].entry);
            selection.written_by.push_back(found[f].copy);
            selection.written_as.push_back(found[f].partner);
            absorbed.push_back({found[f].copy, found[f].partner, found[f].entry});
        }
    }
    std::sort(absorbed.begin(), absorbed.end());
    raise_occupancies(table, absorbed, copies);
}

SharedAtoms count_shared_atoms(const std::vector<Copy>& copies) {
    SharedAtoms counts;
    for (const Copy& copy : copies) {
        counts.written_once += static_cast<long long>(copy.selection.raised.size());
        counts.left_out += static_cast<long long>(copy.selection.left_out.size());
    }
    return counts;
}
