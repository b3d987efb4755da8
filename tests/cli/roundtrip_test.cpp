// Structures that talven-cli wrote wrongly as mmCIF, or refused to write,
// each a small file of tests/data/roundtrip: the mmCIF output holds what
// the input gives, and reads back to itself; the PDB output holds it too,
// or refuses it before anything is written, naming the remedy.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

class Roundtrip : public testing::Test {
  protected:
    RunResult cli(const std::string& arguments) {
        return run_shell(dir.path, "", std::string("exec '") + TALVEN_CLI_EXE + "' " + arguments);
    }
    std::string file(const std::string& name) { return read_file(dir / name); }

    TempDir dir;
};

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
             "ATOM 3 C ''\" a' . 'b\" 'c' d\"'_2 ? . ? 1.000 2.000 3.000 1.00 50.00 ? 2 'b\" 'c' "
             "\n;d\" '\n;\n ''\" a' 1\n"
             "ATOM 5 C '\" '\"' . ALA B3 ? . ? 1.000 2.000 3.000 1.00 50.00 ? 3 ALA B '\" '\"' 1\n"
             "#\n",
         "talven-cli: quotes-atom-name.cif: the chain identifier 'd\"' does not fit the PDB "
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
    }
}
