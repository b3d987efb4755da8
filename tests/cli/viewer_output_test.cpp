// The output made for PyMOL: its lines, segments and numbering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"

namespace {

// Checks the PDB text written for viewing at three depths: a small file compared byte for byte,
// larger inputs passed to a shared layout check, and one run big enough to take the counters past
// their decimal range. Each test puts its inputs in the folder, runs the program and reads back
// out.pdb. The expected text of the small file shows the numbering that the last test relies on: a
// TER takes a serial of its own, and a segment is the chain letter followed by a running number.
TEST_F(Cli, viewer_output_of_small_inputs) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Position B of the CA atom is dropped and the letter A blanked. The atom without a chain goes
    // under chain 9 as segment 92, between A1 and B3. Atoms 1 and 2 are followed by TER 3, so the
    // next atom is 4; serials and segments both start again in model 2.
    const Case cases[] = {
        {"models.pdb",
         "HEADER    VIEWER OUTPUT\n"
         "CRYST1   40.000   50.000   60.000  90.00  90.00  90.00 P 1           1\n"
         "MODEL        1\n"
         "ATOM      1  N   ALA A  52A     -1.000   2.000   3.000  1.00 10.00           N\n"
         "ATOM      2  CA AALA A  52A     -1.100   2.100   3.100  0.60 11.00           C\n"
         "ATOM      3  CA BALA A  52A     -1.200   2.200   3.200  0.40 12.00           C\n"
         "HETATM    4 CA    CA   301       4.000  -2.000   0.500  1.00 45.00\n"
         "HETATM    5  O   HOH B 401       7.000   8.000   9.000  1.00 50.00           O1-\n"
         "ENDMDL\n"
         "MODEL        2\n"
         "ATOM      1  N   ALA A  52A     -1.500   2.000   3.000  1.00 10.00           N\n"
         "HETATM    2 CA    CA   301       4.500  -2.000   0.500  1.00 45.00\n"
         "ENDMDL\n"
         "END\n",
         "CRYST1   40.000   50.000   60.000  90.00  90.00  90.00 P 1           1\n"
         "MODEL        1\n"
         "ATOM      1  N   ALA A  52A     -1.000   2.000   3.000  1.00 10.00      A1   N  \n"
         "ATOM      2  CA  ALA A  52A     -1.100   2.100   3.100  0.60 11.00      A1   C  \n"
         "TER       3      ALA A  52A\n"
         "HETATM    4 CA    CA 9 301       4.000  -2.000   0.500  1.00 45.00      92  CA  \n"
         "TER       5       CA 9 301 \n"
         "HETATM    6  O   HOH B 401       7.000   8.000   9.000  1.00 50.00      B3   O1-\n"
         "TER       7      HOH B 401 \n"
         "ENDMDL\n"
         "MODEL        2\n"
         "ATOM      1  N   ALA A  52A     -1.500   2.000   3.000  1.00 10.00      A1   N  \n"
         "TER       2      ALA A  52A\n"
         "HETATM    3 CA    CA 9 301       4.500  -2.000   0.500  1.00 45.00      92  CA  \n"
         "TER       4       CA 9 301 \n"
         "ENDMDL\n"
         "END\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.name, c.input);
        RunResult r = cli(std::string("-q ") + c.name + " out.pdb");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(file("out.pdb"), c.expected);
    }
}

TEST_F(Cli, viewer_output_layout_with_and_without_operators) {
    put("generated.pdb", generated_structure());
    put("mixed.pdb", mixed_uncut());
    copy_in(kExamples + "/ops_rot.txt", "ops.txt");
    // `cell` tells whether a run without operators keeps the cell; with operators none is expected
    // for any input.
    struct Case {
        std::string input;
        bool cell;
    };
    std::vector<Case> cases = {{kExamples + "/two_chains.pdb", true},
                               {kExamples + "/two_chains.cif.gz", true},
                               {"mixed.pdb", false},
                               {"generated.pdb", true}};
    // The archive is optional: without it these cases are left out and the test still runs.
    if (file_exists(kArchive)) {
        // Three models, and a placeholder cell that the output leaves out.
        cases.push_back({kArchive + "/1LCD.pdb.gz", false});
        cases.push_back({kArchive + "/2BEG.cif.gz", false});  // ten models
    }
    for (const Case& c : cases) {
        for (bool operators : {false, true}) {
            SCOPED_TRACE(c.input + (operators ? " with operators" : ""));
            // The input path is quoted for the shell, as the examples folder may have a space in
            // its path.
            RunResult r = cli(std::string("-q ") + (operators ? "--ops ops.txt --kind 1 " : "") +
                              "'" + c.input + "' out.pdb");
            if (operators && c.input == "mixed.pdb") {
                // Its x of 9999.999 turned to -9999.999: past the columns.
                EXPECT_EQ(r.status, 2);
                // -9999.999 takes nine characters and a coordinate field holds eight, so the run
                // must stop and name the value.
                EXPECT_NE(r.err.find("x = -9999.999"), std::string::npos) << r.err;
                continue;
            }
            ASSERT_EQ(r.status, 0) << r.err;
            expect_viewer_layout(file("out.pdb"), c.cell && !operators);
        }
    }
}

// Segment 1000 is "A00" and serial 100000 is "A0000": 1000 copies of a
// chain of 100 atoms.
TEST_F(Cli, hybrid36_segments_and_serials) {
    std::string chain;
    char line[96];
    for (int i = 1; i <= 100; ++i) {
        std::snprintf(
            line, sizeof line,
            "ATOM  %5d  CA  GLY A%4d      10.000   5.000   2.500  1.00 20.00           C\n", i, i);
        chain += line;
    }
    put("chain.pdb", chain);
    std::string ops = "1000\n";
    // Every operator is the identity, so all the copies lie on one another; the run asks to keep
    // overlaps so that all 1000 are written.
    for (int i = 0; i < 1000; ++i) ops += "1 0 0\n0 1 0\n0 0 1\n";
    put("ops.txt", ops);
    RunResult r = cli("-q --keep-overlaps --ops ops.txt --kind 1 chain.pdb out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(file("out.pdb"));
    // The indexes below count back from the end, and this keeps the unsigned subtraction from
    // wrapping.
    ASSERT_GT(lines.size(), 202u);
    // ..., last atom of copy 999, TER, 100 atoms of copy 1000, TER, END
    EXPECT_EQ(lines[lines.size() - 104].substr(72, 4), "A999");
    // From the end: END is 1, TER 2, the atoms of copy 1000 are 3 to 102, the TER before them 103,
    // and the last atom of copy 999 is 104.
    EXPECT_EQ(lines[lines.size() - 102].substr(72, 4), "AA00");
    EXPECT_EQ(lines[lines.size() - 3].substr(72, 4), "AA00");
    // A copy takes 101 serials, TER included, so 990 copies end at 99990. Serial 99999 is then the
    // ninth atom of copy 991 and the next line is an atom too, not a TER.
    auto last_decimal = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return starts_with(l, "ATOM  99999 ");
    });
    ASSERT_NE(last_decimal, lines.end());
    EXPECT_TRUE(starts_with(*(last_decimal + 1), "ATOM  A0000 ")) << *(last_decimal + 1);
}

}  // namespace
