/*
 * Turns CONECT pairs, links to symmetry images and _struct_conn rows into Bond entries that point
 * at atoms by their index in the table's first model. Each reader gathers the partners it needs,
 * resolves them together in shared walks of the table, and appends a bond only where both ends
 * were found. CONECT partners are looked up by serial number, the others by a text key of chain,
 * residue, insertion code and atom name. Image numbers are provisional until merge_equal_images
 * renumbers them, so that step comes after the last bond is added.
 */
#include "bonds/bond_records.hpp"

#include <algorithm>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "base/text.hpp"

namespace {

// Gives the position of the value in the list, adding it at the end when it is new. The search is
// linear, which suits lists of few distinct values.
unsigned short index_of(std::vector<std::string>& values, const std::string& value) {
    auto at = std::find(values.begin(), values.end(), value);
    if (at == values.end()) {
        // Keeps every index within an unsigned short: once 65535 values are held, a new one is not
        // added and shares index 0 with the first.
        if (values.size() >= 0xffff) return 0;
        values.push_back(value);
        at = values.end() - 1;
    }
    return static_cast<unsigned short>(at - values.begin());
}

// Image numbers count from 1, so that 0 can mean both ends lie in the same copy. Number n stands
// for images[n - 1].
int image_of(Bonds& bonds, int operation1, const int* cell1, int operation2, const int* cell2) {
    if (operation1 == operation2 && std::equal(cell1, cell1 + 3, cell2)) return 0;
    BondImage image;
    image.operation1 = operation1;
    image.operation2 = operation2;
    std::copy(cell1, cell1 + 3, image.cell1);
    std::copy(cell2, cell2 + 3, image.cell2);
    // Appended without a look for an equal one; merge_equal_images folds the repeats afterwards.
    bonds.images.push_back(image);
    return static_cast<int>(bonds.images.size());
}

// Links of one symmetry code share one image, so that the copies that hold
// an image are looked for once per code, not once per link.
void merge_equal_images(Bonds& bonds) {
    const size_t count = bonds.images.size();
    if (count < 2) return;
    // The two ends keep their order in the key, so an image and its mirror, with the ends swapped,
    // stay two images.
    auto key = [&](size_t k) {
        const BondImage& m = bonds.images[k];
        return std::make_tuple(m.operation1, m.cell1[0], m.cell1[1], m.cell1[2], m.operation2,
                               m.cell2[0], m.cell2[1], m.cell2[2]);
    };
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return key(a) < key(b); });
    // Indexed by the old number, from 1; slot 0 stays 0, so bonds within one copy pass through
    // unchanged.
    std::vector<int> renumbered(count + 1, 0);
    std::vector<BondImage> kept;
    for (size_t n = 0; n < count; ++n) {
        // Sorting has put equal images side by side, so comparing with the previous one is enough.
        // For images X, Y, X with X before Y in the sort, kept becomes X, Y and the old numbers 1,
        // 2, 3 become 1, 2, 1.
        if (n == 0 || key(order[n]) != key(order[n - 1])) kept.push_back(bonds.images[order[n]]);
        renumbered[order[n] + 1] = static_cast<int>(kept.size());
    }
    for (Bond& bond : bonds.list) bond.image = renumbered[static_cast<size_t>(bond.image)];
    bonds.images = std::move(kept);
}

// A partner named by its residue and atom; `key` as atom_key makes it.
struct Partner {
    std::string key;
    char altloc = ' ';  // blank: any position
};

// Chain (or label_asym_id), residue number, insertion code, atom name.
std::string atom_key(std::string_view chain, long long residue, char icode, std::string_view atom) {
    // The tabs keep neighbouring fields apart: without them chain "A" with residue 11 and chain
    // "A1" with residue 1 would begin alike. Table entries and partners both get their keys here,
    // so a change of form reaches both sides.
    std::string key(chain);
    key += '\t';
    key += std::to_string(residue);
    key += '\t';
    key += icode;
    key += '\t';
    key += trimmed(atom);
    return key;
}

