// The atom table: one entry per kept atom record, held as parallel fields,
// each one block of natom values: made at that size where the records are
// counted first, else grown as entries come and then cut to size
// (add_entry, fit_table).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text.hpp"
#include "coords/bonds.hpp"
#include "coords/secondary_structure.hpp"

struct FreeStorage {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Block = std::unique_ptr<T[], FreeStorage>;

// Entry n (1 to natom) is at index n-1 of every field.
struct AtomTable {
    int natom = 0;
    Block<char> hetatm;                       // 1 for a HETATM record, 0 for ATOM
    Block<std::array<char, 4>> atom_name;     // blanks included
    Block<std::array<char, 3>> residue_name;  // right-justified
    Block<char> chain;                        // "9" for a blank-chain HETATM
    Block<int> residue_number;
    Block<double> x, y, z;  // coordinates as read
    Block<double> occupancy;
    Block<double> b_factor;  // temperature factor

    // What the viewer output adds; obtained only when `extras` is set (the
    // command line's default output), null otherwise.
    bool extras = false;
    Block<char> icode;  // insertion code
    // The chain's 2nd to 4th characters, for the longer chains of mmCIF
    // files; blanks for a chain of one character (`chain`).
    Block<std::array<char, 3>> chain_tail;
    // The residue name's 4th and 5th characters: CHARMM's TIP3 (column 21,
    // which PyMOL reads with 18-20) and mmCIF's longer codes; blanks for a
    // name of three characters or fewer (`residue_name`).
    Block<std::array<char, 2>> residue_name_tail;
    Block<std::array<char, 2>> element;  // symbol, right-justified, upper case
    Block<std::array<char, 2>> charge;   // "2+", "1-" or blanks
    Block<int> model;                    // model number; 0 outside MODEL records
    // The piece of the file the entry belongs to, which the viewer output
    // gives a segment of its own: for mmCIF its label_asym_id, as an index
    // of LoadedStructure::asym_names; for PDB a piece number (coords/
    // pieces), which reading gives as the count of TER records before it.
    Block<int> asym;
    Block<char> altloc;  // alternate location, upper case; blank for none
    // The segment identifier of the input (PDB columns 73-76), blanks where
    // none is given.
    Block<std::array<char, 4>> segid;
    // A PDB input's serial number (columns 7-11, hybrid-36 read too; for
    // asterisks: INT_MIN), which its CONECT records name; not set from mmCIF,
    // nor where the reader knew that the file has no CONECT records.
    Block<int> serial;
    // How many more decimals than the least the mmCIF output writes (3 for
    // coordinates, 2 for occupancy and B) the input gives each number: 3
    // bits each, x in the lowest (put_extra_decimals).
    Block<uint16_t> decimals;

    // mmCIF's atom names of more than four characters and chains of more
    // than four, which talven-cli's own output holds: each distinct text
    // once, here, the entry naming it by its index. Such an atom name is
    // kLongText and the index's three bytes; such a chain kLongText, its
    // tail the index. A text field of this output holds no control byte,
    // and one text has one index, so entries compare as their texts do.
    std::vector<std::string> long_texts;
    std::unordered_map<std::string, uint32_t> long_text_index;
};

constexpr char kLongText = '\0';

// Entry i's record name, as the PDB format writes it.
inline const char* record_name(const AtomTable& table, size_t i) {
    return table.hetatm[i] ? "HETATM" : "ATOM  ";
}

// The decimals past the least of one number, 0 to 6; 7 stands for more
// (written in the shortest form that reads back).
enum class DecimalsOf { x = 0, y = 1, z = 2, occupancy = 3, b_factor = 4 };
inline int extra_decimals(uint16_t packed, DecimalsOf of) {
    return (packed >> (3 * static_cast<int>(of))) & 7;
}
inline void put_extra_decimals(uint16_t& packed, DecimalsOf of, int extra) {
    const int shift = 3 * static_cast<int>(of);
    packed = static_cast<uint16_t>((packed & ~(7 << shift)) | (std::min(extra, 7) << shift));
}

// The index of `text` among table.long_texts, added where new; past the
// indices' three bytes the run ends, naming `input`.
uint32_t long_text(AtomTable& table, std::string_view text, std::string_view input);

inline uint32_t index_of_three(const char* bytes) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[0])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[2]));
}
inline void put_index_of_three(uint32_t index, char* bytes) {
    bytes[0] = static_cast<char>(index >> 16);
    bytes[1] = static_cast<char>(index >> 8);
    bytes[2] = static_cast<char>(index);
}

