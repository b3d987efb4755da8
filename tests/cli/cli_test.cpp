// Whole runs of the built talven-cli in a fresh folder: the files it writes,
// standard output and error, and the exit status; next to the talven
// dialogue where --classic must write the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.hpp"

namespace {

const std::string kExamples = std::string(TALVEN_SOURCE_DIR) + "/examples";
const std::string kData = std::string(TALVEN_SOURCE_DIR) + "/tests/data";
// Real entries from the archive, as Debian's Biopython documentation ships them.
const std::string kArchive = "/usr/share/doc/python-biopython-doc/Tests/PDB";

// compare cuts the count to the length of text, so a text shorter than start compares unequal and
// nothing throws: "ATO" does not start with "ATOM  ". An empty start matches every text.
bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string& text, const std::string& end) {
    // The size check has to come first. With a text shorter than end the unsigned subtraction
    // would wrap round, and compare throws out_of_range for a position past the end.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Empty when equal; else the first line where they differ, for a short message
// about outputs of megabytes.
std::string first_difference(const std::string& expected, const std::string& actual) {
    // The whole strings decide equality; the split into lines below only finds the place to
    // report.
    if (expected == actual) return "";
    std::vector<std::string> a = lines_of(expected), b = lines_of(actual);
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        std::string x = i < a.size() ? a[i] : "<none>";
        std::string y = i < b.size() ? b[i] : "<none>";
        if (x != y) {
            return "line " + std::to_string(i + 1) + "\n expected: " + x + "\n   actual: " + y;
        }
    }
    // Reached when the strings differ but split into the same lines, as when one of them lacks its
    // last newline.
    return "same lines, different line ends";
}

// Four chains with alternate positions (A kept; B and C left out, also
// where no A exists), insertion codes, a zinc and waters without a chain
// between and after them, lines without element columns, two models.
std::string generated_structure() {
    std::string text =
        "HEADER    GENERATED\n"
        "CRYST1   80.000   80.000   80.000  90.00  90.00  90.00 P 1           1\n";
    // The names fill columns 13 to 16, leading blank included. elements[k] belongs to names[k], so
    // both arrays must keep the same order and the five entries that the loop over k reads.
    const char* names[] = {" N  ", " CA ", " C  ", " O  ", " CB "};
    const char* elements[] = {" N", " C", " C", " O", " C"};
    // One buffer serves the MODEL lines and, captured by reference, the atom lines. Each use is
    // appended to text before the next one overwrites it.
    char line[128];
    for (int model = 1; model <= 2; ++model) {
        std::snprintf(line, sizeof line, "MODEL     %4d\n", model);
        text += line;
        // Serials start again in each model. A model has 2545 atom records: 626 in each of the
        // four chains (600, and one more alternate in each of 17 SER and 9 LYS residues), one zinc
        // and 40 waters.
        int serial = 0;
        auto atom = [&](const char* record, const char* name, char altloc, const char* resn,
                        char chain, int residue, char icode, double occupancy,
                        const char* element) {
            ++serial;
            // The coordinates depend on serial and model alone, so every run makes the same text.
            // Serial 1 of model 1 gives 7919 + 131 = 8050 and x = (8050 - 100000) / 1000 =
            // -91.950; in model 2 it is -91.819. Only x changes with the model. It stays between
            // -100.000 and 99.999, which fits eight columns.
            double x = ((serial * 7919LL + model * 131) % 200000 - 100000) / 1000.0;
            double y = ((serial * 104729LL) % 160000 - 80000) / 1000.0;
            // The LL factor is needed here: from serial 1653 on the product no longer fits a
            // 32-bit int. Dividing by 997 gives z more than three decimals, so the format has to
            // round: serial 1 gives 39709 / 997, written as 39.828.
            double z = ((serial * 1299709LL) % 120000 - 60000) / 997.0;
            std::snprintf(line, sizeof line,
                          "%-6s%5d %-4s%c%3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f", record, serial,
                          name, altloc, resn, chain, residue, icode, x, y, z, occupancy,
                          10.0 + serial % 80);
            text += line;
            // The text so far ends at column 66, after the B factor, so ten blanks bring the
            // two-character element to columns 77 and 78. With a null element the line stays 66
            // columns long.
            if (element) text += std::string(10, ' ') + element;
            text += '\n';
        };
        for (char chain : {'A', 'B', 'C', 'D'}) {
            for (int residue = 1; residue <= 120; ++residue) {
                // Nine residues of each chain, 13, 26 and so on to 117, carry insertion code A.
                char icode = residue % 13 == 0 ? 'A' : ' ';
                for (int k = 0; k < 5; ++k) {
                    // Residues 17, 34 and so on to 119 have no element columns on any of their
                    // atoms. 119 is also a multiple of 7, so alternate positions without an
                    // element occur too.
                    const char* element = residue % 17 == 0 ? nullptr : elements[k];
                    // Only the CB atom (k = 4) gets alternates. The order of the tests settles
                    // residue 77, a multiple of both 7 and 11: it takes the A and B pair here and
                    // not the B and C pair of the next branch.
                    if (k == 4 && residue % 7 == 0) {
                        atom("ATOM", names[k], 'A', "SER", chain, residue, icode, 0.6, element);
                        atom("ATOM", names[k], 'B', "SER", chain, residue, icode, 0.4, element);
                    } else if (k == 4 && residue % 11 == 0) {
                        atom("ATOM", names[k], 'B', "LYS", chain, residue, icode, 0.5, element);
                        atom("ATOM", names[k], 'C', "LYS", chain, residue, icode, 0.5, element);
                    } else {
                        atom("ATOM", names[k], ' ', "ALA", chain, residue, icode, 1.0, element);
                    }
                }
            }
            // TER goes in as plain text and takes no serial, so the zinc after chain B has serial
            // 1253, next after the 2 x 626 atoms before it.
            text += "TER\n";
            if (chain == 'B') atom("HETATM", "ZN", ' ', " ZN", ' ', 301, ' ', 1.0, "ZN");
        }
        for (int water = 0; water < 40; ++water) {
            // The waters are residues 501 to 540. Five of them (501, 510, 519, 528 and 537) have
            // alternate B as their only atom, so keeping only A drops the whole residue.
            atom("HETATM", " O", water % 9 == 0 ? 'B' : ' ', "HOH", ' ', 501 + water, ' ', 1.0,
                 " O");
        }
        text += "ENDMDL\n";
    }
    return text + "END\n";
}

// The fixture of the tests below. googletest builds a new Cli object for each TEST_F, so every
// test has its own dir and shares no files with the others. sh runs any shell line there, cli
// makes one talven-cli run through sh, and dialogue feeds answers to the other program. The two
// expect_ helpers hold the checks that several inputs go through.
class Cli : public testing::Test {
  protected:
    // `command` run by /bin/sh in the test's folder, $TALVEN_CLI naming the
    // built talven-cli.
    RunResult sh(const std::string& command, const std::string& input = "") {
        // The single quotes keep a path with blanks in one piece. The command runs in the same
        // shell after the export, so a limit or trap it sets is in force when talven-cli starts.
        return run_shell(
            dir.path, input,
            std::string("TALVEN_CLI='") + TALVEN_CLI_EXE + "' && export TALVEN_CLI && " + command);
    }
    RunResult cli(const std::string& arguments, const std::string& input = "") {
        // exec puts talven-cli in the place of the shell, so the status is the program's own. The
        // arguments are shell text: a path that may hold blanks needs its own quotes, as
        // expect_classic_as_dialogue gives its input.
        return sh("exec \"$TALVEN_CLI\" " + arguments, input);
    }
    // The talven dialogue given these answers.
    RunResult dialogue(const std::string& answers) { return run_shell(dir.path, answers); }

