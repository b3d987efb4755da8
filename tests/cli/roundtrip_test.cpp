// Structures that talven-cli wrote wrongly as mmCIF, or refused to write,
// each a small file of tests/data/roundtrip: the mmCIF output holds what
// the input gives, and reads back to itself; the PDB output holds it too,
// or refuses it before anything is written, naming the remedy.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/cli/cli_support.hpp"
#include "tests/test_support.hpp"

namespace {

const std::string kInputs = std::string(TALVEN_SOURCE_DIR) + "/tests/data/roundtrip/";

const std::string kAtomSiteLoop =
    "loop_\n"
    "_atom_site.group_PDB\n"
    "_atom_site.id\n"
    "_atom_site.type_symbol\n"
    "_atom_site.label_atom_id\n"
    "_atom_site.label_alt_id\n"
    "_atom_site.label_comp_id\n"
    "_atom_site.label_asym_id\n"
    "_atom_site.label_entity_id\n"
    "_atom_site.label_seq_id\n"
    "_atom_site.pdbx_PDB_ins_code\n"
    "_atom_site.Cartn_x\n"
    "_atom_site.Cartn_y\n"
    "_atom_site.Cartn_z\n"
    "_atom_site.occupancy\n"
    "_atom_site.B_iso_or_equiv\n"
    "_atom_site.pdbx_formal_charge\n"
    "_atom_site.auth_seq_id\n"
    "_atom_site.auth_comp_id\n"
    "_atom_site.auth_asym_id\n"
    "_atom_site.auth_atom_id\n"
    "_atom_site.pdbx_PDB_model_num\n";

const std::string kRemedy = "; write an output ending in .cif (or give --format cif)\n";

// The model files give the placeholder cell 1 x 1 x 1, which the output
// leaves out; the start and end of their one atom's lines.
const std::string kAtom = "ATOM      1  CA  ALA A   1       1.000   ";
const std::string kAtomEnd = "  1.00 20.00      A1   C  \nTER       2      ALA A   1 \n";

class Roundtrip : public ProgramRun {};

// The text after the first line (the block's name).
std::string after_first_line(const std::string& text) {
    return text.substr(text.find('\n') + 1);
}

}  // namespace