inline bool has_long_atom_name(const AtomTable& table, size_t i) {
    return table.extras && table.atom_name[i][0] == kLongText;
}
inline bool has_long_chain(const AtomTable& table, size_t i) {
    return table.extras && table.chain[i] == kLongText;
}
// A chain of more than one character (a blank inside counts).
inline bool has_chain_tail(const AtomTable& table, size_t i) {
    const auto& tail = table.chain_tail[i];
    return table.extras &&
           (table.chain[i] == kLongText || tail[0] != ' ' || tail[1] != ' ' || tail[2] != ' ');
}

// The unit cell as an mmCIF input gives it: what the mmCIF output writes,
// which holds more than a CRYST1 record (numbers of any size, the space
// group's whole name).
struct GivenCell {
    std::array<double, 6> numbers{};  // a, b, c; alpha, beta, gamma
    std::string z;                    // as written; empty when not given
    std::string space_group;          // Hermann-Mauguin name; empty when not given
};

// The crystal frame as the input gives it (SCALE records, mmCIF's
// _atom_sites.fract_transf_* items): each value's text, row by row the
// matrix's three and the vector's one; empty where not given. PyMOL moves
// the atoms into the cell's standard frame by it, so an output that keeps
// the cell keeps the frame too.
struct GivenScale {
    std::array<std::string, 12> values;
    // Each value read as a number by its reader; NaN where it is none.
    std::array<double, 12> numbers = {NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN};
};

inline bool scale_given(const GivenScale& scale) {
    for (const std::string& value : scale.values) {
        if (value.empty()) return false;
    }
    return true;
}

// Value k as written: zero without a sign (BinaryCIF keeps none), in the
// archive's decimals (the SCALE record's, columns/crystal_columns.hpp).
inline double scale_number(const GivenScale& scale, size_t k) {
    return scale.numbers[k] == 0 ? 0.0 : scale.numbers[k];
}

// A loaded input: the table and what else of the file the command line
// reports or writes.
struct LoadedStructure {
    AtomTable table;
    long long atom_records = 0;     // ATOM/HETATM records read, kept or not
    long long other_positions = 0;  // atoms kept from a position other than blank and A
    bool models = false;            // the input has MODEL records or model numbers
    std::string cryst1;             // the cell as a CRYST1 record, or empty
    std::optional<GivenCell> cell;  // an mmCIF input's cell, where cryst1 is given
    GivenScale scale;               // with the extra fields or a header
    // With LoadOptions::header: the records that describe copies (PDB:
    // CRYST1, SCALE, MTRIX, REMARK 290 and 350 lines; mmCIF: the cell,
    // symmetry, assembly and NCS categories as a small mmCIF text).
    bool mmcif = false;
    std::string header;
    std::vector<std::string> asym_names;  // mmCIF label_asym_id values
    // With LoadOptions::extras: the records that draw bonds as read (PDB:
    // CONECT, SSBOND and LINK lines; mmCIF: the _struct_conn category as a
    // small mmCIF text), and the bonds they give.
    std::string bond_records;
    Bonds bonds;
    // With LoadOptions::extras: the helices and strands the file deposits.
    SecondaryStructure secondary;
};

// The entries of the first model (models numbered with the extra fields);
// every later model repeats them.
inline size_t first_model_end(const AtomTable& table) {
    const size_t natom = static_cast<size_t>(table.natom);
    size_t end = natom == 0 ? 0 : 1;
    while (end < natom && table.model[end] == table.model[0]) ++end;
    return end;
}

// Short fixed texts compared as one number: std::array's == calls memcmp,
// which costs more than the comparison itself on every entry.
template <size_t N>
inline bool same_text(const std::array<char, N>& a, const std::array<char, N>& b) {
    static_assert(N <= 4);
    uint32_t x = 0, y = 0;
    std::memcpy(&x, a.data(), N);
    std::memcpy(&y, b.data(), N);
    return x == y;
}

