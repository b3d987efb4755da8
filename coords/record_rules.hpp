// Two rules that every reader, and what selects from the table, follow.
#pragma once

// PDB viewers need a chain for every ligand: a HETATM record (a ligand, a
// water) with a blank chain gets this one.
constexpr char kBlankHetatmChain = '9';

inline char chain_to_keep(char chain, bool hetatm) {
    return chain == ' ' && hetatm ? kBlankHetatmChain : chain;
}

// The usual alternate position of an atom given in several: blank or A.
inline bool is_usual_position(char altloc) {
    return altloc == ' ' || altloc == 'A';
}
