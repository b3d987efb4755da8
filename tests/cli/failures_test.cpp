// Failures of a run: nothing written and nothing lost, each named.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"

namespace {

// Runs the command-line program through the shell on broken inputs, bad operator files and
// clashing output names, then compares its status, its messages and the listing of the test
// folder. The first test expects the whole error text and runs each command twice, without and
// with an earlier out.pdb. The second looks for words of the report and also checks the inputs
// byte for byte. Both compare the folder with a listing taken before the run, so each pass has to
// remove its output before the next one starts.
TEST_F(Cli, failure_leaves_no_output_and_an_existing_one_unchanged) {
    copy_in(kExamples + "/two_chains.pdb", "two.pdb");
    // The last case needs this file to outgrow the limit set by ulimit -f 8. Its trap ignores
    // SIGXFSZ, which stays ignored across exec, so the write fails with an error the program can
    // report instead of the signal ending it.
    put("big.pdb", generated_structure());
    put("bad_ops.txt", "2\n1 0 0\n0 1 0\n0 0 1\n1 0 x\n0 1 0\n0 0 1\n");
    // The count promises two operators but the rows of one follow. The expected message gives the
    // missing row and operator, and no line number.
    put("short_ops.txt", "2\n1 0 0\n0 1 0\n0 0 1\n");
    put("nan_ops.txt", "2\n1 0 0\n0 1 0\n0 0 1\n1 0 0\n0 NaN 0\n0 0 1\n");
    put("inf_ops.txt", "1\n1 0 0 0\n0 1 0 -inf\n0 0 1 0\n");
    // The text is a well-formed number, but it is above the largest finite double, about 1.8e308,
    // so it has to be refused like a written infinity.
    put("overflow_ops.txt", "1\n1e309 0 0\n0 1 0\n0 0 1\n");
    // Finite values whose product with a coordinate is not.
    put("huge_ops.txt", "2\n1 0 0\n0 1 0\n0 0 1\n1 0 0\n0 1 0\n0 0 1e308\n");
    // A complete operator follows the zero, so the refusal must come from the count and not from
    // missing rows.
    put("zero_ops.txt", "0\n1 0 0\n0 1 0\n0 0 1\n");
    // With no rows at all, a message about the count and not about the end of the file shows that
    // the count is checked first.
    put("negative_ops.txt", "-5\n");
    put("junk.pdb.gz", kCorruptGzip);
    struct Case {
        const char* command;
        const char* err;
    };
    // The texts are compared whole, final newline included. In the huge_ops cases 1e308 is itself
    // finite, but its product with a z below about -1.8 is -inf, so the fault shows only once an
    // atom is moved; it must read the same with and without --classic.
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
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(c.command) + (existing ? " over an existing output" : ""));
            if (existing) put("out.pdb", "keep\n");
            // Taken after the old output is put in place, so the listing holds out.pdb in the
            // second pass and lacks it in the first.
            std::vector<std::string> before = entries();
            RunResult r = sh(c.command);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(entries(), before);  // no output, no temporary file left
            if (existing) {
                // The listing compares names alone; an output emptied or rewritten in place would
                // show only here.
                EXPECT_EQ(file("out.pdb"), "keep\n");
            }
            // Without this the old output would still be there in the next command's first pass,
            // which needs a folder without one. Removing a file that does not exist is no error.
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
    // A second name for the same file: comparing paths would not reveal that this output is the
    // input, only the file's identity does.
    std::filesystem::create_hard_link(dir / "x.pdb", dir / "hard.pdb");
    copy_in(kExamples + "/ops_rot.txt", "ops.txt");
    std::filesystem::create_directories(dir / "D");
    put("D/x.pdb", two);
    put("empty.pdb", "");
    put("no_atoms.pdb", "HEADER    NO ATOMS\nEND\n");
    put("protein.fasta", ">1ABC:A\nMKTAYIAKQRQISFVKSHFSRQ\n");
    // The B before GLY is the alternate location indicator in column 17, so --altloc A leaves no
    // atom to write.
    put("only_b.pdb",
        "ATOM      1  CA BGLY A   1       1.000   2.000   3.000  0.50 10.00           C\n");
    // Record 4 cut at column 45 (inside z), as a truncated download ends.
    std::string cut = two;
    size_t at = 0;
    // Each search starts one past the last hit, so after four passes the position is that of the
    // line end just before the fourth atom record.
    for (int record = 0; record < 4; ++record) at = cut.find("\nATOM  ", at + 1);
    // The record starts at at + 1, so 45 characters of it stay: y (columns 39-46) loses its last
    // character and z (47-54) is gone. The line end is kept, so the next record still starts on
    // its own line.
    cut.replace(at + 1 + 45, cut.find('\n', at + 1) - (at + 1 + 45), "");
    put("cut.pdb", cut);
    // A water that ends after its coordinates (column 54) is whole.
    put("water.pdb", "HETATM    1  O   HOH     1       1.000   2.000   3.000\n");
    put("big.pdb", generated_structure());
    put("p1bar.pdb",
        "CRYST1   20.000   21.000   26.000 101.00  97.00 118.00 P -1          2\n"
        "ATOM      1  CA  GLY A   1       1.000   2.000   3.000  1.00 10.00           C\n"
        "ATOM      2  CA  GLY A   2       4.000   2.500   3.500  1.00 10.00           C\n");
    // The new number is as wide as the old one, so the columns after it do not shift. An axis of
    // length 2 makes the matrix neither a rotation nor a mirror, unlike the inversion of
    // p1bar.pdb, which must be accepted.
    std::string scaled = kMirrorAssembly;
    scaled.replace(scaled.find("-1.000000"), 9, "-2.000000");
    put("scaled.pdb", scaled);

