// What a file's header describes: --list, the header given as mmCIF
// pairs, the crystal and its neighbours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"

namespace {

// A tiny distance for the neighbour search finds what a small one finds,
// at once: the search's cubes never get smaller than 1 A.
TEST_F(Cli, neighbours_within_a_tiny_distance) {
    std::string text = generated_structure();
    const std::string p1 = "90.00  90.00  90.00 P 1           1";
    // Both strings are 35 characters long, so the fields of the CRYST1 record keep their columns.
    // The search now has four symmetry operations to apply where P 1 has one.
    text.replace(text.find(p1), p1.size(), "90.00  90.00  90.00 P 21 21 21    4");
    put("generated.pdb", text);
    // The reference for the comparison below; if this run fails there is nothing to compare with,
    // so the test stops here.
    RunResult small = cli("-q --around 0.001 generated.pdb small.pdb");
    ASSERT_EQ(small.status, 0) << small.err;
    // Cubes as small as this distance would number 1e21 along 10 A, more than a 64-bit integer can
    // count.
    RunResult tiny = cli("-q --around 1e-20 generated.pdb tiny.pdb");
    EXPECT_EQ(tiny.status, 0) << tiny.err;
    EXPECT_EQ(tiny.err, "");
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole structures.
    EXPECT_TRUE(file("tiny.pdb") == file("small.pdb"));
}

// Header items given as pairs rather than loops: a text field as a value,
// and CIF's names in any case.
TEST_F(Cli, mmcif_header_given_as_pairs) {
    // The assembly and its generator are pairs while the operators stay a loop, so both forms have
    // to work together. The details value is a text field opened and closed by a semicolon at the
    // start of a line, and Length_A tests the case of names. Operator 2 is a half turn about z.
    put("pairs.cif",
        "data_PAIRS\n"
        "_cell.entry_id PAIRS\n"
        "_cell.Length_A 40.0\n"
        "_cell.length_b 50.0\n"
        "_cell.length_c 60.0\n"
        "_cell.angle_alpha 90\n"
        "_cell.angle_beta 90\n"
        "_cell.angle_gamma 90\n"
        "_symmetry.space_group_name_H-M 'P 21 21 21'\n"
        "_pdbx_struct_assembly.id 1\n"
        "_pdbx_struct_assembly.details\n"
        ";author_defined_assembly\n"
        ";\n"
        "_pdbx_struct_assembly.oligomeric_count 2\n"
        "_pdbx_struct_assembly_gen.assembly_id 1\n"
        "_pdbx_struct_assembly_gen.oper_expression '1,2'\n"
        "_pdbx_struct_assembly_gen.asym_id_list A\n"
        "loop_\n"
        "_pdbx_struct_oper_list.id\n"
        "_pdbx_struct_oper_list.type\n"
        "_pdbx_struct_oper_list.matrix[1][1]\n"
        "_pdbx_struct_oper_list.matrix[1][2]\n"
        "_pdbx_struct_oper_list.matrix[1][3]\n"
        "_pdbx_struct_oper_list.vector[1]\n"
        "_pdbx_struct_oper_list.matrix[2][1]\n"
        "_pdbx_struct_oper_list.matrix[2][2]\n"
        "_pdbx_struct_oper_list.matrix[2][3]\n"
        "_pdbx_struct_oper_list.vector[2]\n"
        "_pdbx_struct_oper_list.matrix[3][1]\n"
        "_pdbx_struct_oper_list.matrix[3][2]\n"
        "_pdbx_struct_oper_list.matrix[3][3]\n"
        "_pdbx_struct_oper_list.vector[3]\n"
        "1 'identity operation' 1 0 0 0 0 1 0 0 0 0 1 0\n"
        "2 'point symmetry operation' -1 0 0 0 0 -1 0 0 0 0 1 0\n"
        "loop_\n"
        "_atom_site.group_PDB\n"
        "_atom_site.id\n"
        "_atom_site.type_symbol\n"
        "_atom_site.label_atom_id\n"
        "_atom_site.label_comp_id\n"
        "_atom_site.label_asym_id\n"
        "_atom_site.label_seq_id\n"
        "_atom_site.Cartn_x\n"
        "_atom_site.Cartn_y\n"
        "_atom_site.Cartn_z\n"
        "_atom_site.occupancy\n"
        "_atom_site.B_iso_or_equiv\n"
        "_atom_site.auth_seq_id\n"
        "_atom_site.auth_asym_id\n"
        "_atom_site.pdbx_PDB_model_num\n"
        "ATOM 1 C CA ALA A 1 1.000 2.000 3.000 1.00 10.00 1 A 1\n"
        "ATOM 2 C CA GLY A 2 4.000 5.000 6.000 1.00 10.00 2 A 1\n");
    RunResult r = cli("--list pairs.cif");
    EXPECT_EQ(r.status, 0) << r.err;
    // The file holds no list of symmetry operations, so the 4 has to come from the space group's
    // name. The text field must be listed without its semicolons or line end.
    EXPECT_EQ(r.out,
              "assembly 1\tauthor_defined_assembly\toligomeric count 2\tgenerator 1: 2 operators "
              "(1,2) on label chains A\n"
              "space group P 21 21 21\tcell 40.000 50.000 60.000 90.00 90.00 90.00\t4 operations\n"
              "NCS operators: 0\n");
    // A count the file does not give is not listed.
    std::string uncounted = file("pairs.cif");
    const std::string count = "oligomeric_count 2";
    // In CIF a question mark stands for an unknown value, so the whole oligomeric count column has
    // to go, rather than show the mark or a zero.
    uncounted.replace(uncounted.find(count), count.size(), "oligomeric_count ?");
    put("uncounted.cif", uncounted);
    r = cli("--list uncounted.cif");
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the first line, with its line end, is compared, since the edit touches nothing but the
    // assembly. With no line end in the output, npos + 1 wraps to 0 and the empty string fails the
    // comparison.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "assembly 1\tauthor_defined_assembly\tgenerator 1: 2 operators (1,2) on label "
              "chains A\n");
    r = cli("-q --crystal pairs.cif crystal.pdb");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string written = file("crystal.pdb");
    size_t atoms = 0;
    for (size_t at = written.find("ATOM  "); at != std::string::npos;
         at = written.find("ATOM  ", at + 1)) {
        ++atoms;
    }
    // Two atoms in the file times the four operations of P 21 21 21.
    EXPECT_EQ(atoms, 8u);