    // Names are taken relative to dir. Tests that use subfolders create them before calling this,
    // as for D/x.pdb and x/two.pdb.
    void put(const std::string& name, const std::string& bytes) { write_file(dir / name, bytes); }
    void copy_in(const std::string& from, const std::string& name) { put(name, read_file(from)); }
    std::string file(const std::string& name) { return read_file(dir / name); }
    std::vector<std::string> entries(const std::string& folder = ".") {
        return folder_entries(dir / folder);
    }

    // --classic against the dialogue on the plain path and both symmetry
    // paths: the same bytes.
    void expect_classic_as_dialogue(const std::string& input) {
        // Both programs run in dir, so with the operator files copied there the answers and the
        // options can use the same short names. Each call writes the same two files again,
        // whatever the input.
        copy_in(kExamples + "/ops_rot.txt", "ops_rot.txt");
        copy_in(kExamples + "/ops_rot_trn.txt", "ops_rot_trn.txt");
        struct Path {
            const char* answers;
            const char* options;
        };
        const Path paths[] = {{"2\n", ""},
                              {"1\nops_rot.txt\n1\n", "--ops ops_rot.txt --kind 1 "},
                              {"1\nops_rot_trn.txt\n2\n", "--ops ops_rot_trn.txt --kind 2 "}};
        for (const Path& path : paths) {
            SCOPED_TRACE(input + " " + path.options);
            RunResult d = dialogue(input + "\ndialogue.pdb\n" + path.answers);
            // ASSERT returns from this helper only. After a failed dialogue the other paths of
            // this input are skipped, while the caller's loop still goes on to its next input.
            ASSERT_EQ(d.status, 0) << d.err;
            // -q is what allows the check for an empty standard error below, since a good run
            // without it prints a summary line there.
            RunResult c =
                cli(std::string("-q --classic ") + path.options + "'" + input + "' classic.pdb");
            EXPECT_EQ(c.status, 0) << c.err;
            EXPECT_EQ(c.out, "");
            EXPECT_EQ(c.err, "");
            EXPECT_EQ(first_difference(file("dialogue.pdb"), file("classic.pdb")), "");
        }
    }

    // What every output for the viewer holds: END last, after the CONECT
    // records; CRYST1 first when expected and nowhere else; atom lines of 80
    // columns; every model numbered from serial 1 and segment 1, models
    // counted from 1.
    void expect_viewer_layout(const std::string& output, bool cryst1) {
        std::vector<std::string> lines = lines_of(output);
        // front and back are undefined on an empty vector, so an empty output has to end the
        // helper here.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "END");
        // Comparing with cryst1 checks both ways: the record must come first when it is expected
        // and must not when it is not. The loop below then rejects a CRYST1 at any index but 0.
        EXPECT_EQ(starts_with(lines.front(), "CRYST1"), cryst1) << lines.front();
        int models = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (starts_with(line, "ATOM  ") || starts_with(line, "HETATM")) {
                ASSERT_EQ(line.size(), 80u) << "line " << i + 1 << ": " << line;
            } else if (starts_with(line, "MODEL ")) {
                ++models;
                char expected[32];
                // Ten characters and then a number four wide, so the third model must read "MODEL
                // 3". Since models counts the lines met so far, a skipped or repeated number
                // fails.
                std::snprintf(expected, sizeof expected, "MODEL     %4d", models);
                EXPECT_EQ(line, expected);
                // Guards the look at the next line: a MODEL record that ends the output has none.
                ASSERT_LT(i + 1, lines.size());
                // The width is checked before the substr calls, which throw when they start past
                // the end. Indexes 6 to 10 hold the serial. Index 72 holds the chain letter and
                // the segment number starts at 73, so a line with segment A1 gives "1  " there.
                ASSERT_EQ(lines[i + 1].size(), 80u) << lines[i + 1];
                EXPECT_EQ(lines[i + 1].substr(6, 5), "    1") << lines[i + 1];
                EXPECT_EQ(lines[i + 1].substr(73, 3), "1  ") << lines[i + 1];
                // From the second model on, an earlier MODEL line stands above this one, so i - 1
                // is a valid index. The first model has no model before it to close.
                if (models > 1) {
                    EXPECT_EQ(lines[i - 1], "ENDMDL");
                }
            } else if (starts_with(line, "CRYST1")) {
                EXPECT_EQ(i, 0u);
            }
        }
        // Starts at the line before END and walks back over the CONECT records, so last ends on
        // the final line that is not one. For ENDMDL, CONECT, CONECT, END that is ENDMDL, as the
        // last check demands when there are models. The loop over the lines before it then shows
        // that no CONECT stands earlier.
        size_t last = lines.size() - 2;
        while (last > 0 && starts_with(lines[last], "CONECT")) --last;
        for (size_t i = 0; i < last; ++i) EXPECT_FALSE(starts_with(lines[i], "CONECT")) << i;
        if (models > 0) {
            EXPECT_EQ(lines[last], "ENDMDL");
        }
    }

    TempDir dir;
};

std::string summary(const std::string& input, const std::string& counts,
                    const std::string& output) {
    // The one line that a good run without -q prints on standard error. Tests compare it whole, so
    // any change of wording in the program has to be made here too.
    return "talven-cli: " + input + ": " + counts + "; wrote " + output + "\n";
}

// A gzip magic number and then bytes no gzip stream holds.
const char* kCorruptGzip = "\x1f\x8b garbage\n";

// tests/data/mixed.pdb with its record cut inside the coordinates made
// whole: the default output refuses a cut record, as the failure table shows.
std::string mixed_uncut() {
    std::string text = read_file(kData + "/mixed.pdb");
    const std::string cut = "HETATM   10  C1  NAG B\n";
    size_t at = text.find(cut);
    // If the data file no longer holds the cut record, at is npos and the replace below throws
    // out_of_range. This check reports the cause first.
    EXPECT_NE(at, std::string::npos);
    // The new record has residue 401 and all three coordinates, up to column 54. Only the string
    // changes; the data file keeps its cut record for the --classic tests, which read it as it is.
    text.replace(at, cut.size(), "HETATM   10  C1  NAG B 401       1.000   2.000   3.000\n");
    return text;
}

// Assembly 1: the structure and its mirror image.
const char* kMirrorAssembly =
    "REMARK 350 BIOMOLECULE: 1\n"
    "REMARK 350 APPLY THE FOLLOWING TO CHAINS: A\n"
    "REMARK 350   BIOMT1   1  1.000000  0.000000  0.000000        0.00000\n"
    "REMARK 350   BIOMT2   1  0.000000  1.000000  0.000000        0.00000\n"
    "REMARK 350   BIOMT3   1  0.000000  0.000000  1.000000        0.00000\n"
    "REMARK 350   BIOMT1   2 -1.000000  0.000000  0.000000        0.00000\n"
    "REMARK 350   BIOMT2   2  0.000000  1.000000  0.000000        0.00000\n"
    "REMARK 350   BIOMT3   2  0.000000  0.000000  1.000000        0.00000\n"
    "ATOM      1  CA  GLY A   1       1.000   2.000   3.000  1.00 10.00           C\n";

// The counts that examples/two_chains.cif.gz gives without operators: the
// acetate and the waters share chain 9 but not their label_asym_id.
const char* kTwoChains =
    "30 atom records read, 26 kept, 4 left out (other alternate positions); "
    "26 atoms of 3 chains in 4 segments, 1 copy";

// --- --classic writes what the dialogue writes -----------------------------

TEST_F(Cli, classic_output_is_the_dialogue_output_for_project_files) {
    put("generated.pdb", generated_structure());
    // The elements of the braces must have one type, so the last name is spelled as a std::string
    // like the sums before it. It is relative because both programs run in dir, where the line
    // above put the file.
    for (const std::string& input :
         {kExamples + "/two_chains.pdb", kExamples + "/two_chains.cif.gz", kData + "/example1.pdb",
          kData + "/example2.pdb", kData + "/mixed.pdb", kData + "/one_atom.pdb",
          std::string("generated.pdb")}) {
        expect_classic_as_dialogue(input);
    }
}

