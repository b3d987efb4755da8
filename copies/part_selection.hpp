// A part of the structure named in PyMOL's selection words, as PyMOL reads
// them, for the neighbours of a part (--around D --near SEL): `resn`,
// `name` (without regard to case), `chain`, `segi` (with it), `resi`
// (10, 10A, 10-50, 10:50, \-5), values joined by '+' and '*' for any run of
// characters; `hetatm`, `polymer`, `solvent`, `all`, `none`; `not`, `and`,
// `or` (binding in that order; also !, &, |) and parentheses, as in
// 'chain A and not (resn HOH or resi 401)'.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coords/atom_table.hpp"

// The entries that `selection` names (1) and not (0); std::nullopt with
// `error` saying what is wrong with its words.
std::optional<std::vector<char>> select_part(const AtomTable& table, std::string_view selection,
                                             std::string& error);

// Whether `selection` reads: the same words checked before a file is read.
bool check_selection(std::string_view selection, std::string& error);