TEST_F(Roundtrip, each_input_written_as_mmcif_and_pdb) {
    struct Case {
        const char* input;
        std::string cif;  // the mmCIF output after its first line
        std::string pdb;  // the PDB output, or the report that refuses it
    };
    const Case cases[] = {
        // Names that no quote holds (a quote then a blank, and the other
        // quote last) go into text fields; a quote followed by '#' closes a
        // quoted value, so that name takes the other quote.
        {"quotes-min.cif",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 C \n;x\" '\n;\n . ALA A1 ? . ? 1.000 2.000 3.000 1.00 50.00 ? 1 ALA A \n"
             ";x\" '\n;\n 1\n#\n",
         "ATOM      1 x\" ' ALA A   1       1.000   2.000   3.000  1.00 50.00      A1   C  \n"
         "TER       2      ALA A   1 \nEND\n"},
        {"quotes-min.pdb",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 C \n;x\" '\n;\n . ALA A1 ? . ? 1.000 2.000 3.000 1.00 20.00 ? 1 ALA A \n"
             ";x\" '\n;\n 1\n#\n",
         "ATOM      1 x\" ' ALA A   1       1.000   2.000   3.000  1.00 20.00      A1   C  \n"
         "TER       2      ALA A   1 \nEND\n"},
        {"quotes-atom-name.cif",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 C \n;x\" '\n;\n . ALA A1 ? . ? 1.000 2.000 3.000 1.00 50.00 ? 1 ALA A \n"
             ";x\" '\n;\n 1\n"
             "ATOM 3 C ''\" a' . 'b\" 'c' 'd\" '_2' ? . ? 1.000 2.000 3.000 1.00 50.00 ? 2 'b\" "
             "'c' "
             "\n;d\" '\n;\n ''\" a' 1\n"
             "ATOM 5 C '\" '\"' . ALA B3 ? . ? 1.000 2.000 3.000 1.00 50.00 ? 3 ALA B '\" '\"' 1\n"
             "#\n",
         "talven-cli: quotes-atom-name.cif: the chain identifier 'd\" '' does not fit the PDB "
         "format (one character); write an output ending in .cif (or give --format cif)\n"},
        {"hash.cif",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 C \"'#\" . ALA A1 ? . ? 1.000 2.000 3.000 1.00 50.00 ? 1 ALA A \"'#\" 1\n#\n",
         "ATOM      1 '#   ALA A   1       1.000   2.000   3.000  1.00 50.00      A1   C  \n"
         "TER       2      ALA A   1 \nEND\n"},
        {"hash.pdb",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 C \"'#\" . ALA A1 ? . ? 1.000 2.000 3.000 1.00 20.00 ? 1 ALA A \"'#\" 1\n#\n",
         "ATOM      1 '#   ALA A   1       1.000   2.000   3.000  1.00 20.00      A1   C  \n"
         "TER       2      ALA A   1 \nEND\n"},
        // Numbers past the PDB columns: whole in mmCIF, refused as PDB.
        {"coord-10000.cif",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 C CA . ALA A1 ? . ? 10000.000 2.000 3.000 1.00 20.00 ? 1 ALA A CA 1\n#\n",
         "talven-cli: coord-10000.cif: atom CA of ALA 1 chain 'A' has x = 10000, which does not "
         "fit the PDB format's columns (-999.999 to 9999.999)" +
             kRemedy},
        {"own-output-x20001.cif",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 C CA . ALA A1 ? . ? 20001.000 2.000 3.000 1.00 20.00 ? 1 ALA A CA 1\n#\n",
         "talven-cli: own-output-x20001.cif: atom CA of ALA 1 chain 'A' has x = 20001, which "
         "does not fit the PDB format's columns (-999.999 to 9999.999)" +
             kRemedy},
        {"resnum-minus1000.cif",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 C CA . ALA A1 ? . ? 1.000 2.000 3.000 1.00 20.00 ? -1000 ALA A CA 1\n#\n",
         "talven-cli: resnum-minus1000.cif: the residue number -1000 of chain 'A' does not fit "
         "the PDB format's columns 23-26 (PyMOL reads the hybrid-36 form as another number)" +
             kRemedy},
        {"bfactor-1000.cif",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 C CA . ALA A1 ? . ? 1.000 2.000 3.000 1.00 1000.00 ? 1 ALA A CA 1\n#\n",
         "talven-cli: bfactor-1000.cif: atom CA of ALA 1 chain 'A' has the temperature factor "
         "1000, which does not fit the PDB format's columns 61-66 (-99.99 to 999.99)" +
             kRemedy},
        // The cell at any size, the space group's name whole.
        {"cell-length-123456.cif",
         "#\n_cell.length_a 123456.700\n_cell.length_b 2.000\n_cell.length_c 3.000\n"
         "_cell.angle_alpha 90.00\n_cell.angle_beta 90.00\n_cell.angle_gamma 90.00\n"
         "_symmetry.space_group_name_H-M 'P 21 21 21'\n#\n" +
             kAtomSiteLoop +
             "ATOM 1 C CA . ALA A1 ? . ? 1.000 2.000 3.000 1.00 20.00 ? 1 ALA A CA 1\n#\n",
         "talven-cli: cell-length-123456.cif: the cell's length a = 123456.7 does not fit the PDB "
         "format's CRYST1 record (columns 7-15)" +
             kRemedy},
        {"spacegroup-long.cif",
         "#\n_cell.length_a 10.000\n_cell.length_b 10.000\n_cell.length_c 10.000\n"
         "_cell.angle_alpha 90.00\n_cell.angle_beta 90.00\n_cell.angle_gamma 90.00\n"
         "_symmetry.space_group_name_H-M 'I 41/a m d :2'\n#\n" +
             kAtomSiteLoop +
             "ATOM 1 C CA . ALA A1 ? . ? 1.000 2.000 3.000 1.00 20.00 ? 1 ALA A CA 1\n#\n",
         "CRYST1   10.000   10.000   10.000  90.00  90.00  90.00 I 41/a m d               \n"
         "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.00 20.00      A1   C  \n"
         "TER       2      ALA A   1 \nEND\n"},
        // Models numbered 0 and below: each its own, in mmCIF as in PDB.
        {"models-1-0.cif",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 C CA . ALA A1 ? . ? 1.000 2.000 11.000 1.00 20.00 ? 1 ALA A CA 1\n"
             "ATOM 3 C CA . ALA A1 ? . ? 1.000 2.000 10.000 1.00 20.00 ? 1 ALA A CA 0\n#\n",
         "MODEL        1\n" + kAtom + "2.000  11.000" + kAtomEnd + "ENDMDL\nMODEL        0\n" +
             kAtom + "2.000  10.000" + kAtomEnd + "ENDMDL\nEND\n"},
        {"models-5-3-0-minus2.cif",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 C CA . ALA A1 ? . ? 1.000 2.000 5.000 1.00 20.00 ? 1 ALA A CA 5\n"
             "ATOM 3 C CA . ALA A1 ? . ? 1.000 2.000 3.000 1.00 20.00 ? 1 ALA A CA 3\n"
             "ATOM 5 C CA . ALA A1 ? . ? 1.000 2.000 0.000 1.00 20.00 ? 1 ALA A CA 0\n"
             "ATOM 7 C CA . ALA A1 ? . ? 1.000 2.000 -2.000 1.00 20.00 ? 1 ALA A CA -2\n#\n",
         "MODEL        5\n" + kAtom + "2.000   5.000" + kAtomEnd + "ENDMDL\nMODEL        3\n" +
             kAtom + "2.000   3.000" + kAtomEnd + "ENDMDL\nMODEL        0\n" + kAtom +
             "2.000   0.000" + kAtomEnd + "ENDMDL\nMODEL       -2\n" + kAtom + "2.000  -2.000" +
             kAtomEnd + "ENDMDL\nEND\n"},
        // Numbers with the decimals given: three and two at least, more
        // where the input gives more (an exponent: the shortest form that
        // reads back).
        {"digits.cif",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 C CA . ALA A1 ? . ? 1.23456 -0.500 3.000 0.333 12.345 ? 1 ALA A CA 1\n"
             "ATOM 2 C CB . ALA A1 ? . ? -0.0001234 15.000 10000.100 0.333 7.00 ? 1 ALA A CB 1\n"
             "ATOM 3 C C . ALA A1 ? . ? 0.123456789012 2.000 3.000 0.334 20.50 ? 1 ALA A C 1\n"
             "#\n",
         "talven-cli: digits.cif: atom CB of ALA 1 chain 'A' has z = 10000.1, which does not fit "
         "the PDB format's columns (-999.999 to 9999.999)" +
             kRemedy},
        // Charges as CIF writes them: +2, 2, 2+, -1, 1-, 0.
        {"charges.cif",
         "#\n" + kAtomSiteLoop +
             "HETATM 1 ZN ZN . ZN A1 ? . ? 1.000 2.000 3.000 1.00 20.00 2 1 ZN A ZN 1\n"
             "HETATM 2 ZN ZN . ZN A1 ? . ? 1.000 2.000 3.000 1.00 20.00 2 2 ZN A ZN 1\n"
             "HETATM 3 ZN ZN . ZN A1 ? . ? 1.000 2.000 3.000 1.00 20.00 2 3 ZN A ZN 1\n"
             "HETATM 4 CL CL . CL A1 ? . ? 1.000 2.000 3.000 1.00 20.00 -1 4 CL A CL 1\n"
             "HETATM 5 CL CL . CL A1 ? . ? 1.000 2.000 3.000 1.00 20.00 -1 5 CL A CL 1\n"
             "HETATM 6 NA NA . NA A1 ? . ? 1.000 2.000 3.000 1.00 20.00 ? 6 NA A NA 1\n#\n",
         "HETATM    1 ZN    ZN A   1       1.000   2.000   3.000  1.00 20.00      A1  ZN2+\n"
         "HETATM    2 ZN    ZN A   2       1.000   2.000   3.000  1.00 20.00      A1  ZN2+\n"
         "HETATM    3 ZN    ZN A   3       1.000   2.000   3.000  1.00 20.00      A1  ZN2+\n"
         "HETATM    4 CL    CL A   4       1.000   2.000   3.000  1.00 20.00      A1  CL1-\n"
         "HETATM    5 CL    CL A   5       1.000   2.000   3.000  1.00 20.00      A1  CL1-\n"
         "HETATM    6 NA    NA A   6       1.000   2.000   3.000  1.00 20.00      A1  NA  \n"
         "TER       7       NA A   6 \nEND\n"},
        // What the PDB columns cannot hold: a chain with a blank inside, a
        // model number past four columns, names longer than the columns.
        {"chain-blank.cif",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 C CA . ALA 'A B_1' ? . ? 1.000 2.000 3.000 1.00 20.00 ? 1 ALA 'A B' CA 1\n#\n",
         "talven-cli: chain-blank.cif: the chain identifier 'A B' does not fit the PDB format "
         "(one character)" +
             kRemedy},
        {"model-10000.cif",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 C CA . ALA A1 ? . ? 1.000 2.000 3.000 1.00 20.00 ? 1 ALA A CA 1\n"
             "ATOM 3 C CA . ALA A1 ? . ? 1.000 2.000 4.000 1.00 20.00 ? 1 ALA A CA 10000\n#\n",
         "talven-cli: model-10000.cif: the model number 10000 does not fit the PDB format's MODEL "
         "record (columns 11-14, -999 to 9999)" +
             kRemedy},
        {"long-atom-name.cif",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 H HD211 . LEU A1 ? . ? 1.000 2.000 3.000 1.00 20.00 ? 1 LEU A HD211 1\n"
             "ATOM 2 H HD212 . LEU A1 ? . ? 1.000 2.000 4.000 1.00 20.00 ? 1 LEU A HD212 1\n"
             "ATOM 3 C C_a_very_long_atom_name_of_40_characters . LEU A1 ? . ? 1.000 2.000 5.000 "
             "1.00 20.00 ? 1 LEU A C_a_very_long_atom_name_of_40_characters 1\n#\n",
         "talven-cli: long-atom-name.cif: the atom name 'HD211' (residue 1 of chain 'A') does not "
         "fit the PDB format (four characters at most)" +
             kRemedy},
        {"long-chain.cif",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 C CA . ALA AB-12_1 ? . ? 1.000 2.000 3.000 1.00 20.00 ? 1 ALA AB-12 CA 1\n"
             "ATOM 3 C CA . ALA ABCDEFGHIJKLMNOP_2 ? . ? 1.000 2.000 4.000 1.00 20.00 ? 1 ALA "
             "ABCDEFGHIJKLMNOP CA 1\n#\n",
         "talven-cli: long-chain.cif: the chain identifier 'AB-12' does not fit the PDB format "
         "(one character)" +
             kRemedy},
        // A residue that one model gives as ATOM and another as HETATM
        // records: in each model as its first row there says, HETATM records
        // with chain 9 for the blank chain.
        {"het-across-models.cif",
         "#\n" + kAtomSiteLoop +
             "ATOM 1 C CA . LIG 1 ? . ? 1.000 2.000 3.000 1.00 50.00 ? 5 LIG ? CA 1\n"
             "HETATM 3 C CA . LIG 91 ? . ? 1.000 2.000 3.000 1.00 50.00 ? 5 LIG 9 CA 2\n"
             "HETATM 4 C CB . LIG 91 ? . ? 1.000 2.000 3.000 1.00 50.00 ? 5 LIG 9 CB 2\n#\n",
         "MODEL        1\n"
         "ATOM      1  CA  LIG     5       1.000   2.000   3.000  1.00 50.00       1   C  \n"
         "TER       2      LIG     5 \nENDMDL\nMODEL        2\n"
         "HETATM    1  CA  LIG 9   5       1.000   2.000   3.000  1.00 50.00      91   C  \n"
         "HETATM    2  CB  LIG 9   5       1.000   2.000   3.000  1.00 50.00      91   C  \n"
         "TER       3      LIG 9   5 \nENDMDL\nEND\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        write_file(dir / c.input, read_file(kInputs + c.input));
        RunResult r = cli(std::string("-q ") + c.input + " out.cif");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string written = file("out.cif");
        EXPECT_EQ(after_first_line(written), c.cif);
        // Read back, it writes itself again.
        r = cli("-q out.cif again.cif");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(after_first_line(file("again.cif")), after_first_line(written));

        r = cli(std::string("-q ") + c.input + " out.pdb");
        if (c.pdb.rfind("talven-cli: ", 0) == 0) {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, c.pdb);
            EXPECT_FALSE(file_exists(dir / "out.pdb"));
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(file("out.pdb"), c.pdb);
        }
        std::remove((dir / "out.pdb").c_str());

        // --format auto: the PDB output where the format holds it, else the
        // mmCIF one, named in the summary.
        const bool refused = c.pdb.rfind("talven-cli: ", 0) == 0;
        r = cli(std::string("--format auto ") + c.input + " auto");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string chosen = refused ? "auto.cif" : "auto.pdb";
        EXPECT_NE(r.err.find("; wrote " + chosen + "\n"), std::string::npos) << r.err;
        EXPECT_FALSE(file_exists(dir / (refused ? "auto.pdb" : "auto.cif")));
        if (refused) {
            EXPECT_EQ(after_first_line(file(chosen)), c.cif);
        } else {
            EXPECT_EQ(file(chosen), c.pdb);
        }
        std::remove((dir / chosen).c_str());
    }
}