    struct Case {
        std::string command;  // run by sh in the test's folder
        int status;
        std::string words;    // in the report; empty: no report at all
        std::string written;  // the one new file, or empty
    };
    const std::string same = "not written: it is the same file as ";
    const std::string cli_ = "exec \"$TALVEN_CLI\" ";
    // The case writing to standard output appends with >> because a plain > would have the shell
    // empty x.pdb before the program starts. The failed batch still leaves its folder, so out is
    // listed as written although the status is 2.
    const Case cases[] = {
        // 1. never the input
        {cli_ + "x.pdb x.pdb", 2, "x.pdb: " + same + "the input x.pdb; give OUTPUT another name",
         ""},
        {cli_ + "x.pdb hard.pdb", 2, "hard.pdb: " + same + "the input x.pdb", ""},
        {cli_ + "--map x.pdb x.pdb out.pdb", 2, "x.pdb: " + same + "the input x.pdb; give --map",
         ""},
        {cli_ + "--pml ./x.pdb x.pdb out.pdb", 2, same + "the input x.pdb; give --pml", ""},
        {cli_ + "--format pdb --ops ops.txt --kind 1 x.pdb ops.txt", 2,
         same + "the operator file ops.txt", ""},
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
        {cli_ + "empty.pdb out.pdb", 2, "empty.pdb: an empty file: it holds no byte", ""},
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
    // Taken once for all the cases, so a file left behind by one of them would also fail those
    // after it.
    std::vector<std::string> before = entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        RunResult r = sh(c.command);
        // The status of a pipeline is that of head, so the subshell echoes the program's own
        // status to standard error. It is 141, that is 128 + 13, for a process ended by SIGPIPE.
        if (c.command[0] == '(') {
            EXPECT_EQ(r.err, c.words);  // nothing but the status the shell saw
        } else {
            EXPECT_EQ(r.status, c.status) << r.err;
            // An empty string is found in any text, so without this branch a run meant to be
            // silent would pass whatever it printed.
            if (c.words.empty()) {
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
            }
        }
        std::vector<std::string> expected = before;
        if (!c.written.empty()) expected.push_back(c.written);
        // The listings are compared in order, and the new name was added at the end: out.pdb, for
        // one, belongs before p1bar.pdb.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries(), expected);
        EXPECT_EQ(entries("D"), std::vector<std::string>{"x.pdb"});
        EXPECT_EQ(file("x.pdb"), two);
        EXPECT_EQ(file("D/x.pdb"), two);
        EXPECT_EQ(file("ops.txt"), read_file(kExamples + "/ops_rot.txt"));
        // The output may be a folder, as with -d out, hence remove_all; the next case again starts
        // from the listing in before.
        if (!c.written.empty()) std::filesystem::remove_all(dir / c.written);
    }
}

}  // namespace
