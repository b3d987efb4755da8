// The pieces of a PDB file: a large table, found on every core in parts
// cut between residues, gives each block what the block alone gives.
#include "coords/pieces.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/test_support.hpp"

namespace {

// An atom record of segment `segment` (columns 73-76), which starts a new
// part of the file whenever it changes.
std::string record(const char* kind, const char* name, const char* residue, int number,
                   int segment) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "%-6s%5d %-4s %3s A%4d       1.000   2.000   3.000  1.00 20.00      %4d\n", kind,
                  1, name, residue, number, segment);
    return line;
}

// A polymer of three residues, a ligand, two waters and an ion given as
// ATOM records, as MD programs write them.
std::string block(int segment) {
    std::string text;
    for (int number = 1; number <= 3; ++number) {
        for (const char* name : {"N", "CA", "C", "O"}) {
            text += record("ATOM", name, "ALA", number, segment);
        }
    }
    // A ligand of 40 atoms: a cut inside it would make it two pieces.
    for (int k = 0; k < 40; ++k) {
        char name[8];
        std::snprintf(name, sizeof name, "C%d", k);
        text += record("HETATM", name, "LIG", 401, segment);
    }
    text += record("HETATM", "O", "HOH", 501, segment);
    text += record("HETATM", "O", "HOH", 502, segment);
    text += record("ATOM", "NA", "NA", 601, segment);
    return text;
}

std::vector<int> pieces_of(const std::string& text) {
    LoadOptions options;
    options.extras = true;
    const LoadedStructure loaded = load_text(text, options);
    const AtomTable& table = loaded.table;
    return std::vector<int>(table.asym.get(), table.asym.get() + table.natom);
}

TEST(PiecesOfTable, a_large_table_as_its_blocks) {
    const std::vector<int> one = pieces_of(block(0));
    ASSERT_FALSE(one.empty());
    const int per_block = one.back() + 1;
    EXPECT_EQ(per_block, 4);  // the polymer, the ligand, the waters, the ion
    // 84,056 atoms: several parts, whose even shares end inside a ligand.
    constexpr int kBlocks = 1501;
    std::string text;
    std::vector<int> expected;
    for (int b = 0; b < kBlocks; ++b) {
        text += block(b);
        for (int piece : one) expected.push_back(piece + b * per_block);
    }
    EXPECT_EQ(pieces_of(text), expected);
}

}  // namespace