TEST_F(Cli, classic_output_is_the_dialogue_output_for_archive_entries) {
    if (!file_exists(kArchive)) GTEST_SKIP() << kArchive << " is missing";
    // 1LCD is taken in both formats and holds three models, so the comparison covers several
    // models read from PDB and from mmCIF.
    for (const char* name : {"1A8O.pdb.gz", "2BEG.pdb.gz", "1LCD.cif.gz", "1LCD.pdb.gz"}) {
        expect_classic_as_dialogue(kArchive + "/" + name);
    }
}

// --- the output for the viewer ----------------------------------------------

TEST_F(Cli, viewer_output_of_small_inputs) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // The kept atoms and the TER records share one count: model 1 has four kept atoms and three
    // TER records, numbered 1 to 7. The alternate B of residue 52A is gone. The calcium without a
    // chain gets chain 9. Columns 73 on hold the chain and a running segment number, so A1, 92 and
    // B3 follow each other, and both counts start again in model 2. HEADER is not written, and the
    // calcium's empty element columns are filled with blanks up to column 80.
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
         "HETATM    4 CA    CA 9 301       4.000  -2.000   0.500  1.00 45.00      92      \n"
         "TER       5       CA 9 301 \n"
         "HETATM    6  O   HOH B 401       7.000   8.000   9.000  1.00 50.00      B3   O1-\n"
         "TER       7      HOH B 401 \n"
         "ENDMDL\n"
         "MODEL        2\n"
         "ATOM      1  N   ALA A  52A     -1.500   2.000   3.000  1.00 10.00      A1   N  \n"
         "TER       2      ALA A  52A\n"
         "HETATM    3 CA    CA 9 301       4.500  -2.000   0.500  1.00 45.00      92      \n"
         "TER       4       CA 9 301 \n"
         "ENDMDL\n"
         "END\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.name, c.input);
        RunResult r = cli(std::string("-q ") + c.name + " out.pdb");
        EXPECT_EQ(r.status, 0) << r.err;
        // Compares the whole file, so blanks at the line ends count as well.
        EXPECT_EQ(file("out.pdb"), c.expected);
    }
}

TEST_F(Cli, viewer_output_layout_with_and_without_operators) {
    put("generated.pdb", generated_structure());
    put("mixed.pdb", mixed_uncut());
    copy_in(kExamples + "/ops_rot.txt", "ops.txt");
    struct Case {
        std::string input;
        // Whether a run without operators starts its output with CRYST1.
        bool cell;
    };
    std::vector<Case> cases = {{kExamples + "/two_chains.pdb", true},
                               {kExamples + "/two_chains.cif.gz", true},
                               {"mixed.pdb", false},
                               {"generated.pdb", true}};
    if (file_exists(kArchive)) {
        // Three models, and a placeholder cell that the output leaves out.
        cases.push_back({kArchive + "/1LCD.pdb.gz", false});
        cases.push_back({kArchive + "/2BEG.cif.gz", false});  // ten models
    }
    for (const Case& c : cases) {
        for (bool operators : {false, true}) {
            SCOPED_TRACE(c.input + (operators ? " with operators" : ""));
            // The input is quoted because it may be a path outside the test's folder; the options
            // come first and are empty for the plain run.
            RunResult r = cli(std::string("-q ") + (operators ? "--ops ops.txt --kind 1 " : "") +
                              "'" + c.input + "' out.pdb");
            // 9999.999 just fills the eight columns of a coordinate, and the minus sign makes it
            // nine characters. The run is refused, so there is no new out.pdb, and the continue
            // keeps the layout check from reading one left by an earlier case.
            if (operators && c.input == "mixed.pdb") {
                // Its x of 9999.999 turned to -9999.999: past the columns.
                EXPECT_EQ(r.status, 2);
                EXPECT_NE(r.err.find("x = -9999.999"), std::string::npos) << r.err;
                continue;
            }
            ASSERT_EQ(r.status, 0) << r.err;
            // With operators no CRYST1 is expected, even for an input that has a cell.
            expect_viewer_layout(file("out.pdb"), c.cell && !operators);
        }
    }
}

// Segment 1000 is "A00" and serial 100000 is "A0000": 1000 copies of a
// chain of 100 atoms.
TEST_F(Cli, hybrid36_segments_and_serials) {
    std::string chain;
    char line[96];
    // One hundred residues of one atom each, all in chain A, so each copy is one segment and gives
    // 100 atom lines and one TER.
    for (int i = 1; i <= 100; ++i) {
        std::snprintf(
            line, sizeof line,
            "ATOM  %5d  CA  GLY A%4d      10.000   5.000   2.500  1.00 20.00           C\n", i, i);
        chain += line;
    }
    put("chain.pdb", chain);
    std::string ops = "1000\n";
    // A thousand identity operators, each three rows of three numbers as --kind 1 reads them. The
    // copies lie on top of each other; only their numbering matters here.
    for (int i = 0; i < 1000; ++i) ops += "1 0 0\n0 1 0\n0 0 1\n";
    put("ops.txt", ops);
    RunResult r = cli("-q --ops ops.txt --kind 1 chain.pdb out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(file("out.pdb"));
    // Keeps the indexes counted back from the end, the largest being 104, inside the vector.
    ASSERT_GT(lines.size(), 202u);
    // ..., last atom of copy 999, TER, 100 atoms of copy 1000, TER, END
    EXPECT_EQ(lines[lines.size() - 104].substr(72, 4), "A999");
    // Counted from the end, END is 1, TER is 2, the 100 atoms of copy 1000 are 3 to 102, the TER
    // of copy 999 is 103 and its last atom 104. The segment number has three columns after the
    // chain letter, so 999 is the last decimal one and the next is written A00, which gives AA00
    // with chain A.
    EXPECT_EQ(lines[lines.size() - 102].substr(72, 4), "AA00");
    EXPECT_EQ(lines[lines.size() - 3].substr(72, 4), "AA00");
    // Each copy takes 101 serials, its TER included, so 990 copies use 99990. Serial 99999 is then
    // the ninth atom of copy 991 and 100000 the tenth: both are ATOM lines, and the next line can
    // be checked directly.
    auto last_decimal = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return starts_with(l, "ATOM  99999 ");
    });
    ASSERT_NE(last_decimal, lines.end());
    EXPECT_TRUE(starts_with(*(last_decimal + 1), "ATOM  A0000 ")) << *(last_decimal + 1);
}

// --- standard input and output, compressed output ---------------------------

