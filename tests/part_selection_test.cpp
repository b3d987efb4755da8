// --near's selection words against what headless PyMOL's count_atoms gives
// for the same words on the same file (PyMOL 2.5, counted by hand once).
#include "copies/part_selection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/test_support.hpp"

namespace {

// Residue names of every kind of polymer, solvent and neither; chains A
// and b; segment identifiers A1 and Ab; insertion code 13A; negative
// residue numbers.
const char* const kStructure =
    "ATOM      1  N   ALA A   1       1.000   2.000   3.000  1.00 20.00      A1   N\n"
    "ATOM      2  CA  ALA A   1       1.500   2.000   3.000  1.00 20.00      A1   C\n"
    "ATOM      3  CA  GLY A   2       4.000   2.000   3.000  1.00 20.00      A1   C\n"
    "ATOM      4  N   GLY A   2       4.500   2.000   3.000  1.00 20.00      A1   N\n"
    "ATOM      5  CA  SER b   3       6.000   2.000   3.000  1.00 20.00      A1   C\n"
    "ATOM      6  CA  XYZ A   4       1.000   2.000   3.000  1.00 20.00      A1   C\n"
    "HETATM    7  CA  ALA A   5       4.000   2.000   3.000  1.00 20.00      A1   C\n"
    "HETATM    8 ZN    ZN A 401       8.000   8.000   8.000  1.00 20.00      Ab  ZN\n"
    "HETATM    9  O   HOH A 501       9.000   8.000   8.000  1.00 20.00      Ab   O\n"
    "HETATM   10  O   TIP3A 502       9.000   8.000   8.000  1.00 20.00      Ab   O\n"
    "ATOM     11  O   WAT A 503       9.000   8.000   8.000  1.00 20.00      Ab   O\n"
    "HETATM   12  O   D2O A 504       9.000   8.000   8.000  1.00 20.00      Ab   O\n"
    "ATOM     13  P    DA A  12      15.000   2.000   3.000  1.00 20.00      A1   P\n"
    "ATOM     14  CA  ALA A  13A     15.000   2.000   3.000  1.00 20.00      A1   C\n"
    "ATOM     15  CA  ALA A  -3       1.000   2.000   3.000  1.00 20.00      A1   C\n"
    "ATOM     16  CA  ALA A  -1       1.000   2.000   3.000  1.00 20.00      A1   C\n"
    "HETATM   17  CA  MSE A   6       1.000   2.000   3.000  1.00 20.00      A1  SE\n";

// Each row runs twice: select_part marks atoms of the one loaded table, and check_selection judges
// the same words without a table. An atom added to kStructure shifts many counts at once.
TEST(PartSelection, counts_as_pymol_reads_the_words) {
    LoadOptions options;
    options.extras = true;
    const LoadedStructure loaded = load_text(kStructure, options);
    struct Case {
        const char* words;
        // Atoms out of 17. The 9 of 'polymer' are the ATOM records of ALA, GLY, SER and DA; XYZ,
        // MSE and the ALA given as HETATM stay out. 'solvent' takes WAT too, though it is an ATOM
        // record.
        long count;
    };
    // 'not' binds before 'and', 'and' before 'or': the first row takes the 6 ALA atoms and the one
    // CA of GLY, 7, while brackets drop the N of ALA, 6. Residue and atom names match in either
    // case, chains and segments as written. 'resi 13' misses 13A, but the range 12-13 takes it. A
    // leading minus opens a range downwards: -3 is everything up to 3 (7 atoms), the escaped form
    // is residue -3 itself, and -3-1 runs from -3 to 1.
    const Case cases[] = {
        {"resn ala or resn gly and name ca", 7},
        {"(resn ala or resn gly) and name ca", 6},
        {"not resn ala and name ca", 4},
        {"not (resn ala and name ca)", 12},
        {"not not resi 1", 2},
        {"! resn ala & name ca | resn hoh", 5},
        {"RESN Ala", 6},
        {"r. ala+gly", 8},
        {"resn ala+", 6},
        {"resn T*", 1},
        {"name CA+O", 13},
        {"name c", 0},
        {"name c*", 9},
        {"chain A", 16},
        {"chain a", 0},
        {"chain b", 1},
        {"segi Ab", 5},
        {"segi ab", 0},
        {"resi 1-2", 4},
        {"resi 1:2", 4},
        {"resi 1+3", 3},
        {"resi 13", 0},
        {"resi 13A", 1},
        {"resi 13a", 1},
        {"resi 12-13", 2},
        {"resi -3", 7},
        {"resi \\-3", 1},
        {"resi -3-1", 4},
        {"resi 500-", 4},
        {"hetatm", 6},
        {"polymer", 9},
        {"solvent", 4},
        {"hetatm and not solvent", 3},
        {"all", 17},
        {"none", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        std::string error;
        std::optional<std::vector<char>> part = select_part(loaded.table, c.words, error);
        // No value means the words could not be read; 'none' does read and gives a part with no
        // atom marked. Stopping here keeps the next line from dereferencing nothing.
        ASSERT_TRUE(part) << error;
        // Only flags equal to 1 are counted, so another non-zero value would not pass for a chosen
        // atom.
        EXPECT_EQ(std::count(part->begin(), part->end(), 1), c.count);
        EXPECT_TRUE(check_selection(c.words, error)) << error;
    }
}

// No structure is loaded: these faults have to be found from the words alone.
TEST(PartSelection, words_it_does_not_know_named) {
    const struct {
        const char* words;
        const char* error;
    } cases[] = {
        {"", "it names nothing"},
        {"bogus",
         "'bogus' is no selection word; the words are (resn, name, chain, segi, resi, "
         "hetatm, polymer, solvent, all, none, and, or, not, parentheses)"},
        {"resn ALA and byres",
         "'byres' is no selection word; the words are (resn, name, chain, "
         "segi, resi, hetatm, polymer, solvent, all, none, and, or, not, "
         "parentheses)"},
        {"chain", "'chain' wants its values, as in chain A"},
        {"resi x", "'x' is no residue number or range (10, 10A, 10-50, 10:50)"},
        {"chain A nor resi 1", "'nor' where 'and' or 'or' was expected"},
        {"(chain A", "a '(' without its ')'"},
        {"chain A)", "a ')' without its '('"},
        {"chain A and", "it ends where a selection word was expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        std::string error;
        EXPECT_FALSE(check_selection(c.words, error));
        // The whole message is compared, so a new selection word changes the list in two rows.
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