// A PDB file's numbers with more decimals than the columns' own (a point
// moved left) and a charge written "+2": kept in the mmCIF output; a copy's
// moved coordinates with the most decimals of the atom's three.
TEST_F(Roundtrip, decimals_and_charges_of_a_pdb_file) {
    write_file(
        dir / "digits.pdb",
        "ATOM      1  CA  ALA A   1     1.23456   2.000  -3.5  0.333312.345           C+2\n");
    write_file(dir / "ops.txt", "2\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 -1 0 10\n1 0 0 0\n0 0 1 0\n");
    RunResult r = cli("-q --ops ops.txt --kind 2 digits.pdb copies.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cif = file("copies.cif");
    EXPECT_NE(cif.find("\nATOM 1 C CA . ALA A1 ? . ? 1.23456 2.000 -3.500 0.3333 12.345 2 1 ALA A "
                       "CA 1\nATOM 3 C CA . ALA A-2_2 ? . ? 8.00000 1.23456 -3.50000 0.3333 "
                       "12.345 2 1 ALA A-2 CA 1\n#\n"),
              std::string::npos)
        << cif;
    r = cli("-q digits.pdb digits_out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("digits_out.pdb"),
              "ATOM      1  CA  ALA A   1       1.235   2.000  -3.500  0.33 12.35      A1   C2+\n"
              "TER       2      ALA A   1 \nEND\n");
}

// An output of ours reads back as it was written: a copy moved 20,000
// angstrom along x, and the cell.
TEST_F(Roundtrip, an_mmcif_output_reads_back_to_itself) {
    write_file(dir / "small.pdb",
               "CRYST1   40.000   50.000   60.000  90.00  90.00  90.00 P 21 21 21    4\n"
               "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.00 10.00           C\n");
    write_file(dir / "far.txt", "1\n1 0 0 20000\n0 1 0 0\n0 0 1 0\n");
    RunResult r = cli("-q --ops far.txt --kind 2 small.pdb far.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(file("far.cif").find(" 20001.000 2.000 3.000 "), std::string::npos);
    r = cli("-q far.cif again.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(after_first_line(file("again.cif")), after_first_line(file("far.cif")));
    r = cli("-q small.pdb cell.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    r = cli("-q cell.cif again.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(after_first_line(file("again.cif")), after_first_line(file("cell.cif")));
    EXPECT_NE(file("again.cif").find("_symmetry.space_group_name_H-M 'P 21 21 21'\n"),
              std::string::npos);

    // A space group's name longer than the output's buffer, whole.
    std::string name = "P 1";
    while (name.size() < 100000) name += " x";
    write_file(dir / "long.cif",
               "data_long\n_cell.length_a 10\n_cell.length_b 10\n"
               "_cell.length_c 10\n_symmetry.space_group_name_H-M '" +
                   name +
                   "'\nloop_\n_atom_site.id\n_atom_site.Cartn_x\n"
                   "_atom_site.Cartn_y\n_atom_site.Cartn_z\n1 1 2 3\n");
    r = cli("-q long.cif long_out.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(file("long_out.cif").find("_symmetry.space_group_name_H-M '" + name + "'\n#\n"),
              std::string::npos);

    // An atom name and a chain longer than the output's buffer, whole.
    const std::string atom(100000, 'N');
    const std::string chain(70000, 'C');
    write_file(dir / "names.cif",
               "data_names\nloop_\n_atom_site.id\n_atom_site.auth_atom_id\n"
               "_atom_site.auth_asym_id\n_atom_site.Cartn_x\n"
               "_atom_site.Cartn_y\n_atom_site.Cartn_z\n1 " +
                   atom + " " + chain + " 1 2 3\n");
    r = cli("-q names.cif names_out.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(file("names_out.cif").find(" " + atom + " . ? " + chain + "_1 ? . ? 1.000 2.000 "),
              std::string::npos);
    r = cli("-q names_out.cif again.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(after_first_line(file("again.cif")), after_first_line(file("names_out.cif")));
}