TEST_F(Cli, standard_streams_named_pipes_and_compressed_output) {
    copy_in(kExamples + "/two_chains.cif.gz", "two.cif.gz");
    // The plain run from file to file sets the bytes; each other way in and out must give the
    // same.
    RunResult reference = cli("-q two.cif.gz reference.pdb");
    ASSERT_EQ(reference.status, 0) << reference.err;
    struct Case {
        const char* command;
        const char* result;  // the output file; empty for standard output
        const char* input_name;
        const char* output_name;
    };
    // In the pipelines talven-cli comes last, so the status seen is its own. The compressed output
    // is unpacked to out.pdb for the comparison, while the summary still has to name out.pdb.gz.
    // The named pipe is filled by a background cat, because opening a pipe for writing waits until
    // a reader opens it.
    const Case cases[] = {
        {"exec \"$TALVEN_CLI\" - out.pdb < two.cif.gz", "out.pdb", "standard input", "out.pdb"},
        {"cat two.cif.gz | \"$TALVEN_CLI\" - out.pdb", "out.pdb", "standard input", "out.pdb"},
        {"exec \"$TALVEN_CLI\" two.cif.gz -", "", "two.cif.gz", "standard output"},
        {"cat two.cif.gz | \"$TALVEN_CLI\" - -", "", "standard input", "standard output"},
        {"mkfifo pipe && { cat two.cif.gz > pipe & } && \"$TALVEN_CLI\" pipe out.pdb", "out.pdb",
         "pipe", "out.pdb"},
        {"\"$TALVEN_CLI\" two.cif.gz out.pdb.gz && gzip -dc out.pdb.gz > out.pdb", "out.pdb",
         "two.cif.gz", "out.pdb.gz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // An out.pdb left by the case before could pass for this one's result, and mkfifo fails on
        // a name that exists. remove does not mind a name that is not there.
        std::filesystem::remove(dir / "out.pdb");
        std::filesystem::remove(dir / "pipe");
        RunResult r = sh(c.command);
        EXPECT_EQ(r.status, 0);
        // The summary goes to standard error, also when the structure goes to standard output, so
        // r.out holds nothing but the PDB text.
        EXPECT_EQ(r.err, summary(c.input_name, kTwoChains, c.output_name));
        // *c.result is the first character of the name, which is the null character for the empty
        // string that marks standard output.
        std::string output = *c.result ? file(c.result) : r.out;
        if (*c.result) {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(output, file("reference.pdb"));
    }
}

// Copies of 4,096 atoms and more are formatted on other threads while one
// thread writes them: into a file, a pipe or a compressed file the bytes are
// those that a run bound to one core writes line by line.
TEST_F(Cli, large_copies_are_the_same_on_one_core_and_on_several) {
    if (one_usable_core()) GTEST_SKIP() << "one core: nothing to compare with";
    std::string input;
    char line[96];
    // 9000 atoms lie well above the 4,096 at which the threads come in. Every ninth record is a
    // HETATM, four atoms share a residue number, and the index i / 2500 runs from 0 to 3: chain A
    // up to atom 5000, B up to 7500 and 9 for the rest. x runs from -30.000 to 68.989 and y down
    // to -62.993, so every value fits its columns.
    for (int i = 0; i < 9000; ++i) {
        std::snprintf(line, sizeof line,
                      "%-6s%5d  CA  ALA %c%4d    %8.3f%8.3f%8.3f  1.00 20.00           C\n",
                      i % 9 ? "ATOM" : "HETATM", i + 1, "AAB9"[i / 2500], i / 4 + 1,
                      i * 0.011 - 30.0, -i * 0.007, 12.5);
        input += line;
    }
    put("many.pdb", input);
    // Two operators of three rows with four numbers, the fourth being the shift, as --kind 2 reads
    // them. The first is a quarter turn about z: it takes (x, y, z) to (-y + 1.5, x - 2.25, z +
    // 10), so the first atom at (-30, 0, 12.5) goes to (1.5, -32.25, 22.5). The second leaves the
    // atoms where they are.
    put("ops.txt", "2\n0 -1 0 1.5\n1 0 0 -2.25\n0 0 1 10\n1 0 0 0\n0 1 0 0\n0 0 1 0\n");
    for (const char* options :
         {"", "--classic", "--ops ops.txt --kind 2", "--classic --ops ops.txt --kind 2"}) {
        SCOPED_TRACE(options);
        const std::string cli_options = std::string("-q ") + options + " many.pdb ";
        // taskset binds the process to core 0, and its output is the reference for the three runs
        // that follow, which are not bound.
        RunResult one = sh("taskset -c 0 \"$TALVEN_CLI\" " + cli_options + "one.pdb");
        ASSERT_EQ(one.status, 0) << one.err;
        const std::string expected = file("one.pdb");
        RunResult r = cli(cli_options + "file.pdb");
        EXPECT_EQ(r.status, 0) << r.err;
        // The comparison is made inside EXPECT_TRUE so that a failure prints one short line;
        // EXPECT_EQ would print both texts, each of hundreds of kilobytes.
        EXPECT_TRUE(file("file.pdb") == expected);
        // A pipeline returns the status of its last command, here cat, so it is the comparison of
        // the bytes that shows whether talven-cli wrote everything.
        r = sh("\"$TALVEN_CLI\" " + cli_options + "- | cat");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == expected);
        // gzip starts only after talven-cli has succeeded, so r.out is the unpacked file and a
        // failed run shows in the status.
        r = sh("\"$TALVEN_CLI\" " + cli_options + "out.pdb.gz && gzip -dc out.pdb.gz");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == expected);
    }
}

// A tiny distance for the neighbour search finds what a small one finds,
// at once: the search's cubes never get smaller than 1 A.
TEST_F(Cli, neighbours_within_a_tiny_distance) {
    std::string text = generated_structure();
    const std::string p1 = "90.00  90.00  90.00 P 1           1";
    // Both texts have the same length, so the columns of the CRYST1 record stay in place. The new
    // space group has four operations, which gives the search symmetry copies to look at.
    text.replace(text.find(p1), p1.size(), "90.00  90.00  90.00 P 21 21 21    4");
    put("generated.pdb", text);
    RunResult small = cli("-q --around 0.001 generated.pdb small.pdb");
    ASSERT_EQ(small.status, 0) << small.err;
    // Cubes as small as this distance would mean 80 / 1e-20 = 8e21 of them along one cell edge,
    // more than a 64-bit integer can count. With the lower limit of 1 A there are about 80.
    RunResult tiny = cli("-q --around 1e-20 generated.pdb tiny.pdb");
    EXPECT_EQ(tiny.status, 0) << tiny.err;
    EXPECT_EQ(tiny.err, "");
    EXPECT_TRUE(file("tiny.pdb") == file("small.pdb"));
}

// Header items given as pairs rather than loops: a text field as a value,
// and CIF's names in any case.
TEST_F(Cli, mmcif_header_given_as_pairs) {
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
    // The assembly line comes from the pairs and its two operators from the loop: the expression
    // 1,2 names their ids. The four operations come from the space group's name, since the file
    // lists none.
    EXPECT_EQ(r.out,
              "assembly 1\tauthor_defined_assembly\toligomeric count 2\tgenerator 1: 2 operators "
              "(1,2) on label chains A\n"
              "space group P 21 21 21\tcell 40.000 50.000 60.000 90.00 90.00 90.00\t4 operations\n"
              "NCS operators: 0\n");
    r = cli("-q --crystal pairs.cif crystal.pdb");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string written = file("crystal.pdb");
    size_t atoms = 0;
    // Each search starts one character after the last hit, so every record is counted once and the
    // loop ends at npos.
    for (size_t at = written.find("ATOM  "); at != std::string::npos;
         at = written.find("ATOM  ", at + 1)) {
        ++atoms;
    }
    // Two atoms times the four operations of P 21 21 21.
    EXPECT_EQ(atoms, 8u);

    // A product of operator lists too long to make is refused before it is made.
    std::string text = file("pairs.cif");
    const std::string expression = "oper_expression '1,2'";
    // Two ranges in a row mean every pairing of their members: 50000 x 50000 = 2.5e9 operators,
    // far past the limit of 100000 and past a 32-bit signed integer as well.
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
    // Shared by the header made here and both archive entries, which have the same cell and space
    // group; P 43 21 2 has eight operations.
    const std::string cell_1a8o =
        "space group P 43 21 2\tcell 41.980 41.980 88.920 90.00 90.00 90.00\t8 operations\n"
        "NCS operators: 0\n";
    struct Case {
        std::string input;
        std::string listed;
    };
    // DIMERIC is listed with count 2, and the two BIOMT blocks are the operators 1 and 2. A PDB
    // file names its own chains, while mmCIF assemblies go by label chains, so the two files of
    // entry 1A8O differ in that part: A against A,B.
    std::vector<Case> cases = {
        {"header.pdb",
         "assembly 1\tDIMERIC\toligomeric count 2\tgenerator 1: 2 operators (1,2) on chains A\n" +
             cell_1a8o},
        {kExamples + "/two_chains.cif.gz",
         "assemblies: none\n"
         "space group P 1\tcell 40.000 50.000 60.000 90.00 90.00 90.00\t1 operation\n"
         "NCS operators: 0\n"},
    };
    if (file_exists(kArchive)) {
        cases.push_back({kArchive + "/1A8O.pdb.gz",
                         "assembly 1\tDIMERIC\toligomeric count 2\tgenerator 1: 2 operators (1,2) "
                         "on chains A\n" +
                             cell_1a8o});
        cases.push_back({kArchive + "/1A8O.cif.gz",
                         "assembly 1\tauthor_defined_assembly\toligomeric count 2\tgenerator 1: "
                         "2 operators (1,2) on label chains A,B\n" +
                             cell_1a8o});
    }
    for (const Case& c : cases) {
        // The text after --list depends on the input alone, so both modes are held against the
        // same expected string.
        for (const std::string mode : {"--list ", "--classic --list "}) {
            SCOPED_TRACE(mode + c.input);
            RunResult r = cli(mode + "'" + c.input + "'");
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, c.listed);
        }
    }
}

