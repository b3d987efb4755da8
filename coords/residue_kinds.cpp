#include "coords/residue_kinds.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/text.hpp"

namespace {

enum class Kind : uint8_t { water, ion, cap, end_cap, amino_acid };

struct Named {
    std::string_view name;
    Kind kind;
    std::string_view element;  // of an ion
};

// Waters as the archive and the force fields name them (TIP3 is CHARMM's
// and OpenMM's); ions, the archive's names then the force fields' (CHARMM's
// SOD, Amber's Na+); the caps that begin or end (end_cap) a polymer chain;
// the force fields'
// names of amino acids by their protonation (Amber's HIE, CHARMM's HSD,
// GROMACS's HISE).
constexpr Named kNames[] = {
    {"HOH", Kind::water, ""},       {"DOD", Kind::water, ""},       {"WAT", Kind::water, ""},
    {"H2O", Kind::water, ""},       {"SOL", Kind::water, ""},       {"TIP", Kind::water, ""},
    {"TIP3", Kind::water, ""},      {"TIP4", Kind::water, ""},      {"TIP5", Kind::water, ""},
    {"SPC", Kind::water, ""},       {"T3P", Kind::water, ""},       {"T4P", Kind::water, ""},
    {"NA", Kind::ion, "NA"},        {"CL", Kind::ion, "CL"},        {"K", Kind::ion, "K"},
    {"MG", Kind::ion, "MG"},        {"CA", Kind::ion, "CA"},        {"ZN", Kind::ion, "ZN"},
    {"LI", Kind::ion, "LI"},        {"RB", Kind::ion, "RB"},        {"CS", Kind::ion, "CS"},
    {"BA", Kind::ion, "BA"},        {"SR", Kind::ion, "SR"},        {"CD", Kind::ion, "CD"},
    {"MN", Kind::ion, "MN"},        {"NI", Kind::ion, "NI"},        {"CO", Kind::ion, "CO"},
    {"CU", Kind::ion, "CU"},        {"BR", Kind::ion, "BR"},        {"IOD", Kind::ion, "I"},
    {"SOD", Kind::ion, "NA"},       {"CLA", Kind::ion, "CL"},       {"POT", Kind::ion, "K"},
    {"CAL", Kind::ion, "CA"},       {"CES", Kind::ion, "CS"},       {"LIT", Kind::ion, "LI"},
    {"RUB", Kind::ion, "RB"},       {"BAR", Kind::ion, "BA"},       {"ZN2", Kind::ion, "ZN"},
    {"CD2", Kind::ion, "CD"},       {"MG2", Kind::ion, "MG"},       {"NA+", Kind::ion, "NA"},
    {"CL-", Kind::ion, "CL"},       {"K+", Kind::ion, "K"},         {"LI+", Kind::ion, "LI"},
    {"RB+", Kind::ion, "RB"},       {"CS+", Kind::ion, "CS"},       {"BR-", Kind::ion, "BR"},
    {"ACE", Kind::cap, ""},         {"NME", Kind::end_cap, ""},     {"NMA", Kind::end_cap, ""},
    {"NH2", Kind::end_cap, ""},     {"NHE", Kind::end_cap, ""},     {"FOR", Kind::cap, ""},
    {"HID", Kind::amino_acid, ""},  {"HIE", Kind::amino_acid, ""},  {"HIP", Kind::amino_acid, ""},
    {"HSD", Kind::amino_acid, ""},  {"HSE", Kind::amino_acid, ""},  {"HSP", Kind::amino_acid, ""},
    {"HISA", Kind::amino_acid, ""}, {"HISB", Kind::amino_acid, ""}, {"HISD", Kind::amino_acid, ""},
    {"HISE", Kind::amino_acid, ""}, {"HISH", Kind::amino_acid, ""}, {"CYX", Kind::amino_acid, ""},
    {"CYM", Kind::amino_acid, ""},  {"CYS2", Kind::amino_acid, ""}, {"ASH", Kind::amino_acid, ""},
    {"ASPH", Kind::amino_acid, ""}, {"GLH", Kind::amino_acid, ""},  {"GLUH", Kind::amino_acid, ""},
    {"LYN", Kind::amino_acid, ""},  {"LYSN", Kind::amino_acid, ""},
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

}  // namespace

ResidueKind residue_kind(std::string_view name) {
    ResidueKind kind;
    const Named* named = find_name(name);
    if (!named) return kind;
    kind.water = named->kind == Kind::water;
    kind.cap = named->kind == Kind::cap || named->kind == Kind::end_cap;
    kind.end_cap = named->kind == Kind::end_cap;
    kind.amino_acid = named->kind == Kind::amino_acid;
    kind.ion_element = named->element;
    return kind;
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
            element = residue_kind(name).ion_element;
            last = residue;
            known = true;
        }
        if (element.empty()) continue;
        // The ion's own atom, named for its residue or its element.
        const std::string_view atom =
            trimmed_spaces(std::string_view(table.atom_name[i].data(), 4));
        if (!equal_without_case(atom, name) && !equal_without_case(atom, element)) continue;
        std::memcpy(table.element[i].data() + 2 - element.size(), element.data(), element.size());
    }
}