// The entry of each partner (-1 where none is kept), by one walk of the
// first model. `label` keys an entry by its label_asym_id, else its chain.
std::vector<int> find_partners(const LoadedStructure& loaded, const std::vector<Partner>& partners,
                               bool label) {
    std::vector<int> entries(partners.size(), -1);
    std::unordered_map<std::string, std::vector<size_t>> wanted;
    for (size_t k = 0; k < partners.size(); ++k) {
        // An empty key marks a partner not to be looked for; it keeps its place in the result, as
        // -1. Several partners may name the same atom, hence a list of positions per key.
        if (!partners[k].key.empty()) wanted[partners[k].key].push_back(k);
    }
    if (wanted.empty()) return entries;
    const AtomTable& table = loaded.table;
    const size_t end = first_model_end(table);
    std::string key;
    for (size_t i = 0; i < end; ++i) {
        const std::string chain =
            label && static_cast<size_t>(table.asym[i]) < loaded.asym_names.size()
                ? loaded.asym_names[static_cast<size_t>(table.asym[i])]
                : chain_of(table, i);
        key = atom_key(chain, table.residue_number[i], table.icode[i], atom_name_of(table, i));
        auto found = wanted.find(key);
        if (found == wanted.end()) continue;
        for (size_t k : found->second) {
            const char altloc = partners[k].altloc;
            // The first fitting entry wins. A partner with altloc 'B' passes over an entry marked
            // 'A' but takes one marked 'B' or blank, whichever comes first.
            if (entries[k] < 0 &&
                (altloc == ' ' || table.altloc[i] == ' ' || table.altloc[i] == altloc)) {
                entries[k] = static_cast<int>(i);
            }
        }
    }
    return entries;
}

// The entry of each of `serials` (sorted), the first of the first model
// that has it; -1 where none has.
std::vector<int> entries_of_serials(const AtomTable& table, const std::vector<int>& serials) {
    std::vector<int> entries(serials.size(), -1);
    const size_t end = first_model_end(table);
    // The serials asked for lie in a range not much wider than the table:
    // each is found by its place in it.
    const long long lowest = serials.front();
    // Taken in long long, since the span between two int serials can overflow an int. The list
    // must not be empty, as its front and back are read.
    const long long width = static_cast<long long>(serials.back()) - lowest + 1;
    std::vector<int> index;
    // The direct index is built only while its size stays in proportion to the table: with 1000
    // entries, up to a width of 8096. Wider ranges fall back to binary search. For serials 5, 9,
    // 12 the width is 8, and serial 9 finds position 1 through index[4].
    if (width <= 4 * static_cast<long long>(end) + 4096) {
        index.assign(static_cast<size_t>(width), -1);
        for (size_t k = 0; k < serials.size(); ++k) {
            index[static_cast<size_t>(serials[k] - lowest)] = static_cast<int>(k);
        }
    }
    for (size_t i = 0; i < end; ++i) {
        const long long serial = table.serial[i];
        long long k = -1;
        if (!index.empty()) {
            if (serial >= lowest && serial - lowest < width) {
                k = index[static_cast<size_t>(serial - lowest)];
            }
        } else {
            auto at = std::lower_bound(serials.begin(), serials.end(), table.serial[i]);
            if (at != serials.end() && *at == table.serial[i]) k = at - serials.begin();
        }
        if (k >= 0 && entries[static_cast<size_t>(k)] < 0) {
            entries[static_cast<size_t>(k)] = static_cast<int>(i);
        }
    }
    return entries;
}

void read_conect(LoadedStructure& loaded) {
    const std::vector<std::array<int, 2>>& pairs = loaded.bond_records.conect;
    if (pairs.empty()) return;
    std::vector<int> serials;
    for (auto [from, to] : pairs) {
        serials.push_back(from);
        serials.push_back(to);
    }
    std::sort(serials.begin(), serials.end());
    // Without repeats each serial has one slot in entries, which entry_of relies on; its search
    // always hits, because both ends of every pair were put in the list.
    serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
    const std::vector<int> entries = entries_of_serials(loaded.table, serials);
    auto entry_of = [&](int serial) {
        return entries[static_cast<size_t>(
            std::lower_bound(serials.begin(), serials.end(), serial) - serials.begin())];
    };
    Bonds& bonds = loaded.bonds;
    // Set as soon as there are CONECT pairs, even if none of them finds its atoms.
    bonds.listed = true;
    const unsigned short covalent = index_of(bonds.kinds, "covale");
    std::unordered_set<long long> seen;
    for (auto [from, to] : pairs) {
        const int a = entry_of(from);
        const int b = entry_of(to);
        if (a < 0 || b < 0 || a == b) continue;
        Bond bond;
        bond.a = a;
        bond.b = b;
        bond.kind = covalent;
        // The smaller entry goes in the high half, so 3 to 7 and 7 to 3 give the same number. Both
        // are known to be non-negative here.
        const long long pair = (static_cast<long long>(std::min(a, b)) << 32) | std::max(a, b);
        // A repeated pair stays in the list as a bond, but only its first occurrence, in either
        // direction, is marked as counted.
        bond.counted = seen.insert(pair).second;
        bonds.list.push_back(bond);
    }
}

// The partner as find_partners looks for it.
Partner partner_of(const LinkPartner& partner) {
    return {atom_key(partner.chain, partner.residue, partner.icode, partner.atom), partner.altloc};
}

bool same_image(const LinkRecord& link) {
    const LinkPartner* p = link.partners.data();
    return p[0].operation == p[1].operation && p[0].cell == p[1].cell;
}

