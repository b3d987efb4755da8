// What talven-cli says of an input it cannot take, or takes with a doubt:
// the cause and the remedy, the status, and --report's kind and warnings.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_support.hpp"

namespace {

const std::string kMmtf = kArchive + "/1A8O.mmtf.gz";

// The example's first lines up to its 8th atom record, cut after `columns`
// of it, without a line end.
std::string cut_after(int columns) {
    const std::string whole = read_file(kExamples + "/two_chains.pdb");
    size_t start = 0;
    for (int atoms = 0; atoms < 8; start = whole.find('\n', start) + 1) {
        if (whole.compare(start, 4, "ATOM") == 0 && ++atoms == 8) break;
    }
    return whole.substr(0, start + static_cast<size_t>(columns));
}

TEST_F(Cli, inputs_it_cannot_take_named_with_the_remedy) {
    put("empty.pdb", "");
    put("random.cif.gz", std::string("<html><body>502 Bad Gateway</body></html>\n"));
    put("cut58.pdb", cut_after(58));
    // Hexadecimal numbers with no run of numbers before them that tells them.
    put("vmd.pdb",
        "ATOM      1  OH2 TIP3    5       0.000   0.000   0.000  1.00  0.00      SOLV\n"
        "ATOM      2  OH2 TIP3 271a       1.500   0.000   0.000  1.00  0.00      SOLV\n");
    put("serial.pdb",
        "ATOM  186a0  OH2 TIP3 2710       0.000   0.000   0.000  1.00  0.00      SOLV\n");
    struct Case {
        std::string input;
        std::string err;
        const char* kind;
    };
    std::vector<Case> cases = {
        {"empty.pdb",
         "empty.pdb: an empty file: it holds no byte (a download or copy that failed?); fetch "
         "or copy it again",
         "not a structure file"},
        {"random.cif.gz",
         "random.cif.gz: not gzip-compressed data, though its name ends in .gz, nor a PDB, "
         "mmCIF or BinaryCIF file (a web page or an error message saved under its name?); "
         "fetch it again",
         "not a structure file"},
        {"cut58.pdb",
         "cut58.pdb: the file ends inside an atom record, at column 58 of its occupancy "
         "(columns 55-60), without a line end: it is cut short; fetch it again",
         "damaged input"},
    };
    if (file_exists(kMmtf)) {
        copy_in(kMmtf, "1a8o.mmtf.gz");
        cases.push_back({"1a8o.mmtf.gz",
                         "1a8o.mmtf.gz: an MMTF file: convert it to mmCIF or BinaryCIF (PyMOL: "
                         "load it and save it as .cif; or fetch the entry in one of those forms)",
                         "not a structure file"});
    }
    cases.push_back({"vmd.pdb",
                     "vmd.pdb: line 2: the residue number in columns 23-26 is not a number: "
                     "'271a': a hexadecimal residue number, as VMD and NAMD write them past "
                     "9,999 residues, but not after the residue number 9,999 that would tell it "
                     "so; write the structure as mmCIF (or PDB with hybrid-36 numbers, as gemmi "
                     "convert does) and give that",
                     "damaged input"});
    cases.push_back({"serial.pdb",
                     "serial.pdb: line 1: the serial number in columns 7-11 is not a number: "
                     "'186a0': a hexadecimal serial number, as VMD and NAMD write them past "
                     "99,999 atoms, but not after the serial 99,999 that would tell it so; write "
                     "the structure as mmCIF (or PDB with hybrid-36 numbers, as gemmi convert "
                     "does) and give that",
                     "damaged input"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        RunResult r = cli("--report r.json " + c.input + " out.pdb");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "talven-cli: " + c.err + "\n");
        EXPECT_NE(file("r.json").find(std::string("\"kind\":\"") + c.kind + "\""),
                  std::string::npos)
            << file("r.json");
        EXPECT_FALSE(file_exists(dir / "out.pdb"));
    }
}

// A file that ends inside an atom record after its numbers: written, with
// a warning in the summary and the report; --classic writes what the
// dialogue writes, without a word.
TEST_F(Cli, a_file_cut_short_after_a_record_numbers_warned_of) {
    put("cut70.pdb", cut_after(70));
    const std::string warning =
        "warning: cut70.pdb: the file ends inside an atom record, after column 70, without a "
        "line end: it may be cut short (the record's missing columns read as blanks); fetch it "
        "again if so";
    RunResult r = cli("--report r.json cut70.pdb out.pdb");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("talven-cli: " + warning + "\n", 0), 0u) << r.err;
    EXPECT_NE(file("r.json").find("\"warnings\":[\"" + warning + "\"]"), std::string::npos)
        << file("r.json");
    EXPECT_EQ(lines_of(file("out.pdb")).size(), 10u);  // 7 atoms, TER, CRYST1, END
    r = cli("-q --classic cut70.pdb classic.pdb");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // A complete record without its line end is no cut.
    put("whole.pdb", cut_after(80));
    r = cli("-q whole.pdb whole_out.pdb");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// An OUTPUT whose ending names no form is refused, listing the endings; a
// name without an ending, and --format, write PDB.
TEST_F(Cli, an_output_ending_in_no_form_refused) {
    copy_in(kExamples + "/two_chains.pdb", "in.pdb");
    RunResult r = cli("in.pdb out.xyz");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "talven-cli: OUTPUT 'out.xyz' ends in no form talven-cli writes: give it one of "
              "the endings .pdb, .ent, .cif, .mmcif (each also with .gz), or --format pdb or "
              "--format cif; try talven-cli --help\n");
    EXPECT_FALSE(file_exists(dir / "out.xyz"));
    for (const char* run : {"-q in.pdb out", "-q --format pdb in.pdb out.xyz",
                            "-q in.pdb out.ent.gz", "-q --classic in.pdb classic.txt"}) {
        SCOPED_TRACE(run);
        r = cli(run);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

}  // namespace