// --- failures ---------------------------------------------------------------

TEST_F(Cli, failure_leaves_no_output_and_an_existing_one_unchanged) {
    copy_in(kExamples + "/two_chains.pdb", "two.pdb");
    put("big.pdb", generated_structure());
    put("bad_ops.txt", "2\n1 0 0\n0 1 0\n0 0 1\n1 0 x\n0 1 0\n0 0 1\n");
    // Promises two operators and holds one, so the reader meets the end of the file at row 1 of
    // the second.
    put("short_ops.txt", "2\n1 0 0\n0 1 0\n0 0 1\n");
    put("nan_ops.txt", "2\n1 0 0\n0 1 0\n0 0 1\n1 0 0\n0 NaN 0\n0 0 1\n");
    put("inf_ops.txt", "1\n1 0 0 0\n0 1 0 -inf\n0 0 1 0\n");
    // 1e309 is above the largest double, about 1.8e308, so it is refused as not finite although it
    // is written as a plain number.
    put("overflow_ops.txt", "1\n1e309 0 0\n0 1 0\n0 0 1\n");
    // Finite values whose product with a coordinate is not.
    put("huge_ops.txt", "2\n1 0 0\n0 1 0\n0 0 1\n1 0 0\n0 1 0\n0 0 1e308\n");
    put("zero_ops.txt", "0\n1 0 0\n0 1 0\n0 0 1\n");
    put("negative_ops.txt", "-5\n");
    put("junk.pdb.gz", kCorruptGzip);
    struct Case {
        const char* command;
        const char* err;
    };
    // In the last case ulimit -f caps the size of a written file. Going past it raises SIGXFSZ,
    // which would kill the process; ignored by the trap, and still ignored after exec, it lets
    // write return the error that the message shows. The huge_ops cases show that --classic and
    // mmCIF output refuse a coordinate that overflows just as plainly.
    const Case cases[] = {
        {"exec \"$TALVEN_CLI\" missing.pdb out.pdb",
         "talven-cli: missing.pdb: cannot open: No such file or directory\n"},
        {"exec \"$TALVEN_CLI\" --ops bad_ops.txt --kind 1 two.pdb out.pdb",
         "talven-cli: bad_ops.txt: line 5: 'x' is not a number (row 1 of operator 2)\n"},
        {"exec \"$TALVEN_CLI\" --ops short_ops.txt --kind 1 two.pdb out.pdb",
         "talven-cli: short_ops.txt: end of file while reading row 1 of operator 2\n"},
        {"exec \"$TALVEN_CLI\" --ops nan_ops.txt --kind 1 two.pdb out.pdb",
         "talven-cli: nan_ops.txt: line 6: 'NaN' is not a finite number (row 2 of operator 2)\n"},
        {"exec \"$TALVEN_CLI\" --ops inf_ops.txt --kind 2 two.pdb out.pdb",
         "talven-cli: inf_ops.txt: line 3: '-inf' is not a finite number (row 2 of operator 1)\n"},
        {"exec \"$TALVEN_CLI\" --ops overflow_ops.txt --kind 1 two.pdb out.pdb",
         "talven-cli: overflow_ops.txt: line 2: '1e309' is not a finite number (row 1 of operator "
         "1)\n"},
        {"exec \"$TALVEN_CLI\" --ops huge_ops.txt --kind 1 --format cif two.pdb out.pdb",
         "talven-cli: huge_ops.txt: operator 2 moves atom N of MET 1 chain 'A' to z = -inf, not a "
         "finite number: its values are too large; correct the operator\n"},
        {"exec \"$TALVEN_CLI\" --classic --ops huge_ops.txt --kind 1 two.pdb out.pdb",
         "talven-cli: huge_ops.txt: operator 2 moves atom N of MET 1 chain 'A' to z = -inf, not a "
         "finite number: its values are too large; correct the operator\n"},
        {"exec \"$TALVEN_CLI\" --ops zero_ops.txt --kind 1 two.pdb out.pdb",
         "talven-cli: zero_ops.txt: the number of operators is 0: give 1 or more (one copy is "
         "written for each)\n"},
        {"exec \"$TALVEN_CLI\" --ops negative_ops.txt --kind 2 two.pdb out.pdb",
         "talven-cli: negative_ops.txt: the number of operators is -5: give 1 or more (one copy "
         "is written for each)\n"},
        {"exec \"$TALVEN_CLI\" --ops missing.txt --kind 2 two.pdb out.pdb",
         "talven-cli: missing.txt: cannot open: No such file or directory\n"},
        {"exec \"$TALVEN_CLI\" junk.pdb.gz out.pdb",
         "talven-cli: junk.pdb.gz: compressed data is corrupt\n"},
        // The file system refuses the output half-way.
        {"trap '' XFSZ; ulimit -f 8; exec \"$TALVEN_CLI\" big.pdb out.pdb",
         "talven-cli: out.pdb: cannot write: File too large\n"},
    };
    for (const Case& c : cases) {
        // Each failure runs twice: into a free name, where nothing may appear, and over an
        // existing out.pdb, which must keep its content.
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(c.command) + (existing ? " over an existing output" : ""));
            if (existing) put("out.pdb", "keep\n");
            // Taken after the optional put, so the list already holds out.pdb when it exists, and
            // one comparison serves both passes.
            std::vector<std::string> before = entries();
            RunResult r = sh(c.command);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(entries(), before);  // no output, no temporary file left
            if (existing) {
                EXPECT_EQ(file("out.pdb"), "keep\n");
            }
            // The next case has to start without an out.pdb.
            std::filesystem::remove(dir / "out.pdb");
        }
    }
}