// SSBOND and LINK records between symmetry images; those within one copy
// are the CONECT records' to give, as PyMOL reads them.
void read_links_to_images(LoadedStructure& loaded) {
    std::vector<const LinkRecord*> links;
    std::vector<Partner> partners;
    for (const LinkRecord& link : loaded.bond_records.links) {
        if (same_image(link)) continue;
        links.push_back(&link);
        // A blank chain is '9' for a HETATM record and blank for an ATOM
        // one, which a link does not tell: blank is tried first, then '9'.
        partners.push_back(partner_of(link.partners[0]));
        // Link k has its partners at 2k and 2k + 1, which the loop over links below depends on.
        partners.push_back(partner_of(link.partners[1]));
    }
    if (links.empty()) return;
    std::vector<int> entries = find_partners(loaded, partners, false);
    std::vector<Partner> as_hetatm;
    std::vector<size_t> retried;
    for (size_t k = 0; k < partners.size(); ++k) {
        // Only partners not found under a blank chain are tried again, so a blank match is not
        // replaced by one under '9'.
        if (entries[k] < 0 && !partners[k].key.empty() && partners[k].key[0] == ' ') {
            as_hetatm.push_back(partners[k]);
            as_hetatm.back().key[0] = '9';
            retried.push_back(k);
        }
    }
    if (!as_hetatm.empty()) {
        const std::vector<int> found = find_partners(loaded, as_hetatm, false);
        for (size_t r = 0; r < retried.size(); ++r) entries[retried[r]] = found[r];
    }
    Bonds& bonds = loaded.bonds;
    for (size_t k = 0; k < links.size(); ++k) {
        const int a = entries[2 * k];
        const int b = entries[2 * k + 1];
        // An entry bonded to itself is kept, unlike in read_conect: the ends lie in different
        // images, so it joins an atom to its own symmetry copy.
        if (a < 0 || b < 0) continue;
        const LinkPartner* p = links[k]->partners.data();
        Bond bond;
        bond.a = a;
        bond.b = b;
        bond.kind = index_of(bonds.kinds, links[k]->kind);
        bond.image =
            image_of(bonds, p[0].operation, p[0].cell.data(), p[1].operation, p[1].cell.data());
        bonds.list.push_back(bond);
    }
}

}  // namespace

void read_pdb_bonds(LoadedStructure& loaded) {
    if (loaded.table.natom == 0) return;
    read_conect(loaded);
    read_links_to_images(loaded);
    // Runs last because it rewrites the image number of every bond in the list.
    merge_equal_images(loaded.bonds);
}

void read_mmcif_bonds(LoadedStructure& loaded) {
    const std::vector<LinkRecord>& links = loaded.bond_records.links;
    if (links.empty() || loaded.table.natom == 0) return;
    std::vector<Partner> partners[2];
    std::vector<int> images;
    std::vector<unsigned short> kinds;
    std::vector<unsigned short> orders;
    std::vector<size_t> by_label;
    Bonds& bonds = loaded.bonds;
    for (const LinkRecord& link : links) {
        const LinkPartner* p = link.partners.data();
        for (size_t k = 0; k < 2; ++k) {
            // An unnamed row gets an empty partner, which is not found, so the row drops out later
            // while all the lists stay aligned by row.
            partners[k].push_back(link.named ? partner_of(p[k]) : Partner{});
        }
        by_label.push_back(link.by_label);
        images.push_back(link.named ? image_of(bonds, p[0].operation, p[0].cell.data(),
                                               p[1].operation, p[1].cell.data())
                                    : 0);
        kinds.push_back(index_of(bonds.kinds, link.kind));
        orders.push_back(index_of(bonds.orders, link.order));
    }
    // Rows by label_asym_id and rows by chain are found apart.
    std::vector<int> entries[2][2];
    for (int label = 0; label < 2; ++label) {
        for (size_t p = 0; p < 2; ++p) {
            std::vector<Partner> these = partners[p];
            for (size_t k = 0; k < these.size(); ++k) {
                // Blanking the rows of the other naming, rather than removing them, keeps k the
                // row number in every result.
                if (by_label[k] != static_cast<size_t>(label)) these[k] = {};
            }
            entries[label][p] = find_partners(loaded, these, label == 1);
        }
    }
    for (size_t k = 0; k < images.size(); ++k) {
        const int a = entries[by_label[k]][0][k];
        const int b = entries[by_label[k]][1][k];
        // Equal ends are dropped only within one copy; with an image number above 0 they are an
        // atom and its symmetry mate.
        if (a < 0 || b < 0 || (a == b && images[k] == 0)) continue;
        Bond bond;
        bond.a = a;
        bond.b = b;
        bond.image = images[k];
        bond.kind = kinds[k];
        bond.order = orders[k];
        bonds.list.push_back(bond);
    }
    // Dropped rows have already added their images, so an image may remain that no bond uses.
    merge_equal_images(bonds);
}
