// The bonds of the default output: CONECT records renumbered to the serials
// written, per copy and between copies; _struct_conn rows naming the
// partners as the output names them; the refusal past the serials' columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"
#include "tests/test_support.hpp"

namespace {

std::vector<std::string> records(const std::string& text, const std::string& name) {
    std::vector<std::string> found;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind(name, 0) == 0) found.push_back(line);
    }
    return found;
}

class Bonds : public testing::Test {
  protected:
    RunResult cli(const std::string& arguments) { return run_cli(dir.path, arguments); }
    void put(const std::string& name, const std::string& bytes) { write_file(dir / name, bytes); }
    std::string file(const std::string& name) { return read_file(dir / name); }

    TempDir dir;
};

// Serials with gaps, a TER record between, a B position left out: the
// pairs are renumbered, listed as given (a double bond twice), and a pair
// with the B atom is gone.
const std::string kLigand =
    atom_line("ATOM", 10, " N", ' ', "GLY", 'A', 1, 1.0) +
    atom_line("ATOM", 11, " CA", ' ', "GLY", 'A', 1, 2.4) + "TER      12      GLY A   1\n" +
    atom_line("HETATM", 20, " C1", 'A', "LIG", 'A', 101, 10.0) +
    atom_line("HETATM", 21, " C1", 'B', "LIG", 'A', 101, 10.2) +
    atom_line("HETATM", 22, " O1", ' ', "LIG", 'A', 101, 11.3) +
    "CONECT   20   22   22\nCONECT   21   22\nCONECT   22   20   20   21\nCONECT   11   20\n"
    "CONECT   99   20\n";