// Entries i and j name one residue: its chain, number, insertion code and
// name. (Alternate positions of one residue may differ in the name: they
// go by a key without it, alternates.cpp.)
inline bool same_residue(const AtomTable& table, size_t i, size_t j) {
    return table.residue_number[i] == table.residue_number[j] && table.icode[i] == table.icode[j] &&
           table.chain[i] == table.chain[j] &&
           same_text(table.chain_tail[i], table.chain_tail[j]) &&
           same_text(table.residue_name[i], table.residue_name[j]) &&
           same_text(table.residue_name_tail[i], table.residue_name_tail[j]);
}

// Entry i's chain as the file names it: of any length with the extra
// fields (a blank inside kept), else one character.
inline std::string chain_of(const AtomTable& table, size_t i) {
    if (has_long_chain(table, i)) {
        return table.long_texts[index_of_three(table.chain_tail[i].data())];
    }
    std::string chain(1, table.chain[i]);
    if (table.extras) {
        chain.append(table.chain_tail[i].data(), 3);
        const size_t last = chain.find_last_not_of(' ');
        chain.resize(last == std::string::npos ? 1 : last + 1);
    }
    return chain;
}

// Entry i's atom name without blanks around it.
inline std::string atom_name_of(const AtomTable& table, size_t i) {
    if (has_long_atom_name(table, i)) {
        return table.long_texts[index_of_three(table.atom_name[i].data() + 1)];
    }
    return std::string(trimmed_spaces({table.atom_name[i].data(), 4}));
}

// Whether the input gives entry i a segment identifier.
inline bool has_input_segid(const AtomTable& table, size_t i) {
    const auto& segid = table.segid[i];
    return segid[0] != ' ' || segid[1] != ' ' || segid[2] != ' ' || segid[3] != ' ';
}

// Entry i's segment identifier as the input gives it, without blanks
// around it; empty where it gives none.
inline std::string input_segid_of(const AtomTable& table, size_t i) {
    return std::string(trimmed_spaces({table.segid[i].data(), 4}));
}

// Entry i's residue name without blanks around it: up to five characters
// with the extra fields, else three.
inline std::string residue_name_of(const AtomTable& table, size_t i) {
    std::string name(table.residue_name[i].data(), 3);
    if (table.extras) name.append(table.residue_name_tail[i].data(), 2);
    return std::string(trimmed_spaces(name));
}

// Entry i as a report names it: "atom CA of MET 1 chain 'A'".
inline std::string atom_description(const AtomTable& table, size_t i) {
    return "atom " + atom_name_of(table, i) + " of " + residue_name_of(table, i) + " " +
           std::to_string(table.residue_number[i]) + " chain '" + chain_of(table, i) + "'";
}

// Obtains every field for natom entries; storage that cannot be obtained
// ends the run with status 1. `input` names the file in the report.
AtomTable create_table(int natom, std::string_view input, bool extras = false);

// For inputs read once (compressed or mmCIF): the table grows as entries
// come. add_entry returns the index of a new last entry, natom raised by
// one, with its fields still to be filled; `capacity` is the caller's count
// of entries the blocks have room for, 0 at first; table.extras says
// whether the extra fields grow too. fit_table then cuts every
// block to exactly natom values. Refused storage ends the run with status 1.
size_t add_entry(AtomTable& table, size_t& capacity, std::string_view input);
// Room for `count` entries at once, where a good guess is known: blocks of
// their own, whose untouched pages cost nothing, never copied as they grow.
// Refused storage is no failure here: the entries then come as they may.
void reserve_entries(AtomTable& table, size_t& capacity, size_t count, std::string_view input);
void fit_table(AtomTable& table, std::string_view input);

// Appends the entries of every table of `parts` (each fitted or grown by
// add_entry, with the fields `into` has) to `into`, field by field, giving
// each part's storage back as it goes: a field is held twice at most.
void append_tables(AtomTable& into, const std::vector<AtomTable*>& parts, std::string_view input);

// Keeps the entries whose `keep` is set, in order, and cuts every block to
// their number. Refused storage ends the run with status 1.
void keep_entries(AtomTable& table, const std::vector<char>& keep, std::string_view input);

// Gives the storage back; the table is empty afterwards.
void release_table(AtomTable& table);