// Runs that must not lose a file nor hide a fault: the status, words of
// the report, and the files left (the inputs as they were, and nothing
// else but the output a good run writes).
TEST_F(Cli, nothing_lost_nothing_hidden) {
    const std::string two = read_file(kExamples + "/two_chains.pdb");
    put("x.pdb", two);
    // hard.pdb is a second name for the file x.pdb itself. A comparison of names cannot tell that
    // they are one, so this needs a look at the files.
    std::filesystem::create_hard_link(dir / "x.pdb", dir / "hard.pdb");
    copy_in(kExamples + "/ops_rot.txt", "ops.txt");
    std::filesystem::create_directories(dir / "D");
    put("D/x.pdb", two);
    put("empty.pdb", "");
    put("no_atoms.pdb", "HEADER    NO ATOMS\nEND\n");
    put("protein.fasta", ">1ABC:A\nMKTAYIAKQRQISFVKSHFSRQ\n");
    put("only_b.pdb",
        "ATOM      1  CA BGLY A   1       1.000   2.000   3.000  0.50 10.00           C\n");
    // Record 4 cut at column 45 (inside z), as a truncated download ends.
    std::string cut = two;
    size_t at = 0;
    // Each search starts after the last hit, so four passes leave at on the newline just before
    // the fourth ATOM record.
    for (int record = 0; record < 4; ++record) at = cut.find("\nATOM  ", at + 1);
    // at + 1 is the first character of the record. Its first 45 characters stay and the rest goes,
    // up to but not including its newline. The coordinates run to column 54, so the record now
    // ends inside them.
    cut.replace(at + 1 + 45, cut.find('\n', at + 1) - (at + 1 + 45), "");
    put("cut.pdb", cut);
    // A water that ends after its coordinates (column 54) is whole.
    put("water.pdb", "HETATM    1  O   HOH     1       1.000   2.000   3.000\n");
    put("big.pdb", generated_structure());
    put("p1bar.pdb",
        "CRYST1   20.000   21.000   26.000 101.00  97.00 118.00 P -1          2\n"
        "ATOM      1  CA  GLY A   1       1.000   2.000   3.000  1.00 10.00           C\n"
        "ATOM      2  CA  GLY A   2       4.000   2.500   3.500  1.00 10.00           C\n");
    std::string scaled = kMirrorAssembly;
    // Both numbers are nine characters long, so the BIOMT columns stay in place. Operator 2 now
    // stretches x by two as well as mirroring it, and is no longer a rigid move.
    scaled.replace(scaled.find("-1.000000"), 9, "-2.000000");
    put("scaled.pdb", scaled);

    struct Case {
        std::string command;  // run by sh in the test's folder
        int status;
        std::string words;    // in the report; empty: no report at all
        std::string written;  // the one new file, or empty
    };
    // The middle of the message, shared by every refusal to write onto a file that the same run
    // reads or writes elsewhere.
    const std::string same = "not written: it is the same file as ";
    const std::string cli_ = "exec \"$TALVEN_CLI\" ";
    // In the case with >>x.pdb the shell opens the file for appending, which leaves its content
    // alone, so the check of x.pdb below still means something. The batch of empty.pdb leaves its
    // folder out behind although no file was converted. The last case writes the status of
    // talven-cli to standard error inside the parentheses, because the pipeline itself returns
    // that of head.
    const Case cases[] = {
        // 1. never the input
        {cli_ + "x.pdb x.pdb", 2, "x.pdb: " + same + "the input x.pdb; give OUTPUT another name",
         ""},
        {cli_ + "x.pdb hard.pdb", 2, "hard.pdb: " + same + "the input x.pdb", ""},
        {cli_ + "--map x.pdb x.pdb out.pdb", 2, "x.pdb: " + same + "the input x.pdb; give --map",
         ""},
        {cli_ + "--pml ./x.pdb x.pdb out.pdb", 2, same + "the input x.pdb; give --pml", ""},
        {cli_ + "--ops ops.txt --kind 1 x.pdb ops.txt", 2, same + "the operator file ops.txt", ""},
        {cli_ + "--ops ops.txt --kind 1 --write-ops ops.txt x.pdb out.pdb", 2,
         same + "the operator file ops.txt; give --write-ops another name", ""},
        {cli_ + "--map m.txt --pml m.txt x.pdb out.pdb", 2, "m.txt: " + same + "--map m.txt", ""},
        {cli_ + "x.pdb - >>x.pdb", 2, "standard output: " + same + "the input x.pdb", ""},
        {cli_ + "-d D D/x.pdb", 2,
         "D/x.pdb: " + same +
             "the input D/x.pdb; write the batch to another folder\n"
             "0 written, 1 failed",
         ""},
        // 2. no atoms, in either output
        {cli_ + "empty.pdb out.pdb", 2, "empty.pdb: no atom records (ATOM or HETATM)", ""},
        {cli_ + "--classic no_atoms.pdb out.pdb", 2, "no_atoms.pdb: no atom records", ""},
        {cli_ + "protein.fasta out.pdb", 2, "reads PDB and mmCIF files", ""},
        {cli_ + "--altloc A only_b.pdb out.pdb", 2,
         "no atom kept: every atom record is an alternate", ""},
        {cli_ + "-d out empty.pdb", 2, "0 written, 1 failed", "out"},
        // 3. a cut record
        {cli_ + "cut.pdb out.pdb", 2,
         "cut.pdb: line 10: the atom record ends at column 45, inside its coordinates", ""},
        {cli_ + "-q --classic cut.pdb out.pdb", 0, "", "out.pdb"},
        {cli_ + "-q water.pdb out.pdb", 0, "", "out.pdb"},
        // 4. mirrors and inversions
        {cli_ + "-q --crystal p1bar.pdb out.pdb", 0, "", "out.pdb"},
        {cli_ + "-q --around 5 p1bar.pdb out.pdb", 0, "", "out.pdb"},
        {cli_ + "--assembly 1 scaled.pdb out.pdb", 2,
         "scaled.pdb: the assembly operator of copy 2 (assembly 1, operator 2) is not a "
         "rotation: it would scale or shear the structure",
         ""},
        // 8. messages, and a reader that stops early
        {cli_ + "--around x.pdb out.pdb", 2, "--around needs a positive distance in angstrom", ""},
        {cli_ + "--map - x.pdb -", 2, "only one of OUTPUT, --map, --pml and --write-ops can be -",
         ""},
        {cli_ + "x.pdb D/", 2, "D/: cannot open: it names a folder; give OUTPUT a file name", ""},
        {cli_ + "x.pdb /dev/null/", 2, "names a folder", ""},
        {cli_ + "/dev/zero out.pdb", 2,
         "this is a character device (give it as standard input, -, to read it as a stream)", ""},
        {"(\"$TALVEN_CLI\" big.pdb -; echo $? >&2) | head -c 10 >/dev/null", 0, "141\n", ""},
    };
    // Taken once, after all inputs are in place; every case removes what it wrote, so the list
    // holds for all of them.
    std::vector<std::string> before = entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        RunResult r = sh(c.command);
        if (c.command[0] == '(') {
            // 141 is 128 + 13, the way a shell reports a process ended by SIGPIPE. head stops
            // after ten bytes, so the next write has no reader. Comparing the whole text shows
            // that talven-cli itself printed nothing.
            EXPECT_EQ(r.err, c.words);  // nothing but the status the shell saw
        } else {
            EXPECT_EQ(r.status, c.status) << r.err;
            if (c.words.empty()) {
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
            }
        }
        // The list from before with the one new name, sorted again since entries are compared in
        // order. A stray temporary file would break the equality just as a lost input would.
        std::vector<std::string> expected = before;
        if (!c.written.empty()) expected.push_back(c.written);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries(), expected);
        EXPECT_EQ(entries("D"), std::vector<std::string>{"x.pdb"});
        EXPECT_EQ(file("x.pdb"), two);
        EXPECT_EQ(file("D/x.pdb"), two);
        EXPECT_EQ(file("ops.txt"), read_file(kExamples + "/ops_rot.txt"));
        // remove_all takes away a file and a folder with its content alike, which the batch case
        // needs for out.
        if (!c.written.empty()) std::filesystem::remove_all(dir / c.written);
    }
}

// A centrosymmetric crystal (P -1, a racemic peptide): the unit cell and
// the neighbours are made of its operations, the inversion among them.
TEST_F(Cli, inversion_crystal_3al1) {
    const std::string path = "/usr/share/pymol/test/dat/3al1.pdb";
    if (!file_exists(path)) GTEST_SKIP() << path << " is missing";
    RunResult r = cli("--crystal " + path + " cell.pdb");
    EXPECT_EQ(r.status, 0) << r.err;
    // P -1 has two operations, the identity and the inversion, hence two copies in the cell.
    EXPECT_NE(r.err.find("2 copies, 66 bonds within copies and 0 between them; wrote cell.pdb"),
              std::string::npos)
        << r.err;
    r = cli("--around 6 " + path + " neighbours.pdb");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(" between them; wrote neighbours.pdb"), std::string::npos) << r.err;
}