TEST_F(Bonds, conect_records_renumbered_and_as_listed) {
    put("in.pdb", kLigand);
    RunResult r = cli("in.pdb out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("1 copy, 2 bonds; wrote"), std::string::npos) << r.err;
    const std::string out = file("out.pdb");
    EXPECT_EQ(records(out, "CONECT"),
              (std::vector<std::string>{"CONECT    4    5    5", "CONECT    5    4    4",
                                        "CONECT    2    4"}));
    // After the atoms, before END.
    EXPECT_EQ(lines_of(out).back(), "END");
    EXPECT_LT(out.find("HETATM"), out.find("CONECT"));

    // --classic and the dialogue write none.
    r = cli("-q --classic in.pdb classic.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(records(file("classic.pdb"), "CONECT").empty());
    RunResult d =
        run_shell(dir.path, "in.pdb\ndialogue.pdb\n2\n", std::string("exec '") + TALVEN_EXE + "'");
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(file("dialogue.pdb"), file("classic.pdb"));

    // The mmCIF output: each pair once, between residues only.
    r = cli("-q in.pdb out.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows = records(file("out.cif"), "covale");
    ASSERT_EQ(rows.size(), 1u) << file("out.cif");
    EXPECT_EQ(rows[0],
              "covale1 covale A1 GLY . CA ? ? A GLY 1 1_555 A2 LIG . C1 ? ? A LIG 101 1_555 ?");
}

// Every copy holds its bonds, numbered as its lines are.
TEST_F(Bonds, every_copy_holds_its_bonds) {
    put("in.pdb", kLigand);
    put("ops.txt", "2\n1 0 0 0\n0 1 0 0\n0 0 1 0\n1 0 0 50\n0 1 0 0\n0 0 1 0\n");
    RunResult r = cli("--ops ops.txt --kind 2 --map map.tsv in.pdb out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("2 copies, 4 bonds within copies and 0 between them"), std::string::npos)
        << r.err;
    // Copy 2 starts after copy 1's four atoms and two TER records.
    EXPECT_EQ(records(file("out.pdb"), "CONECT"),
              (std::vector<std::string>{"CONECT    4    5    5", "CONECT    5    4    4",
                                        "CONECT    2    4", "CONECT   10   11   11",
                                        "CONECT   11   10   10", "CONECT    8   10"}));
    std::vector<std::string> map = lines_of(file("map.tsv"));
    ASSERT_EQ(map.size(), 5u);
    EXPECT_EQ(map[1].substr(map[1].size() - 4), "\t1\t0");  // A1: the GLY - LIG link
    EXPECT_EQ(map[2].substr(map[2].size() - 4), "\t1\t0");  // A2: the ligand's C1 - O1
}

// mmCIF rows of every type, by label_asym_id; a double bond listed twice
// each way; partners in positions not written left out.
TEST_F(Bonds, struct_conn_rows_as_conect_records) {
    put("in.cif",
        "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.label_atom_id\n"
        "_atom_site.label_alt_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n"
        "_atom_site.auth_seq_id\n_atom_site.auth_asym_id\n_atom_site.Cartn_x\n"
        "_atom_site.Cartn_y\n_atom_site.Cartn_z\n_atom_site.occupancy\n"
        "_atom_site.B_iso_or_equiv\n"
        "ATOM 1 SG . CYS A 5 A 0 0 0 1 20\n"
        "ATOM 2 SG A CYS A 9 A 2.1 0 0 0.5 20\n"
        "ATOM 3 SG B CYS A 9 A 2.3 0 0 0.5 20\n"
        "ATOM 4 SG . CYS B 3 A 9 0 0 1 20\n"
        "ATOM 5 CB . CYS B 3 A 10 0 0 1 20\n"
        "#\nloop_\n_struct_conn.id\n_struct_conn.conn_type_id\n"
        "_struct_conn.ptnr1_label_asym_id\n_struct_conn.ptnr1_auth_seq_id\n"
        "_struct_conn.ptnr1_label_atom_id\n_struct_conn.pdbx_ptnr1_label_alt_id\n"
        "_struct_conn.ptnr2_label_asym_id\n_struct_conn.ptnr2_auth_seq_id\n"
        "_struct_conn.ptnr2_label_atom_id\n_struct_conn.pdbx_ptnr2_label_alt_id\n"
        "_struct_conn.pdbx_value_order\n"
        "disulf1 disulf A 5 SG . A 9 SG A ?\n"
        "disulf2 disulf A 5 SG . A 9 SG B ?\n"
        "covale1 covale B 3 SG . B 3 CB . doub\n"
        "covale2 covale C 3 SG . B 3 CB . ?\n");
    RunResult r = cli("in.cif out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(", 2 bonds; wrote"), std::string::npos) << r.err;
    EXPECT_EQ(records(file("out.pdb"), "CONECT"),
              (std::vector<std::string>{"CONECT    1    2", "CONECT    2    1",
                                        "CONECT    4    5    5", "CONECT    5    4    4"}));
    r = cli("-q in.cif out.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows = records(file("out.cif"), "disulf");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0],
              "disulf1 disulf A1 CYS . SG ? ? A CYS 5 1_555 A1 CYS . SG ? ? A CYS 9 1_555 ?");
    rows = records(file("out.cif"), "covale");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].substr(rows[0].size() - 5), " doub");
}

// A cysteine beside a twofold whose SG bonds to its image's: the bond joins
// the two copies that --around writes, from either form.
TEST_F(Bonds, link_to_a_symmetry_image_between_copies) {
    for (const char* input : {"twofold_disulfide.pdb", "twofold_disulfide.cif"}) {
        SCOPED_TRACE(input);
        RunResult r = cli("--around 3 --map map.tsv '" + kData + "/" + input + "' out.pdb");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("2 copies, 0 bonds within copies and 1 between them"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(records(file("out.pdb"), "CONECT"),
                  (std::vector<std::string>{"CONECT    6   13", "CONECT   13    6"}));
        std::vector<std::string> map = lines_of(file("map.tsv"));
        ASSERT_EQ(map.size(), 3u);
        EXPECT_EQ(map[1].substr(map[1].size() - 4), "\t0\t1");
        r = cli("-q --around 3 '" + kData + "/" + input + "' out.cif");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> rows = records(file("out.cif"), "disulf");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(
            rows[0],
            "disulf1 disulf A1 CYS . SG ? ? A CYS 1 1_555 A-2_2 CYS . SG ? ? A-2 CYS 1 1_555 ?");
        // One copy: the image is not written, nor the bond.
        r = cli("'" + kData + "/" + input + "' one.pdb");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("1 copy, 0 bonds; wrote"), std::string::npos) << r.err;
        EXPECT_TRUE(records(file("one.pdb"), "CONECT").empty());
    }
}

// A blank chain, which the atom table keeps blank for ATOM records and as
// '9' for HETATM ones: a link names it blank either way.
TEST_F(Bonds, link_of_a_blank_chain) {
    std::string given = read_file(kData + "/twofold_disulfide.pdb");
    for (size_t at = given.find(" A "); at != std::string::npos; at = given.find(" A ", at)) {
        given[at + 1] = ' ';
    }
    put("blank.pdb", given);
    RunResult r = cli("--around 3 blank.pdb out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("0 bonds within copies and 1 between them"), std::string::npos) << r.err;
    EXPECT_EQ(records(file("out.pdb"), "CONECT"),
              (std::vector<std::string>{"CONECT    6   13", "CONECT   13    6"}));
}

// An assembly whose operators include the image (the twofold, given as
// BIOMT rows) holds the link between its copies; one whose second operator
// is another (a shift along y) holds none.
TEST_F(Bonds, link_between_copies_of_an_assembly) {
    const std::string given = read_file(kData + "/twofold_disulfide.pdb");
    const std::string head =
        "REMARK 350 BIOMOLECULE: 1\n"
        "REMARK 350 APPLY THE FOLLOWING TO CHAINS: A\n"
        "REMARK 350   BIOMT1   1  1.000000  0.000000  0.000000        0.00000\n"
        "REMARK 350   BIOMT2   1  0.000000  1.000000  0.000000        0.00000\n"
        "REMARK 350   BIOMT3   1  0.000000  0.000000  1.000000        0.00000\n";
    const std::string twofold =
        "REMARK 350   BIOMT1   2 -1.000000  0.000000  0.000000        0.00000\n"
        "REMARK 350   BIOMT2   2  0.000000  1.000000  0.000000        0.00000\n"
        "REMARK 350   BIOMT3   2  0.000000  0.000000 -1.000000        0.00000\n";
    const std::string shift =
        "REMARK 350   BIOMT1   2  1.000000  0.000000  0.000000        0.00000\n"
        "REMARK 350   BIOMT2   2  0.000000  1.000000  0.000000       20.00000\n"
        "REMARK 350   BIOMT3   2  0.000000  0.000000  1.000000        0.00000\n";
    put("twofold.pdb", head + twofold + given);
    put("shift.pdb", head + shift + given);
    RunResult r = cli("--assembly 1 twofold.pdb out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("2 copies, 0 bonds within copies and 1 between them"), std::string::npos)
        << r.err;
    EXPECT_EQ(records(file("out.pdb"), "CONECT"),
              (std::vector<std::string>{"CONECT    6   13", "CONECT   13    6"}));
    r = cli("--assembly 1 shift.pdb out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("2 copies, 0 bonds within copies and 0 between them"), std::string::npos)
        << r.err;
    EXPECT_TRUE(records(file("out.pdb"), "CONECT").empty());
}

// A zinc on the twofold of an assembly, bonded to a histidine: written once,
// in the first copy, and both copies' histidines bonded to it; the second's
// bond is one between copies. --keep-overlaps writes a zinc per copy, each
// bonded to its own histidine. --ops gives the same copies.
TEST_F(Bonds, bonds_to_an_atom_written_once_reach_it) {
    const std::string input = "'" + kData + "/copies/twofold_zinc.pdb'";
    put("ops.txt", "2\n1 0 0 0\n0 1 0 0\n0 0 1 0\n-1 0 0 20\n0 -1 0 0\n0 0 1 0\n");
    for (const std::string source : {"--assembly 1", "--ops ops.txt --kind 2"}) {
        SCOPED_TRACE(source);
        RunResult r = cli(source + " --map map.tsv " + input + " out.pdb");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("2 copies, 1 atom written once"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("1 bond within copies and 1 between them"), std::string::npos)
            << r.err;
        // NE2 3 and 9, the one zinc 5 (copy 2 holds no zinc line).
        const std::string out = file("out.pdb");
        EXPECT_EQ(records(out, "HETATM").size(), 1u) << out;
        EXPECT_EQ(records(out, "CONECT"),
                  (std::vector<std::string>{"CONECT    3    5", "CONECT    5    3",
                                            "CONECT    9    5", "CONECT    5    9"}));
        std::vector<std::string> map = lines_of(file("map.tsv"));
        ASSERT_EQ(map.size(), 4u);
        EXPECT_EQ(map[1].substr(map[1].size() - 4), "\t1\t0");  // A1: the first histidine
        EXPECT_EQ(map[2].substr(map[2].size() - 4), "\t0\t0");  // A2: the zinc
        EXPECT_EQ(map[3].substr(map[3].size() - 4), "\t0\t1");  // A3: the second histidine
        r = cli("-q " + source + " " + input + " out.cif");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(records(file("out.cif"), "covale"),
                  (std::vector<std::string>{
                      "covale1 covale A1 HIS . NE2 ? ? A HIS 1 1_555 A2 ZN . ZN ? ? A ZN 101 "
                      "1_555 ?",
                      "covale2 covale A-2_3 HIS . NE2 ? ? A-2 HIS 1 1_555 A2 ZN . ZN ? ? A ZN 101 "
                      "1_555 ?"}));
        r = cli("--keep-overlaps " + source + " " + input + " whole.pdb");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("2 bonds within copies and 0 between them"), std::string::npos)
            << r.err;
        EXPECT_EQ(records(file("whole.pdb"), "CONECT"),
                  (std::vector<std::string>{"CONECT    3    5", "CONECT    5    3",
                                            "CONECT    9   11", "CONECT   11    9"}));
    }
}

// Two atoms, one on the x axis and one on the y axis, bonded; the four
// copies of 222 write each twice: every copy's bond joins the atoms written
// where it places its two, the last copy's two of other copies: the four
// sides of a square, each once.
TEST_F(Bonds, bond_between_atoms_two_copies_write) {
    put("in.pdb",
        "HETATM    1  C1  LIG A   1       1.000   0.000   0.000  0.50 20.00           C\n"
        "HETATM    2  C2  LIG A   1       0.000   1.000   0.000  0.50 20.00           C\n"
        "CONECT    1    2\nCONECT    2    1\n");
    put("d2.txt",
        "4\n1 0 0 0\n0 1 0 0\n0 0 1 0\n1 0 0 0\n0 -1 0 0\n0 0 -1 0\n-1 0 0 0\n0 1 0 0\n"
        "0 0 -1 0\n-1 0 0 0\n0 -1 0 0\n0 0 1 0\n");
    RunResult r = cli("--ops d2.txt --kind 2 in.pdb out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("4 copies, 4 atoms written once"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 bond within copies and 3 between them"), std::string::npos) << r.err;
    // C1 1 and 6 (x = 1, -1), C2 2 and 4 (y = 1, -1).
    EXPECT_EQ(records(file("out.pdb"), "CONECT"),
              (std::vector<std::string>{"CONECT    1    2", "CONECT    2    1", "CONECT    1    4",
                                        "CONECT    4    1", "CONECT    6    2", "CONECT    2    6",
                                        "CONECT    6    4", "CONECT    4    6"}));
}

// The same zinc on a crystallographic twofold, its second bond given as a
// link to the histidine's image (2_656): the cell's second copy leaves the
// zinc out, and its bonds to it are those the first copy writes already.
TEST_F(Bonds, links_to_an_atom_written_once_not_written_twice) {
    const std::string input = "'" + kData + "/copies/twofold_zinc.cif'";
    for (const char* source : {"--crystal", "--around 4"}) {
        SCOPED_TRACE(source);
        RunResult r = cli(std::string(source) + " " + input + " out.cif");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("1 atom written once"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("1 bond within copies and 1 between them"), std::string::npos)
            << r.err;
        EXPECT_EQ(records(file("out.cif"), "metalc"),
                  (std::vector<std::string>{
                      "metalc1 metalc A1 HIS . NE2 ? ? A HIS 1 1_555 A2 ZN . ZN ? ? A ZN 101 "
                      "1_555 ?",
                      "metalc2 metalc A-2_3 HIS . NE2 ? ? A-2 HIS 1 1_555 A2 ZN . ZN ? ? A ZN 101 "
                      "1_555 ?"}));
    }
}

// PyMOL reads a CONECT serial as a decimal number: past 99,999 the PDB
// output is refused before anything is written; mmCIF holds it. The file is
// large enough to be read in stretches, and its gzip form in one pass.
TEST_F(Bonds, serial_past_the_columns_refused) {
    std::string text;
    for (int k = 1; k <= 60000; ++k) {
        text += atom_line("ATOM", k, " CA", ' ', "GLY", 'A', k % 9000 + 1, k % 100);
    }
    text += "CONECT    160000\n";
    put("in.pdb", text);
    put("ops.txt", "2\n1 0 0\n0 1 0\n0 0 1\n1 0 0\n0 1 0\n0 0 1\n");
    RunResult r = cli("in.pdb one.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(records(file("one.pdb"), "CONECT"), (std::vector<std::string>{"CONECT    160000"}));
    ASSERT_EQ(run_shell(dir.path, "", "gzip -k in.pdb").status, 0);
    r = cli("in.pdb.gz one_gz.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("one_gz.pdb"), file("one.pdb"));
    r = cli("--keep-overlaps --ops ops.txt --kind 1 in.pdb two.pdb");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("a CONECT record would name the serial number 120001"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("write an output ending in .cif"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir / "two.pdb"));
    r = cli("-q --keep-overlaps --ops ops.txt --kind 1 in.pdb two.cif");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(records(file("two.cif"), "covale").size(), 2u);
}

// An mmCIF input's links alone as CONECT records would leave its HETATM
// records without bonds in PyMOL: none is written, and a note says so.
TEST_F(Bonds, mmcif_links_not_as_conect_beside_hetatm_records) {
    put("in.cif",
        "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.label_atom_id\n"
        "_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.auth_seq_id\n"
        "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
        "ATOM 1 ND2 ASN A 5 0 0 0\nHETATM 2 C1 NAG B 1 1.5 0 0\n"
        "#\nloop_\n_struct_conn.id\n_struct_conn.conn_type_id\n"
        "_struct_conn.ptnr1_label_asym_id\n_struct_conn.ptnr1_auth_seq_id\n"
        "_struct_conn.ptnr1_label_atom_id\n_struct_conn.ptnr2_label_asym_id\n"
        "_struct_conn.ptnr2_auth_seq_id\n_struct_conn.ptnr2_label_atom_id\n"
        "covale1 covale A 5 ND2 B 1 C1\n");
    RunResult r = cli("in.cif out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("note: in.cif: its _struct_conn bonds are not written as CONECT"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(records(file("out.pdb"), "CONECT").empty());
    r = cli("-q in.cif out.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(records(file("out.cif"), "covale").size(), 1u);
}

}  // namespace
