// The secondary structure a file deposits, as the output writes it: the
// records' columns and rows, every copy's under its chains, the elements a
// copy does not hold left out, the dialogue's records without any.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"

namespace {

// The lines of `text` that start with `start`.
std::vector<std::string> lines_starting(const std::string& text, const std::string& start) {
    std::vector<std::string> found;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind(start, 0) == 0) found.push_back(line);
    }
    return found;
}

// Chains A and B: a helix of A from residue 1 to 2A (an insertion code), a
// sheet of two strands, one in each chain.
std::string two_chains() {
    // Columns 41-70 a comment, 72-76 the length.
    std::string helix = "HELIX    1  H1 GLY A    1  ALA A    2A 1 a comment";
    helix.resize(71, ' ');
    std::string text = helix +
                       "    3    \n"
                       "SHEET    1   S 2 GLY A   1  GLY A   1  0\n"
                       "SHEET    2   S 2 GLY B   1  GLY B   2 -1  N   GLY B   1  O   GLY A   1\n";
    int serial = 0;
    for (char chain : {'A', 'B'}) {
        for (int residue : {1, 2}) {
            ++serial;
            text += atom_line("ATOM", serial, " CA", ' ', "GLY", chain, residue,
                              static_cast<double>(serial));
        }
    }
    // Residue 2A of chain A.
    std::string line = atom_line("ATOM", ++serial, " CA", ' ', "ALA", 'A', 2, 9.0);
    line[26] = 'A';
    text.insert(text.find("ATOM      3"), line);
    return text;
}

TEST_F(Cli, secondary_structure_in_both_forms) {
    put("in.pdb", two_chains());
    RunResult r = cli("-q in.pdb out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_starting(file("out.pdb"), "HELIX"),
              (std::vector<std::string>{
                  "HELIX    1  H1 GLY A    1  ALA A    2A 1                                   3"}));
    EXPECT_EQ(lines_starting(file("out.pdb"), "SHEET"),
              (std::vector<std::string>{"SHEET    1   S 2 GLY A   1  GLY A   1  0",
                                        "SHEET    2   S 2 GLY B   1  GLY B   2 -1"}));
    // Copy 2 under its own chains, its ids apart.
    r = cli("-q --symmetry C2 in.pdb out.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cif = file("out.cif");
    EXPECT_EQ(
        lines_starting(cif, "HELX_P"),
        (std::vector<std::string>{"HELX_P HELX_P1 H1 GLY ? ? ? ALA ? ? A GLY A 1 ALA A 2 1 3",
                                  "HELX_P HELX_P1-2 H1 GLY ? ? ? ALA ? ? A GLY A-2 1 ALA A-2 2 "
                                  "1 3"}));
    EXPECT_EQ(lines_starting(cif, "S"),
              (std::vector<std::string>{"S 1 GLY ? ? ? GLY ? ? ? GLY A 1 GLY A 1",
                                        "S 2 GLY ? ? ? GLY ? ? ? GLY B 1 GLY B 2",
                                        "S-2 1 GLY ? ? ? GLY ? ? ? GLY A-2 1 GLY A-2 1",
                                        "S-2 2 GLY ? ? ? GLY ? ? ? GLY B-2 1 GLY B-2 2",
                                        "S 1 2 anti-parallel", "S-2 1 2 anti-parallel"}));
    // Read back from the mmCIF output.
    r = cli("-q in.pdb one.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    r = cli("-q one.cif back.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_starting(file("back.pdb"), "HELIX"),
              (std::vector<std::string>{
                  "HELIX    1  H1 GLY A    1  ALA A    2A 1                                   3"}));
    EXPECT_EQ(lines_starting(file("back.pdb"), "SHEET").size(), 2u);
    // The dialogue's records hold none.
    r = cli("-q --classic in.pdb classic.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(lines_starting(file("classic.pdb"), "HELIX").empty());
    EXPECT_TRUE(lines_starting(file("classic.pdb"), "SHEET").empty());
}

// An element whose residues no copy writes is left out: PyMOL would run it
// on to the end of the structure. A turn is no helix.
TEST_F(Cli, secondary_structure_of_what_is_written) {
    std::string text = two_chains();
    text.insert(0,
                "REMARK 350 BIOMOLECULE: 1\n"
                "REMARK 350 APPLY THE FOLLOWING TO CHAINS: B\n"
                "REMARK 350   BIOMT1   1  1.000000  0.000000  0.000000        0.00000\n"
                "REMARK 350   BIOMT2   1  0.000000  1.000000  0.000000        0.00000\n"
                "REMARK 350   BIOMT3   1  0.000000  0.000000  1.000000        0.00000\n"
                "HELIX    2   2 GLY C    1  GLY C    2  1\n");
    put("in.pdb", text);
    RunResult r = cli("-q --assembly 1 in.pdb out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(lines_starting(file("out.pdb"), "HELIX").empty()) << file("out.pdb");
    EXPECT_EQ(lines_starting(file("out.pdb"), "SHEET"),
              (std::vector<std::string>{"SHEET    2   S 2 GLY B   1  GLY B   2 -1"}));

    put("in.cif",
        "data_t\n_struct_conf.conf_type_id TURN_P\n_struct_conf.id TURN_P1\n"
        "_struct_conf.beg_auth_asym_id A\n_struct_conf.beg_auth_seq_id 1\n"
        "_struct_conf.end_auth_asym_id A\n_struct_conf.end_auth_seq_id 1\n"
        "loop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.label_atom_id\n"
        "_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.auth_seq_id\n"
        "_atom_site.auth_asym_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
        "ATOM 1 CA GLY A 1 A 1.0 2.0 3.0\n");
    r = cli("-q in.cif cif.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(lines_starting(file("cif.pdb"), "HELIX").empty()) << file("cif.pdb");
    std::string helix = file("in.cif");
    helix.replace(helix.find("TURN_P\n"), 7, "HELX_P\n");
    put("in.cif", helix);
    r = cli("-q in.cif cif.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_starting(file("cif.pdb"), "HELIX"),
              (std::vector<std::string>{"HELIX    1   1     A    1      A    1"}));
}

}  // namespace
