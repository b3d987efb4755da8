#include "bonds/bond_lines.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "base/text.hpp"
#include "cif/mmcif_writer.hpp"
#include "cif/tokens.hpp"
#include "columns/fields.hpp"
#include "lines/segment_labels.hpp"

namespace {

// Copies of one selection write their entries at the same places, but for
// the atoms an earlier copy writes for them (left out here).
bool same_selection(const EntrySelection& a, const EntrySelection& b) {
    return &a == &b || (a.by_asym == b.by_asym && a.keys == b.keys && a.left_out == b.left_out);
}

const EntrySelection& selection_of(const BondCopy& copy) {
    static const EntrySelection everything;
    return copy.selection ? *copy.selection : everything;
}

// The places of one kind of selection, made again only for another; the
// first copy's come with the plan.
struct PlaceSlot {
    const EntrySelection* selection = nullptr;
    CopyPlaces places;

    const CopyPlaces& of(const BondPlan& plan, const EntrySelection& wanted) {
        const EntrySelection& first = selection_of(plan.copies[0]);
        if (same_selection(first, wanted) && !plan.first_places.line.empty()) {
            return plan.first_places;
        }
        if (!selection || !same_selection(*selection, wanted)) {
            place_entries(*plan.table, wanted, plan.end, places);
            selection = &wanted;
        }
        return places;
    }
};

// A partner as written: its copy, entry, serial and segment number.
struct Written {
    size_t copy;
    size_t entry;
    long long serial;
    long long nseg;
};

// How a copy holds an entry: it writes it, an earlier copy writes it for
// it (the one that stands in), or neither.
enum class Held { none, own, stand_in };

// Bonds written through an atom that stands in, which may be written
// already: by the copy that holds both partners as its own (a link to an
// image there, a bond within it), or through the same stand-ins by an
// earlier bond or copy.
struct ThroughStandIns {
    std::vector<std::pair<int, size_t>> by_entry;  // (an end, the bond), made at first need
    std::set<std::array<size_t, 3>> written;       // (bond, copy of a, copy of b)