TEST_F(Cli, usage_errors) {
    struct Case {
        const char* arguments;
        const char* what;  // all of the message, or the word it must name
        bool whole;
    };
    const Case cases[] = {
        {"", "FILES", false},
        {"in.pdb", "give an INPUT and an OUTPUT (or -d DIR and the inputs)", true},
        {"in.pdb out.pdb more.pdb", "give an INPUT and an OUTPUT (or -d DIR and the inputs)", true},
        {"--ops ops.txt --kind 3 in.pdb out.pdb", "--kind", false},
        {"--ops ops.txt in.pdb out.pdb", "--kind", false},
        {"--kind 1 in.pdb out.pdb", "--ops", false},
        {"--bogus in.pdb out.pdb", "--bogus", false},
        {"-j 0 -d folder in.pdb", "--jobs", false},
        {"-d folder in.pdb -", "standard input (-) cannot be one of a batch's inputs", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // None of the files named here exists in the folder, so an answer about usage shows that
        // the command line is checked before any input is opened.
        RunResult r = cli(c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        if (c.whole) {
            // For whole cases the message is compared in full, with the program's name before it
            // and the hint at its end.
            EXPECT_EQ(r.err, std::string("talven-cli: ") + c.what + "; try talven-cli --help\n");
        } else {
            EXPECT_TRUE(starts_with(r.err, "talven-cli: ")) << r.err;
            EXPECT_TRUE(ends_with(r.err, "; try talven-cli --help\n")) << r.err;
            // Exactly one newline means the message is a single line.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
        }
        EXPECT_TRUE(entries().empty());  // not even the batch folder
    }
}

TEST_F(Cli, help_and_version) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        RunResult r = cli(option);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Only the start of the text is fixed here, the two forms of use; the rest is checked by
        // its parts.
        EXPECT_TRUE(starts_with(r.out,
                                "talven-cli [OPTIONS] INPUT OUTPUT\n"
                                "talven-cli [OPTIONS] -d DIR INPUT...\n"))
            << r.out;
        // Grouped, one line per option, none of the parser's own notes.
        size_t at = 0;
        for (const char* group : {"\nInput and output:\n", "\nCopies (one source per run):\n",
                                  "\nFor PyMOL:\n", "\nBatches:\n", "\nExamples:\n"}) {
            // Each search starts where the last group was found, so the groups must come in this
            // order. Once one is not found, at is npos and the later ones fail too.
            at = r.out.find(group, at);
            EXPECT_NE(at, std::string::npos) << group;
        }
        for (const char* note : {"Needs", "Excludes", "REQUIRED", "TEXT", "INT", "Positionals"}) {
            EXPECT_EQ(r.out.find(note), std::string::npos) << note;
        }
        for (const std::string& line : lines_of(r.out)) {
            EXPECT_LE(line.size(), 80u) << line;
            if (starts_with(line, "  -")) {
                // An option's name and its description must share a line. A line of 28 characters
                // or fewer would have the description pushed down to the next one.
                EXPECT_GT(line.size(), 28u) << "an option without its line: " << line;
            }
        }
    }
    RunResult r = cli("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // TALVEN_CLI_VERSION must be a string literal, since the compiler joins it with the literals
    // beside it.
    EXPECT_EQ(r.out, "talven-cli " TALVEN_CLI_VERSION "\n");
}

// --- batches ----------------------------------------------------------------

TEST_F(Cli, batch_writes_the_good_files_and_names_the_bad_one) {
    copy_in(kExamples + "/two_chains.pdb", "a.pdb");
    copy_in(kExamples + "/two_chains.cif.gz", "b.cif.gz");
    put("c.ent", mixed_uncut());
    put("bad.pdb.gz", kCorruptGzip);
    copy_in(kExamples + "/ops_rot.txt", "ops.txt");
    // Pairs of an input and the name the batch gives its output: endings such as .cif.gz and .ent
    // give way to .pdb.
    const char* good[][2] = {{"a.pdb", "a.pdb"}, {"b.cif.gz", "b.pdb"}, {"c.ent", "c.pdb"}};
    for (std::string options : {"", "--classic --ops ops.txt --kind 1 "}) {
        SCOPED_TRACE(options);
        // The folder of the first pass would otherwise hold the same three names and hide a file
        // that the second pass failed to write.
        std::filesystem::remove_all(dir / "out");
        RunResult r = cli(options + "-j 2 -d out a.pdb bad.pdb.gz b.cif.gz c.ent");
        // One bad input makes the status 2, though the other three are written.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        std::vector<std::string> lines = lines_of(r.err);
        ASSERT_EQ(lines.size(), 5u) << r.err;  // three summaries, one failure, the count
        EXPECT_EQ(lines.back(), "3 written, 1 failed");
        // With two jobs the reports may come in any order, so each line is counted wherever it
        // stands; only the final count has a fixed place, at the end.
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "talven-cli: bad.pdb.gz: compressed data is corrupt"),
                  1)
            << r.err;
        EXPECT_EQ(entries("out"), (std::vector<std::string>{"a.pdb", "b.pdb", "c.pdb"}));
        for (const auto& names : good) {
            const std::string input = names[0], output = names[1];
            SCOPED_TRACE(input);
            auto summary_line = [&](const std::string& line) {
                return starts_with(line, "talven-cli: " + input + ": ") &&
                       ends_with(line, "; wrote out/" + output);
            };
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(), summary_line), 1) << r.err;
            // Each file converted alone with the same options must match its batch output byte for
            // byte. single.pdb lies outside out, so the list of that folder is not disturbed.
            RunResult single = cli("-q " + options + input + " single.pdb");
            ASSERT_EQ(single.status, 0) << single.err;
            EXPECT_EQ(file("out/" + output), file("single.pdb"));
        }
    }
}

TEST_F(Cli, quiet_batch_reports_only_failures) {
    copy_in(kExamples + "/two_chains.pdb", "a.pdb");
    put("c.pdb", mixed_uncut());
    put("bad.pdb.gz", kCorruptGzip);
    RunResult r = cli("-q -j 2 -d out a.pdb c.pdb");
    EXPECT_EQ(r.status, 0);
    // With -q and no failure even the closing count is left out.
    EXPECT_EQ(r.err, "");
    // A failure brings back both its own line and the count. The second folder keeps the two runs
    // apart.
    r = cli("-q -j 2 -d out2 a.pdb bad.pdb.gz");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "talven-cli: bad.pdb.gz: compressed data is corrupt\n1 written, 1 failed\n");
}

TEST_F(Cli, batch_output_names) {
    std::filesystem::create_directories(dir / "x");
    std::filesystem::create_directories(dir / "y");
    const std::string pdb = read_file(kExamples + "/two_chains.pdb");
    for (const char* name : {"x/two.pdb", "y/two.cif.gz", "a.pdb", "b.ent.gz", "c.cif",
                             "d.mmcif.gz", "e.gz", "f.txt", "g.pdb.pdb"}) {
        // Every name gets the same plain PDB text, also those ending in .cif or .gz. Seven of them
        // are converted below, so the content and not the name decides how an input is read.
        put(name, pdb);
    }
    copy_in(kExamples + "/two_chains.cif.gz", "y/two.cif.gz");
    // x/two.pdb and y/two.cif.gz both lead to out/two.pdb, so neither is written, and each message
    // names the other. One job keeps the messages in a fixed order, which the comparison of the
    // whole text needs.
    RunResult r =
        cli("-q -j 1 -d out x/two.pdb a.pdb b.ent.gz c.cif d.mmcif.gz e.gz f.txt g.pdb.pdb "
            "y/two.cif.gz");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "talven-cli: x/two.pdb: not written: its output out/two.pdb would also be that of "
              "y/two.cif.gz (convert one of them apart)\n"
              "talven-cli: y/two.cif.gz: not written: its output out/two.pdb would also be that "
              "of x/two.pdb (convert one of them apart)\n"
              "7 written, 2 failed\n");
    // One known ending, with .gz after it or not, is replaced by .pdb: e.gz becomes e.pdb and
    // g.pdb.pdb keeps its name. f.txt has no known ending, so .pdb is added to it.
    EXPECT_EQ(entries("out"), (std::vector<std::string>{"a.pdb", "b.pdb", "c.pdb", "d.pdb", "e.pdb",
                                                        "f.txt.pdb", "g.pdb.pdb"}));
}