    // A product of operator lists too long to make is refused before it is made.
    std::string text = file("pairs.cif");
    const std::string expression = "oper_expression '1,2'";
    // The product would have 50,000 x 50,000 = 2.5 billion entries against a limit of 100,000. The
    // file defines only operators 1 and 2, yet the expected message is about the count, so the
    // size must be judged before the operators are looked up.
    text.replace(text.find(expression), expression.size(), "oper_expression '(1-50000)(1-50000)'");
    put("product.cif", text);
    r = cli("--list product.cif");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "talven-cli: product.cif: the operator expression '(1-50000)(1-50000)' makes "
              "more than 100000 operators\n");
}

// --classic changes what is written, never what --list tells of the file.
TEST_F(Cli, list_is_the_same_with_classic) {
    // Operator 2 swaps x and y and turns z into 44.46 - z, half the c axis of 88.92; its
    // determinant is +1, so it is a proper rotation. The file gives no number of chains, so the
    // listed count of 2 has to come from the word DIMERIC.
    put("header.pdb",
        "CRYST1   41.980   41.980   88.920  90.00  90.00  90.00 P 43 21 2     8\n"
        "REMARK 350 BIOMOLECULE: 1\n"
        "REMARK 350 AUTHOR DETERMINED BIOLOGICAL UNIT: DIMERIC\n"
        "REMARK 350 APPLY THE FOLLOWING TO CHAINS: A\n"
        "REMARK 350   BIOMT1   1  1.000000  0.000000  0.000000        0.00000\n"
        "REMARK 350   BIOMT2   1  0.000000  1.000000  0.000000        0.00000\n"
        "REMARK 350   BIOMT3   1  0.000000  0.000000  1.000000        0.00000\n"
        "REMARK 350   BIOMT1   2  0.000000  1.000000  0.000000        0.00000\n"
        "REMARK 350   BIOMT2   2  1.000000  0.000000  0.000000        0.00000\n"
        "REMARK 350   BIOMT3   2  0.000000  0.000000 -1.000000       44.46000\n"
        "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.00 10.00           C\n");
    // Shared by header.pdb and the two archive entries, which must list the same crystal whether
    // read from PDB or mmCIF.
    const std::string cell_1a8o =
        "space group P 43 21 2\tcell 41.980 41.980 88.920 90.00 90.00 90.00\t8 operations\n"
        "NCS operators: 0\n";
    struct Case {
        std::string input;
        std::string listed;
    };
    // The second case covers a file without assemblies, and the singular "1 operation".
    std::vector<Case> cases = {
        {"header.pdb",
         "assembly 1\tDIMERIC\toligomeric count 2\tgenerator 1: 2 operators (1,2) on chains A\n" +
             cell_1a8o},
        {kExamples + "/two_chains.cif.gz",
         "assemblies: none\n"
         "space group P 1\tcell 40.000 50.000 60.000 90.00 90.00 90.00\t1 operation\n"
         "NCS operators: 0\n"},
    };
    // The archive may not be installed; the test then still runs with the two cases above.
    if (file_exists(kArchive)) {
        cases.push_back({kArchive + "/1A8O.pdb.gz",
                         "assembly 1\tDIMERIC\toligomeric count 2\tgenerator 1: 2 operators (1,2) "
                         "on chains A\n" +
                             cell_1a8o});
        // The mmCIF form lists label chains, which need not match the chain names of the PDB form:
        // A,B here against A there.
        cases.push_back({kArchive + "/1A8O.cif.gz",
                         "assembly 1\tauthor_defined_assembly\toligomeric count 2\tgenerator 1: "
                         "2 operators (1,2) on label chains A,B\n" +
                             cell_1a8o});
    }
    for (const Case& c : cases) {
        // Each input is listed in both modes against one expected text, so a difference between
        // the modes fails at least one of them. The trailing space separates the options from the
        // quoted path.
        for (const std::string mode : {"--list ", "--classic --list "}) {
            SCOPED_TRACE(mode + c.input);
            RunResult r = cli(mode + "'" + c.input + "'");
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, c.listed);
        }
    }
}

// A centrosymmetric crystal (P -1, a racemic peptide): the unit cell and
// the neighbours are made of its operations, the inversion among them.
TEST_F(Cli, inversion_crystal_3al1) {
    const std::string path = "/usr/share/pymol/test/dat/3al1.pdb";
    // The structure comes from PyMOL's installed test data, so a machine without it skips the test
    // and does not fail.
    if (!file_exists(path)) GTEST_SKIP() << path << " is missing";
    RunResult r = cli("--crystal " + path + " cell.pdb");
    EXPECT_EQ(r.status, 0) << r.err;
    // P -1 has two operations, the identity and the inversion, hence two copies; dropping the
    // inversion as an improper operator would leave one.
    EXPECT_NE(r.err.find("2 copies, 66 bonds within copies and 0 between them; wrote cell.pdb"),
              std::string::npos)
        << r.err;
    r = cli("--around 6 " + path + " neighbours.pdb");
    EXPECT_EQ(r.status, 0) << r.err;
    // The fragment starts after the counts, so this checks that the neighbours were made and
    // written, not how many there are.
    EXPECT_NE(r.err.find(" between them; wrote neighbours.pdb"), std::string::npos) << r.err;
}

}  // namespace