    bool written_already(const BondPlan& plan, size_t bond, const Written& a, const Written& b) {
        const Bonds& bonds = *plan.bonds;
        if (by_entry.empty()) {
            for (size_t k = 0; k < bonds.list.size(); ++k) {
                by_entry.emplace_back(bonds.list[k].a, k);
                if (bonds.list[k].b != bonds.list[k].a) by_entry.emplace_back(bonds.list[k].b, k);
            }
            std::sort(by_entry.begin(), by_entry.end());
        }
        const size_t images = bonds.images.size();
        const int ea = static_cast<int>(a.entry);
        const int eb = static_cast<int>(b.entry);
        auto at = std::lower_bound(by_entry.begin(), by_entry.end(), std::make_pair(ea, size_t{0}));
        for (; at != by_entry.end() && at->first == ea; ++at) {
            const Bond& given = bonds.list[at->second];
            const bool forward = given.a == ea && given.b == eb;
            const bool backward = !bonds.listed && given.a == eb && given.b == ea;
            if (given.image == 0) {
                if ((forward || backward) && a.copy == b.copy) return true;
                continue;
            }
            if (plan.image_copies.empty()) continue;
            const size_t image = static_cast<size_t>(given.image - 1);
            if (forward && plan.image_copies[a.copy * images + image] == static_cast<int>(b.copy)) {
                return true;
            }
            if (backward &&
                plan.image_copies[b.copy * images + image] == static_cast<int>(a.copy)) {
                return true;
            }
        }
        return !written.insert({bond, a.copy, b.copy}).second;
    }
};

// Calls on_bond(bond, a, b, directed) for every bond written, copy by copy:
// those within the copy, then those to another. `directed`: a CONECT
// pair as listed. A partner that the copy leaves out is the atom that
// stands in for it.
template <class OnBond>
void walk_bonds(const BondPlan& plan, OnBond&& on_bond) {
    const Bonds& bonds = *plan.bonds;
    const size_t images = bonds.images.size();
    // The copy being written, and the other copy of a bond between two.
    PlaceSlot own;
    PlaceSlot other;
    auto written = [&](size_t copy, const CopyPlaces& places, int entry, Written& out) {
        const size_t i = static_cast<size_t>(entry);
        if (i >= plan.end) return Held::none;
        const BondCopy& c = plan.copies[copy];
        if (places.line[i] != 0) {
            out = {copy, i, c.nser + places.line[i], c.nseg + places.segment[i]};
            return Held::own;
        }
        if (c.stand_ins.empty()) return Held::none;
        const std::vector<size_t>& left_out = selection_of(c).left_out;
        const auto at = std::lower_bound(left_out.begin(), left_out.end(), i);
        if (at == left_out.end() || *at != i) return Held::none;
        const StandIn& stand_in = c.stand_ins[static_cast<size_t>(at - left_out.begin())];
        if (stand_in.serial == 0) return Held::none;
        out = {stand_in.copy, stand_in.entry, stand_in.serial, stand_in.nseg};
        return Held::stand_in;
    };
    ThroughStandIns through;
    for (size_t p = 0; p < plan.copies.size(); ++p) {
        const EntrySelection& selection = selection_of(plan.copies[p]);
        const CopyPlaces& places = own.of(plan, selection);
        for (size_t k = 0; k < bonds.list.size(); ++k) {
            const Bond& bond = bonds.list[k];
            Written a, b;
            Held held_a, held_b;
            if (bond.image == 0) {
                if ((held_a = written(p, places, bond.a, a)) == Held::none) continue;
                if ((held_b = written(p, places, bond.b, b)) == Held::none) continue;
                if (held_a == Held::own && held_b == Held::own) {
                    on_bond(bond, a, b, bonds.listed);
                    continue;
                }
                // Both partners stand in for one copy: that copy's own bond.
                if (held_a == Held::stand_in && held_b == Held::stand_in && a.copy == b.copy) {
                    continue;
                }
                if (through.written_already(plan, k, a, b)) continue;
                on_bond(bond, a, b, bonds.listed);
                continue;
            }
            const size_t image = static_cast<size_t>(bond.image - 1);
            const int q = plan.image_copies.empty() ? -1 : plan.image_copies[p * images + image];
            if (q < 0) continue;
            const size_t qc = static_cast<size_t>(q);
            // A bond from an atom to its own image through a twofold: the
            // image's image is this copy, and the bond is written once.
            if (bond.a == bond.b && plan.image_copies[qc * images + image] == static_cast<int>(p) &&
                qc <= p) {
                continue;
            }
            if ((held_a = written(p, places, bond.a, a)) == Held::none) continue;
            const EntrySelection& image_selection = selection_of(plan.copies[qc]);
            const CopyPlaces& image_places = same_selection(selection, image_selection)
                                                 ? places
                                                 : other.of(plan, image_selection);
            if ((held_b = written(qc, image_places, bond.b, b)) == Held::none) continue;
            if ((held_a == Held::stand_in || held_b == Held::stand_in) &&
                through.written_already(plan, k, a, b)) {
                continue;
            }
            on_bond(bond, a, b, false);
        }
    }
}

void count_bond(const BondPlan& plan, BondCounts& counts, const Bond& bond, const Written& a,
                const Written& b) {
    if (!bond.counted) return;
    const size_t between = a.copy == b.copy ? 0 : 1;
    ++(between ? counts.between : counts.within);
    if (plan.per_segment) ++counts.segments[{a.copy, a.nseg}][between];
}

// CONECT records from pairs (from, to), those of one origin in a row
// together, four to a record.
struct ConectLines {
    OutputBuffer& output;
    long long from = 0;
    int count = 0;
    char line[32];

    void flush() {
        if (count == 0) return;
        const size_t length = 11 + 5 * static_cast<size_t>(count);
        char* out = reserve_output(output, length + 1);
        std::memcpy(out, line, length);
        out[length] = '\n';
        count = 0;
    }
    void add(long long a, long long b) {
        if (count == 4 || (count > 0 && a != from)) flush();
        if (count == 0) {
            std::memcpy(line, "CONECT", 6);
            format_int_field(static_cast<int>(a), 5, line + 6);
            from = a;
        }
        format_int_field(static_cast<int>(b), 5, line + 11 + 5 * count);
        ++count;
    }
};

}  // namespace

