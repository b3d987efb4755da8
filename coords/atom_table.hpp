// The atom table: one entry per kept atom record, held as parallel fields,
// each one block of exactly natom values, obtained once and never grown.
#pragma once

#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>

struct FreeStorage {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Block = std::unique_ptr<T[], FreeStorage>;

// Entry n (1 to natom) is at index n-1 of every field.
struct AtomTable {
    int natom = 0;
    Block<std::array<char, 6>> recid;  // "ATOM  " or "HETATM"
    Block<std::array<char, 4>> pdbn;   // atom name, blanks included
    Block<std::array<char, 3>> resn;   // residue name
    Block<char> cid;                   // chain; "9" for a blank-chain HETATM
    Block<int> ires;                   // residue number
    Block<double> xat, yat, zat;       // coordinates as read
    Block<double> roc;                 // occupancy
    Block<double> xr, yr, zr;          // transformed by the current operator
    Block<double> rtf;                 // temperature factor
};

// Obtains every field for natom entries; storage that cannot be obtained
// ends the run with status 1. `input` names the file in the report.
AtomTable create_table(int natom, std::string_view input);

// Gives the storage back; the table is empty afterwards.
void release_table(AtomTable& table);
