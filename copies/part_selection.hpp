// A part of the structure named in a small language like PyMOL's, for the
// neighbours of a part (--around D --near SEL): `chain A`, `resi 10-50`,
// `resn HEM`, values joined by '+' (`chain A+B`), terms joined by `and`
// and `or` (`and` binding first), as in 'chain A and resi 401'.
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