void place_entries(const AtomTable& table, const EntrySelection& selection, size_t end,
                   CopyPlaces& places) {
    places.line.assign(end, 0);
    places.segment.assign(end, 0);
    int line = 0;
    int segment = 0;
    walk_segments(
        table, selection, 0, end, end,
        [&](size_t i) {
            places.line[i] = ++line;
            places.segment[i] = segment;
        },
        [&](size_t) {
            ++line;  // its TER record
            ++segment;
        });
    places.lines = line;
    places.segments = segment;
}

std::vector<BondCopy> number_copies(const AtomTable& table,
                                    const std::vector<const EntrySelection*>& selections,
                                    size_t end, CopyPlaces* first, long long* lines) {
    std::vector<BondCopy> copies(selections.size());
    // The atoms left out of later copies that each copy writes for them:
    // (writer, copy, index in its left_out), numbered as the writer's
    // places are made.
    std::vector<std::array<size_t, 3>> wanted;
    for (size_t k = 0; k < selections.size(); ++k) {
        copies[k].selection = selections[k];
        const EntrySelection& selection = selection_of(copies[k]);
        if (selection.written_by.size() != selection.left_out.size()) continue;
        copies[k].stand_ins.resize(selection.left_out.size());
        for (size_t j = 0; j < selection.written_by.size(); ++j) {
            wanted.push_back({selection.written_by[j], k, j});
        }
    }
    std::sort(wanted.begin(), wanted.end());
    size_t next_wanted = 0;
    long long nser = 0;
    long long nseg = 1;
    CopyPlaces places;
    const EntrySelection* placed = nullptr;
    for (size_t k = 0; k < selections.size(); ++k) {
        const EntrySelection& selection = selection_of(copies[k]);
        if (k == 0 || !same_selection(*placed, selection)) {
            place_entries(table, selection, end, places);
            placed = &selection;
        }
        if (k == 0 && first) *first = places;
        copies[k].nser = nser;
        copies[k].nseg = nseg;
        for (; next_wanted < wanted.size() && wanted[next_wanted][0] <= k; ++next_wanted) {
            const auto [writer, copy, j] = wanted[next_wanted];
            const EntrySelection& of_copy = selection_of(copies[copy]);
            const size_t i =
                of_copy.written_as.empty() ? of_copy.left_out[j] : of_copy.written_as[j];
            if (writer != k || i >= end || places.line[i] == 0) continue;
            copies[copy].stand_ins[j] = {k, i, nser + places.line[i], nseg + places.segment[i]};
        }
        nser += places.lines;
        nseg += places.segments;
    }
    if (lines) *lines = nser;
    return copies;
}

long long largest_bonded_serial(const BondPlan& plan) {
    // No serial is larger than the lines.
    if (plan.lines <= 99999) return plan.lines;
    long long largest = 0;
    walk_bonds(plan, [&](const Bond&, const Written& a, const Written& b, bool) {
        largest = std::max({largest, a.serial, b.serial});
    });
    return largest;
}

BondCounts write_conect_records(OutputBuffer& output, const BondPlan& plan) {
    BondCounts counts;
    ConectLines lines{output, 0, 0, {}};
    const Bonds& bonds = *plan.bonds;
    walk_bonds(plan, [&](const Bond& bond, const Written& a, const Written& b, bool directed) {
        // PyMOL reads a CONECT pair as a covalent bond, which a hydrogen
        // bond is not (its mmCIF reader leaves those rows out too).
        if (bonds.kinds[bond.kind] == "hydrog") return;
        count_bond(plan, counts, bond, a, b);
        if (directed) {
            lines.add(a.serial, b.serial);
            return;
        }
        // Each way, as often as the order says: PyMOL reads a pair listed
        // twice as a double bond.
        const int times = order_number(bonds.orders[bond.order]);
        for (int k = 0; k < times; ++k) lines.add(a.serial, b.serial);
        for (int k = 0; k < times; ++k) lines.add(b.serial, a.serial);
    });
    lines.flush();
    return counts;
}

