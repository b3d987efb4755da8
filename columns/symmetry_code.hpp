// A symmetry code, which names a partner's symmetry image in links.
#pragma once

#include <array>
#include <string_view>

// A symmetry code as mmCIF ("2_565") or a PDB record ("2565") writes it:
// the operation's number from 1 and the lattice translation; false for
// another text.
bool read_symmetry_code(std::string_view text, int& operation, std::array<int, 3>& cell);
