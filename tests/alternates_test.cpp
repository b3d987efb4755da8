// One position per atom for the viewer output: which alternate position is
// kept, residue by residue.
#include "coords/alternates.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/test_support.hpp"

namespace {

// An atom record: "N A ALA 1" is atom N in position A of ALA 1, chain A.
std::string atom(const char* name, char altloc, const char* residue, int number, char chain = 'A') {
    char line[82];
    std::snprintf(
        line, sizeof line,
        "ATOM  %5d  %-3s%c%3s %c%4d       1.000   2.000   3.000  0.50 20.00           C\n", 1, name,
        altloc, residue, chain, number);
    return line;
}

const std::string kAnisou =
    "ANISOU    1  CA AALA A   1     1520   1630   1410    -20     35    -12       C\n";

std::string hetatm(std::string line) {
    return line.replace(0, 6, "HETATM");
}
std::string blank_chain(std::string line) {
    line[21] = ' ';
    return line;
}

// What is kept: "name+position" per atom in order, and how many atoms came
// from a position other than blank and A.
struct Kept {
    std::vector<std::string> atoms;
    long long other_positions;
};

Kept keep(const std::string& text) {
    LoadOptions options;
    options.extras = true;
    options.every_position = true;
    LoadedStructure loaded = load_text(text, options);
    Kept kept{{}, loaded.other_positions};
    const AtomTable& t = loaded.table;
    for (size_t i = 0; i < static_cast<size_t>(t.natom); ++i) {
        std::string name(t.atom_name[i].data(), 4);
        name.erase(name.find_last_not_of(' ') + 1);
        name.erase(0, name.find_first_not_of(' '));
        kept.atoms.push_back(name + "+" + t.altloc[i] + std::string(t.residue_name[i].data(), 3));
    }
    return kept;
}

TEST(AlternatePositions, blank_or_A_else_the_first_listed) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> atoms;
        long long other_positions;
    };
    const Case cases[] = {
        {"A over B", atom("CA", 'A', "ALA", 1) + atom("CA", 'B', "ALA", 1), {"CA+AALA"}, 0},
        {"A listed after B", atom("CA", 'B', "ALA", 1) + atom("CA", 'A', "ALA", 1), {"CA+AALA"}, 0},
        {"blank over B", atom("CA", 'B', "ALA", 1) + atom("CA", ' ', "ALA", 1), {"CA+ ALA"}, 0},
        {"only B and C: the first listed",
         atom("O", 'C', "HOH", 5) + atom("O", 'B', "HOH", 5),
         {"O+CHOH"},
         1},
        {"positions 1 and 2",
         atom("CA", '2', "ALA", 1) + atom("CA", '1', "ALA", 1),
         {"CA+2ALA"},
         1},
        {"an atom missing in A from the other position",
         atom("CA", 'A', "LYS", 2) + atom("CA", 'B', "LYS", 2) + atom("NZ", 'B', "LYS", 2),
         {"CA+ALYS", "NZ+BLYS"},
         1},
        {"not from a residue of another name",
         atom("CA", 'A', "PRO", 3) + atom("CA", 'B', "SER", 3) + atom("OG", 'B', "SER", 3),
         {"CA+APRO"},
         0},
        {"residue by residue",
         atom("CA", 'B', "ALA", 1) + atom("CA", 'C', "ALA", 1) + atom("CA", 'A', "GLY", 2) +
             atom("CA", 'B', "GLY", 2),
         {"CA+BALA", "CA+AGLY"},
         1},
        {"a residue given in runs apart: B first, A later",
         atom("CA", 'B', "ALA", 1) + atom("CA", ' ', "GLY", 2) + atom("CA", 'A', "ALA", 1),
         {"CA+ GLY", "CA+AALA"},
         0},
        {"a residue given in runs apart: an atom missing from its blank run",
         atom("N", ' ', "ALA", 1) + atom("CA", ' ', "GLY", 2) + atom("N", 'B', "ALA", 1) +
             atom("CB", 'B', "ALA", 1),
         {"N+ ALA", "CA+ GLY", "CB+BALA"},
         1},
        // Reading drops a position that a usual one gives before it in the
        // same run of one residue's records; these tell runs apart.
        {"an ANISOU record between",
         atom("CA", 'A', "ALA", 1) + kAnisou + atom("CA", 'B', "ALA", 1),
         {"CA+AALA"},
         0},
        {"a TER record between: one residue still",
         atom("CA", 'A', "ALA", 1) + "TER\n" + atom("CA", 'B', "ALA", 1),
         {"CA+AALA"},
         0},
        {"a HETATM record of a blank chain is chain 9: another residue",
         blank_chain(atom("CA", 'A', "ALA", 1)) + hetatm(blank_chain(atom("CA", 'B', "ALA", 1))),
         {"CA+AALA", "CA+BALA"},
         1},
        {"another model",
         "MODEL        1\n" + atom("CA", 'A', "ALA", 1) + "ENDMDL\nMODEL        2\n" +
             atom("CA", 'B', "ALA", 1) + "ENDMDL\n",
         {"CA+AALA", "CA+BALA"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kept kept = keep(c.text);
        EXPECT_EQ(kept.atoms, c.atoms);
        EXPECT_EQ(kept.other_positions, c.other_positions);
    }
}

// A table large enough to be decided on several cores gives what one
// core gives: each residue decided whole, one given again at the end too.
TEST(AlternatePositions, a_large_table_as_a_small_one) {
    std::string text;
    std::vector<std::string> expected;
    for (char chain : {'A', 'B', 'C', 'D', 'E'}) {
        for (int number = 1; number <= 5000; ++number) {
            text += atom("CA", 'A', "ALA", number, chain) + atom("CA", 'B', "ALA", number, chain) +
                    atom("CB", 'B', "ALA", number, chain);
            expected.push_back("CA+AALA");
            expected.push_back("CB+BALA");
        }
    }
    text += atom("OG", 'C', "ALA", 1, 'A');
    expected.push_back("OG+CALA");
    Kept kept = keep(text);
    EXPECT_EQ(kept.atoms, expected);
    EXPECT_EQ(kept.other_positions, 25001);
}

}  // namespace
