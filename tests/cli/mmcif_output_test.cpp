// mmCIF output: what the PDB format cannot hold, written whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"

namespace {

// What the PDB format cannot hold as PyMOL reads it (residue numbers past
// 9999, coordinates past the 8.3 columns) is refused for PDB output, with
// nothing written, and written whole as mmCIF, which reads back the same.
TEST_F(Cli, mmcif_output_holds_what_pdb_cannot) {
    put("numbers.cif",
        "data_numbers\n"
        "loop_\n"
        "_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
        "_atom_site.label_atom_id\n_atom_site.label_alt_id\n_atom_site.label_comp_id\n"
        "_atom_site.label_asym_id\n_atom_site.label_seq_id\n_atom_site.pdbx_PDB_ins_code\n"
        "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
        "_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n_atom_site.pdbx_formal_charge\n"
        "_atom_site.auth_seq_id\n_atom_site.auth_asym_id\n_atom_site.pdbx_PDB_model_num\n"
        "HETATM 1 O O . HOH W . ? 1 2 3 1 20 ? 9999 A 1\n"
        "HETATM 2 O O . HOH W . ? 1 2 3 1 20 ? 10000 A 1\n"
        "HETATM 3 FE FE . FE W . A 1 2 3 1 20 3 10001 A 1\n"
        "HETATM 9 FE FE B FE W . A 1 2 3.5 1 20 3 10001 A 1\n"
        "ATOM 4 C \"C5'\" . DA X . ? -4.5 6 7 0.5 30 ? 5 B 1\n");
    RunResult r = cli("-q numbers.cif out.pdb");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("residue number 10000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(".cif"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir / "out.pdb"));

    r = cli("-q numbers.cif out.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rows =
        "HETATM 1 O O . HOH A1 ? . ? 1.000 2.000 3.000 1.00 20.00 ? 9999 HOH A O 1\n"
        "HETATM 2 O O . HOH A1 ? . ? 1.000 2.000 3.000 1.00 20.00 ? 10000 HOH A O 1\n"
        "HETATM 3 FE FE . FE A1 ? . A 1.000 2.000 3.000 1.00 20.00 3 10001 FE A FE 1\n"
        "ATOM 5 C C5' . DA B2 ? . ? -4.500 6.000 7.000 0.50 30.00 ? 5 DA B C5' 1\n"
        "#\n";
    const std::string written = file("out.cif");
    EXPECT_TRUE(starts_with(written, "data_numbers\n")) << written;
    EXPECT_TRUE(ends_with(written, rows)) << written;
    // Read back, it writes itself again (but for the block's name).
    r = cli("-q out.cif again.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("again.cif").substr(file("again.cif").find('\n')),
              written.substr(written.find('\n')));

    // Chains of up to four characters: refused as PDB, whole as mmCIF, each
    // chain its own segments, "_" before the number after a long chain.
    std::string chains = file("numbers.cif");
    chains.replace(chains.find("? 5 B 1"), 7, "? 5 B12 1");
    put("chains.cif", chains);
    r = cli("-q chains.cif chains.pdb");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("chain identifier 'B12' does not fit"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir / "chains.pdb"));
    r = cli("-q --map map.tsv chains.cif chains.cif.gz");
    ASSERT_EQ(r.status, 0) << r.err;
    r = sh("gzip -dc chains.cif.gz | tail -2");
    EXPECT_EQ(r.out,
              "ATOM 5 C C5' . DA B12_2 ? . ? -4.500 6.000 7.000 0.50 30.00 ? 5 DA B12 C5' 1\n#\n");
    EXPECT_NE(file("map.tsv").find("B12_2\tB12\t1\t1\t"), std::string::npos) << file("map.tsv");

    // Residue names of four characters stay in columns 18-21 (CHARMM's
    // TIP3, as PyMOL reads them) and go whole into mmCIF and back; five only
    // into mmCIF.
    put("tip3.pdb",
        "ATOM      1  OH2 TIP3W   7       1.000   2.000   3.000  1.00  0.00      W1   O\n");
    r = cli("-q tip3.pdb tip3.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ends_with(file("tip3.cif"),
                          "ATOM 1 O OH2 . TIP3 W1 ? . ? 1.000 2.000 3.000 1.00 0.00 ? 7 TIP3 W "
                          "OH2 1\n#\n"))
        << file("tip3.cif");
    r = cli("-q tip3.cif -");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out)[0],
              "ATOM      1  OH2 TIP3W   7       1.000   2.000   3.000  1.00  0.00      W1   O  ");
    EXPECT_EQ(lines_of(r.out)[1], "TER       2      TIP3W   7 ");
    std::string five = file("numbers.cif");
    five.replace(five.find(" DA X"), 5, " DNA12 X");
    put("five.cif", five);
    r = cli("-q five.cif five.pdb");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("residue name 'DNA12' (residue 5 of chain 'B') does not fit"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(file_exists(dir / "five.pdb"));
    r = cli("-q five.cif -");
    EXPECT_EQ(r.status, 2);
    r = cli("-q five.cif five.cif.gz");
    ASSERT_EQ(r.status, 0) << r.err;
    r = sh("gzip -dc five.cif.gz | tail -2");
    EXPECT_EQ(r.out,
              "ATOM 5 C C5' . DNA12 B2 ? . ? -4.500 6.000 7.000 0.50 30.00 ? 5 DNA12 B C5' 1\n#\n");

    // What no copy writes is not refused: an assembly of chain B alone.
    put("some.cif",
        five +
            "_pdbx_struct_assembly.id 1\n_pdbx_struct_assembly.details author_defined_assembly\n"
            "loop_\n_pdbx_struct_assembly_gen.assembly_id\n"
            "_pdbx_struct_assembly_gen.oper_expression\n_pdbx_struct_assembly_gen.asym_id_list\n"
            "1 1 X\n"
            "loop_\n_pdbx_struct_oper_list.id\n_pdbx_struct_oper_list.type\n"
            "_pdbx_struct_oper_list.matrix[1][1]\n_pdbx_struct_oper_list.matrix[1][2]\n"
            "_pdbx_struct_oper_list.matrix[1][3]\n_pdbx_struct_oper_list.vector[1]\n"
            "_pdbx_struct_oper_list.matrix[2][1]\n_pdbx_struct_oper_list.matrix[2][2]\n"
            "_pdbx_struct_oper_list.matrix[2][3]\n_pdbx_struct_oper_list.vector[2]\n"
            "_pdbx_struct_oper_list.matrix[3][1]\n_pdbx_struct_oper_list.matrix[3][2]\n"
            "_pdbx_struct_oper_list.matrix[3][3]\n_pdbx_struct_oper_list.vector[3]\n"
            "1 'identity operation' 1 0 0 0 0 1 0 0 0 0 1 0\n");
    r = cli("-q --assembly 1 some.cif -");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("residue name 'DNA12'"), std::string::npos) << r.err;
    five.replace(five.find(" DNA12 X"), 8, " DA X");
    put("some.cif", five + file("some.cif").substr(five.size() + 3));
    r = cli("-q --assembly 1 some.cif -");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out)[0],
              "ATOM      1  C5'  DA B   5      -4.500   6.000   7.000  0.50 30.00      B1   C  ");

    // A copy moved past the columns: refused as PDB, whole as mmCIF.
    put("far.txt", "1\n1 0 0 10000\n0 1 0 0\n0 0 1 0\n");
    put("small.pdb",
        "ATOM      1  CA  ALA A   1      -1.000   2.000   3.000  1.00 10.00           C\n");
    r = cli("-q --ops far.txt --kind 2 small.pdb -");  // 9999.000 still fits
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" 9999.000   2.000   3.000"), std::string::npos) << r.out;
    put("farther.txt", "1\n1 0 0 10001\n0 1 0 0\n0 0 1 0\n");
    r = cli("-q --ops farther.txt --kind 2 small.pdb far.pdb");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("x = 10000"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir / "far.pdb"));
    r = cli("-q --ops farther.txt --kind 2 small.pdb far.cif.gz");
    EXPECT_EQ(r.status, 0) << r.err;
    r = sh("gzip -dc far.cif.gz");
    EXPECT_NE(r.out.find(" 10000.000 2.000 3.000 "), std::string::npos) << r.out;
}

}  // namespace