// --- warnings ---------------------------------------------------------------

TEST_F(Cli, warnings) {
    copy_in(kData + "/one_atom.pdb", "one.pdb");
    copy_in(kExamples + "/ops_rot_trn.txt", "ops_rot_trn.txt");
    // Operator 1 scales, operator 2 mirrors.
    put("scaled.txt", "2\n2 0 0\n0 2 0\n0 0 2\n1 0 0\n0 1 0\n0 0 -1\n");
    put("mirror.pdb", kMirrorAssembly);
    const std::string one = "1 atom record read, 1 kept, 0 left out (other alternate positions); ";
    struct Case {
        const char* arguments;
        std::string err;
    };
    // One atom gives one atom and one segment per copy, so three operators make 3 atoms in 3
    // segments. In scaled.txt the determinants are 8 and -1, which draw the two different
    // warnings. An operator file that scales is applied with a warning, whereas an assembly that
    // does so is refused in nothing_lost_nothing_hidden.
    const Case cases[] = {
        {"--ops ops_rot_trn.txt --kind 1 one.pdb out.pdb",
         "talven-cli: warning: ops_rot_trn.txt: 3 operators have rows with more values than "
         "kind 1 reads; they are ignored\n" +
             summary("one.pdb", one + "3 atoms of 1 chain in 3 segments, 3 copies", "out.pdb")},
        {"--ops ops_rot_trn.txt --kind 2 one.pdb out.pdb",
         summary("one.pdb", one + "3 atoms of 1 chain in 3 segments, 3 copies", "out.pdb")},
        {"--ops scaled.txt --kind 1 one.pdb out.pdb",
         "talven-cli: warning: scaled.txt: operator 1 is not a rotation: it would scale or shear "
         "the structure; it is applied as it stands\n"
         "talven-cli: warning: scaled.txt: operator 2 makes a mirror image (determinant -1); it "
         "is applied as it stands\n" +
             summary("one.pdb", one + "2 atoms of 1 chain in 2 segments, 2 copies", "out.pdb")},
        {"--assembly 1 mirror.pdb out.pdb",
         "talven-cli: warning: mirror.pdb: assembly 1, operator 2 makes a mirror image "
         "(determinant -1); it is applied as it stands\n" +
             summary("mirror.pdb",
                     one + "2 atoms of 1 chain (assembly 1 takes every chain) in 2 segments, "
                           "2 copies",
                     "out.pdb")},
        {"-q --ops scaled.txt --kind 1 one.pdb out.pdb", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::filesystem::remove(dir / "out.pdb");
        RunResult r = cli(c.arguments);
        // Warnings leave the status at 0 and the output is written. With -q they vanish together
        // with the summary.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(file_exists(dir / "out.pdb"));
    }
}

}  // namespace

// Every failing file gives its descriptors back: a long batch of failures
// under a small descriptor limit still converts the good file at its end.
TEST_F(Cli, failing_files_of_a_batch_close_what_they_opened) {
    std::string inputs;
    // Sixty corrupt files and sixty folders with a .pdb name give 120 failures of two kinds, one
    // when unpacking and one when a folder stands where a file is expected.
    for (int n = 0; n < 60; ++n) {
        put("bad" + std::to_string(n) + ".pdb.gz", kCorruptGzip);
        std::filesystem::create_directories(dir / ("dir" + std::to_string(n) + ".pdb"));
        inputs += " bad" + std::to_string(n) + ".pdb.gz dir" + std::to_string(n) + ".pdb";
    }
    copy_in(kExamples + "/two_chains.pdb", "good.pdb");
    copy_in(kExamples + "/ops_rot.txt", "ops.txt");
    // If each failure kept just one descriptor, the limit of 40 would be used up long before the
    // 121st input. One job means that a single process works through them in turn. inputs begins
    // with a blank, so it can follow the folder's name directly.
    RunResult r = sh("ulimit -n 40 && exec \"$TALVEN_CLI\" -q -j 1 --ops ops.txt --kind 1 -d out" +
                     inputs + " good.pdb");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find("Too many open files"), std::string::npos) << r.err;
    EXPECT_TRUE(ends_with(r.err, "1 written, 120 failed\n")) << r.err;
    EXPECT_EQ(entries("out"), std::vector<std::string>{"good.pdb"});
}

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
    // The ending of the output chooses the format. Residue 10000 needs five digits where PDB has
    // four columns, so the run is refused, and the message has to point to .cif as the way out.
    RunResult r = cli("-q numbers.cif out.pdb");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("residue number 10000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(".cif"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir / "out.pdb"));

    r = cli("-q numbers.cif out.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    // The iron with alternate B is left out, and the others are numbered anew. Number 4 is passed
    // over where chain A ends, the place of its TER in a PDB file. The label chain holds the
    // segment, A1 or B2, while the author's chain, residue number, insertion code and charge stay
    // as read.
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
    // The substr from the first newline drops the data_ line, the one that may differ.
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
    // Without the underscore, segment 2 of chain B12 would read B122, which could also be segment
    // 22 of chain B1.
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
    // The mmCIF file is read back and written as PDB. The four letters of TIP3 take columns 18 to
    // 21, right up against the chain in column 22, and the TER line follows the same rule.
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
    // Standard output without a format option is PDB, so the long residue name is refused there as
    // well.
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
    // Label chain X, the author's chain B, is the one that assembly 1 copies, and it still holds
    // DNA12, so the refusal stands.
    r = cli("-q --assembly 1 some.cif -");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("residue name 'DNA12'"), std::string::npos) << r.err;
    five.replace(five.find(" DNA12 X"), 8, " DA X");
    // The shorter residue name made five three characters shorter than the text at the head of
    // some.cif, so the assembly part starts at five.size() + 3.
    put("some.cif", five + file("some.cif").substr(five.size() + 3));
    // Chain A still has residues 10000 and 10001, but no copy of assembly 1 contains it, so the
    // output fits PDB. Chain B is now the first segment written, hence B1.
    r = cli("-q --assembly 1 some.cif -");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out)[0],
              "ATOM      1  C5'  DA B   5      -4.500   6.000   7.000  0.50 30.00      B1   C  ");

    // A copy moved past the columns: refused as PDB, whole as mmCIF.
    put("far.txt", "1\n1 0 0 10000\n0 1 0 0\n0 0 1 0\n");
    put("small.pdb",
        "ATOM      1  CA  ALA A   1      -1.000   2.000   3.000  1.00 10.00           C\n");
    // The atom at x = -1 is moved by 10000 to 9999.000, eight characters.
    r = cli("-q --ops far.txt --kind 2 small.pdb -");  // 9999.000 still fits
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" 9999.000   2.000   3.000"), std::string::npos) << r.out;
    put("farther.txt", "1\n1 0 0 10001\n0 1 0 0\n0 0 1 0\n");
    // A shift one larger gives 10000.000, nine characters and one too many for the column.
    r = cli("-q --ops farther.txt --kind 2 small.pdb far.pdb");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("x = 10000"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir / "far.pdb"));
    r = cli("-q --ops farther.txt --kind 2 small.pdb far.cif.gz");
    EXPECT_EQ(r.status, 0) << r.err;
    r = sh("gzip -dc far.cif.gz");
    EXPECT_NE(r.out.find(" 10000.000 2.000 3.000 "), std::string::npos) << r.out;
}
