#include "coords/residue_kinds.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/text.hpp"

namespace {

enum class Kind : uint8_t { water, ion, cap };

struct Named {
    std::string_view name;
    Kind kind;
    std::string_view element;  // of an ion
};

// Waters as the archive and the force fields name them (TIP3 is CHARMM's
// and OpenMM's); ions, the archive's names then the force fields' (CHARMM's
// SOD, Amber's Na+); the caps that end a polymer chain.
constexpr Named kNames[] = {
    {"HOH", Kind::water, ""},  {"DOD", Kind::water, ""},  {"WAT", Kind::water, ""},
    {"H2O", Kind::water, ""},  {"SOL", Kind::water, ""},  {"TIP", Kind::water, ""},
    {"TIP3", Kind::water, ""}, {"TIP4", Kind::water, ""}, {"TIP5", Kind::water, ""},
    {"SPC", Kind::water, ""},  {"T3P", Kind::water, ""},  {"T4P", Kind::water, ""},
    {"NA", Kind::ion, "NA"},   {"CL", Kind::ion, "CL"},   {"K", Kind::ion, "K"},
    {"MG", Kind::ion, "MG"},   {"CA", Kind::ion, "CA"},   {"ZN", Kind::ion, "ZN"},
    {"LI", Kind::ion, "LI"},   {"RB", Kind::ion, "RB"},   {"CS", Kind::ion, "CS"},
    {"BA", Kind::ion, "BA"},   {"SR", Kind::ion, "SR"},   {"CD", Kind::ion, "CD"},
    {"MN", Kind::ion, "MN"},   {"NI", Kind::ion, "NI"},   {"CO", Kind::ion, "CO"},
    {"CU", Kind::ion, "CU"},   {"BR", Kind::ion, "BR"},   {"IOD", Kind::ion, "I"},
    {"SOD", Kind::ion, "NA"},  {"CLA", Kind::ion, "CL"},  {"POT", Kind::ion, "K"},
    {"CAL", Kind::ion, "CA"},  {"CES", Kind::ion, "CS"},  {"LIT", Kind::ion, "LI"},
    {"RUB", Kind::ion, "RB"},  {"BAR", Kind::ion, "BA"},  {"ZN2", Kind::ion, "ZN"},
    {"CD2", Kind::ion, "CD"},  {"MG2", Kind::ion, "MG"},  {"NA+", Kind::ion, "NA"},
    {"CL-", Kind::ion, "CL"},  {"K+", Kind::ion, "K"},    {"LI+", Kind::ion, "LI"},
    {"RB+", Kind::ion, "RB"},  {"CS+", Kind::ion, "CS"},  {"BR-", Kind::ion, "BR"},
    {"ACE", Kind::cap, ""},    {"NME", Kind::cap, ""},    {"NMA", Kind::cap, ""},
    {"NH2", Kind::cap, ""},    {"NHE", Kind::cap, ""},    {"FOR", Kind::cap, ""},
};
constexpr size_t kCount = sizeof kNames / sizeof kNames[0];

// A name of up to four characters as one number, in upper case (Amber
// writes Na+): looked up among the sorted keys of kNames.
constexpr uint32_t key_of(std::string_view name) {
    uint32_t key = 0;
    for (size_t k = 0; k < 4; ++k) {
        const char c = k < name.size() ? name[k] : ' ';
        key = key << 8 | static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return key;
}

struct Entry {
    uint32_t key;
    uint8_t index;
};

constexpr std::array<Entry, kCount> kSorted = [] {
    std::array<Entry, kCount> sorted{};
    for (size_t k = 0; k < kCount; ++k)
        sorted[k] = {key_of(kNames[k].name), static_cast<uint8_t>(k)};
    std::sort(sorted.begin(), sorted.end(), [](Entry a, Entry b) { return a.key < b.key; });
    return sorted;
}();

const Named* find_name(std::string_view name) {
    if (name.empty() || name.size() > 4) return nullptr;
    const uint32_t key = key_of(name);
    const Entry* at = std::lower_bound(kSorted.begin(), kSorted.end(), key,
                                       [](Entry e, uint32_t k) { return e.key < k; });
    return at != kSorted.end() && at->key == key ? &kNames[at->index] : nullptr;
}

// The element PyMOL takes from an atom name without element columns: the
// letter in column 14 where column 13 is blank (or a digit), else columns
// 13-14 where both are letters (" CA " a carbon, "CA  " a calcium, "SOD "
// no element at all).
std::string_view pymol_guess(const std::array<char, 4>& atom) {
    if (atom[0] == ' ' || is_digit(atom[0])) return std::string_view(atom.data() + 1, 1);
    return std::string_view(atom.data(), is_letter(atom[1]) ? 2 : 1);
}

}  // namespace

ResidueKind residue_kind(std::string_view name) {
    ResidueKind kind;
    const Named* named = find_name(name);
    if (!named) return kind;
    kind.water = named->kind == Kind::water;
    kind.cap = named->kind == Kind::cap;
    kind.ion_element = named->element;
    return kind;
}

bool is_water_name(std::string_view name) {
    return residue_kind(name).water;
}

std::string_view ion_element(std::string_view name) {
    return residue_kind(name).ion_element;
}

bool is_cap_name(std::string_view name) {
    return residue_kind(name).cap;
}

void give_ions_their_element(AtomTable& table) {
    // Asked once for each run of one residue name: an MD system's atoms
    // come without elements.
    std::array<char, 5> last{};
    std::string name;
    std::string_view element;
    bool known = false;
    for (size_t i = 0; i < static_cast<size_t>(table.natom); ++i) {
        if (table.element[i][0] != ' ' || table.element[i][1] != ' ') continue;
        std::array<char, 5> residue{};
        std::memcpy(residue.data(), table.residue_name[i].data(), 3);
        if (table.extras) std::memcpy(residue.data() + 3, table.residue_name_tail[i].data(), 2);
        if (!known || residue != last) {
            name = residue_name_of(table, i);
            element = ion_element(name);
            last = residue;
            known = true;
        }
        if (element.empty()) continue;
        // The ion's own atom, named for its residue or its element.
        const std::string_view atom = trimmed(std::string_view(table.atom_name[i].data(), 4));
        if (!equal_without_case(atom, name) && !equal_without_case(atom, element)) continue;
        if (equal_without_case(pymol_guess(table.atom_name[i]), element)) continue;
        std::memcpy(table.element[i].data() + 2 - element.size(), element.data(), element.size());
    }
}