namespace {

// A partner's items: label_asym_id, label_comp_id, label_seq_id,
// label_atom_id, alt_id, ins_code, auth_asym_id, auth_comp_id,
// auth_seq_id, symmetry.
std::string partner_items(const BondPlan& plan, const Written& w) {
    const AtomTable& table = *plan.table;
    const size_t i = w.entry;
    // As the copy that writes the partner names its chains and segments.
    const int copy = static_cast<int>(w.copy + 1);
    const std::string given = chain_of(table, i);
    const std::string chain = mmcif_copy_chain(given, copy);
    const std::string segment = plan.keep_segids && has_input_segid(table, i)
                                    ? copy_name(input_segid_of(table, i), copy)
                                    : mmcif_segment_id(chain, static_cast<int>(w.nseg));
    const std::string atom = atom_name_of(table, i);
    const std::string residue = cif_value(residue_name_of(table, i));
    const std::string icode =
        table.icode[i] == ' ' ? "?" : cif_value(std::string(1, table.icode[i]));
    return cif_value(segment) + " " + residue + " . " + cif_value(atom) + " ? " + icode + " " +
           cif_value(chain) + " " + residue + " " + std::to_string(table.residue_number[i]) +
           " 1_555";
}

}  // namespace

BondCounts write_struct_conn(OutputBuffer& output, const BondPlan& plan) {
    BondCounts counts;
    const Bonds& bonds = *plan.bonds;
    bool started = false;
    std::map<std::string, long long> numbers;  // rows of each type so far
    walk_bonds(plan, [&](const Bond& bond, const Written& a, const Written& b, bool listed) {
        if (!bond.counted) return;
        // A CONECT pair within a residue is no link between residues, which
        // is all that _struct_conn holds: an mmCIF reader takes the bonds
        // within a residue from its chemistry (PyMOL by distance).
        if (listed && a.copy == b.copy && a.nseg == b.nseg &&
            same_residue(*plan.table, a.entry, b.entry)) {
            return;
        }
        count_bond(plan, counts, bond, a, b);
        if (!started) {
            const std::string_view head =
                "loop_\n_struct_conn.id\n_struct_conn.conn_type_id\n"
                "_struct_conn.ptnr1_label_asym_id\n_struct_conn.ptnr1_label_comp_id\n"
                "_struct_conn.ptnr1_label_seq_id\n_struct_conn.ptnr1_label_atom_id\n"
                "_struct_conn.pdbx_ptnr1_label_alt_id\n_struct_conn.pdbx_ptnr1_PDB_ins_code\n"
                "_struct_conn.ptnr1_auth_asym_id\n_struct_conn.ptnr1_auth_comp_id\n"
                "_struct_conn.ptnr1_auth_seq_id\n_struct_conn.ptnr1_symmetry\n"
                "_struct_conn.ptnr2_label_asym_id\n_struct_conn.ptnr2_label_comp_id\n"
                "_struct_conn.ptnr2_label_seq_id\n_struct_conn.ptnr2_label_atom_id\n"
                "_struct_conn.pdbx_ptnr2_label_alt_id\n_struct_conn.pdbx_ptnr2_PDB_ins_code\n"
                "_struct_conn.ptnr2_auth_asym_id\n_struct_conn.ptnr2_auth_comp_id\n"
                "_struct_conn.ptnr2_auth_seq_id\n_struct_conn.ptnr2_symmetry\n"
                "_struct_conn.pdbx_value_order\n";
            std::memcpy(reserve_output(output, head.size()), head.data(), head.size());
            started = true;
        }
        const std::string& given = bonds.kinds[bond.kind];
        const std::string kind = given.empty() ? "covale" : given;
        const std::string& order = bonds.orders[bond.order];
        std::string row = cif_value(kind + std::to_string(++numbers[kind])) + " " +
                          cif_value(kind) + " " + partner_items(plan, a) + " " +
                          partner_items(plan, b) + " " + (order.empty() ? "?" : cif_value(order)) +
                          "\n";
        put_output_text(output, row);
    });
    if (started) std::memcpy(reserve_output(output, 2), "#\n", 2);
    return counts;
}
