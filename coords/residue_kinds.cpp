#include "coords/residue_kinds.hpp"

#include <array>
#include <cstring>

#include "base/text.hpp"

namespace {

struct Ion {
    std::string_view name;
    std::string_view element;
};

// The archive's names, then the force fields' (CHARMM's SOD, Amber's Na+).
constexpr std::array<Ion, 36> kIons = {{
    {"NA", "NA"},   {"CL", "CL"},   {"K", "K"},     {"MG", "MG"},   {"CA", "CA"},
    {"ZN", "ZN"},   {"LI", "LI"},   {"RB", "RB"},   {"CS", "CS"},   {"BA", "BA"},
    {"SR", "SR"},   {"CD", "CD"},   {"MN", "MN"},   {"NI", "NI"},   {"CO", "CO"},
    {"CU", "CU"},   {"BR", "BR"},   {"IOD", "I"},   {"SOD", "NA"},  {"CLA", "CL"},
    {"POT", "K"},   {"CAL", "CA"},  {"CES", "CS"},  {"LIT", "LI"},  {"RUB", "RB"},
    {"BAR", "BA"},  {"ZN2", "ZN"},  {"CD2", "CD"},  {"MG2", "MG"},  {"NA+", "NA"},
    {"CL-", "CL"},  {"K+", "K"},    {"LI+", "LI"},  {"RB+", "RB"},  {"CS+", "CS"},
    {"BR-", "BR"},
}};

// The element PyMOL takes from an atom name without element columns: the
// letter in column 14 where column 13 is blank (or a digit), else columns
// 13-14 where both are letters (" CA " a carbon, "CA  " a calcium, "SOD "
// no element at all).
std::string_view pymol_guess(const std::array<char, 4>& atom) {
    if (atom[0] == ' ' || is_digit(atom[0])) return std::string_view(atom.data() + 1, 1);
    return std::string_view(atom.data(), is_letter(atom[1]) ? 2 : 1);
}

}  // namespace

bool is_water_name(std::string_view name) {
    // TIP3, TIP4, TIP5: CHARMM's and OpenMM's four-character names.
    if (name.size() == 4) return name.substr(0, 3) == "TIP";
    for (std::string_view water : {"HOH", "DOD", "WAT", "H2O", "SOL", "TIP", "SPC", "T3P", "T4P"}) {
        if (name == water) return true;
    }
    return false;
}

std::string_view ion_element(std::string_view name) {
    if (name.empty() || name.size() > 3) return {};
    for (const Ion& ion : kIons) {
        if (equal_without_case(name, ion.name)) return ion.element;
    }
    return {};
}

bool is_cap_name(std::string_view name) {
    for (std::string_view cap : {"ACE", "NME", "NMA", "NH2", "NHE", "FOR"}) {
        if (name == cap) return true;
    }
    return false;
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
