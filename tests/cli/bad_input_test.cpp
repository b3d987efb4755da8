// Input that is damaged or makes no sense, in whole runs of both programs:
// a report naming the file and the place, status 2, and nothing written
// (talven-cli leaves no file behind; the dialogue, which opens its output
// before it reads, leaves that output empty).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"
#include "tests/test_support.hpp"

namespace {

const std::string kCopies = std::string(TALVEN_SOURCE_DIR) + "/tests/data/copies/";

// A small mmCIF file: its lines are numbered in the comments.
const std::vector<std::string> kCifLines = {
    "data_test",                                            // 1
    "_cell.length_a 40",                                    // 2
    "_cell.length_b 50",                                    // 3
    "_cell.length_c 60",                                    // 4
    "_cell.angle_alpha 90",                                 // 5
    "_cell.angle_beta 90",                                  // 6
    "_cell.angle_gamma 90",                                 // 7
    "_symmetry.space_group_name_H-M 'P 1'",                 // 8
    "loop_",                                                // 9
    "_entity.id",                                           // 10
    "_entity.type",                                         // 11
    "1 polymer",                                            // 12
    "2 water",                                              // 13
    "loop_",                                                // 14
    "_atom_site.group_PDB",                                 // 15
    "_atom_site.id",                                        // 16
    "_atom_site.type_symbol",                               // 17
    "_atom_site.label_atom_id",                             // 18
    "_atom_site.label_comp_id",                             // 19
    "_atom_site.label_asym_id",                             // 20
    "_atom_site.label_entity_id",                           // 21
    "_atom_site.label_seq_id",                              // 22
    "_atom_site.Cartn_x",                                   // 23
    "_atom_site.Cartn_y",                                   // 24
    "_atom_site.Cartn_z",                                   // 25
    "_atom_site.occupancy",                                 // 26
    "_atom_site.B_iso_or_equiv",                            // 27
    "ATOM 1 N N MET A 1 1 1.000 2.000 3.000 1.00 10.00",    // 28
    "ATOM 2 C CA MET A 1 1 2.000 2.000 3.000 1.00 10.00",   // 29
    "HETATM 3 O O HOH B 2 . 5.000 5.000 5.000 1.00 20.00",  // 30
    "#",                                                    // 31
};

// kCifLines with line `number` (from 1) replaced by `text`, which may be
// several lines, or with `text` after the last line where `number` is 0.
std::string cif_with(size_t number, const std::string& text) {
    std::string cif;
    for (size_t i = 0; i < kCifLines.size(); ++i)
        cif += (i + 1 == number ? text : kCifLines[i]) + "\n";
    if (number == 0) cif += text;
    return cif;
}

const std::string kAtom =
    "ATOM      1  CA  GLY A   1       1.000   2.000   3.000  1.00 10.00           C\n";

class BadInput : public ProgramRun {
  protected:
    // talven-cli with `options` on `input`: status 2, the one report
    // "talven-cli: INPUT: CAUSE", and no file written.
    void expect_cli_refuses(const std::string& options, const std::string& input,
                            const std::string& cause) {
        std::vector<std::string> before = entries();
        RunResult r = cli(options + " '" + input + "' out.pdb");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "talven-cli: " + input + ": " + cause + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(entries(), before);
    }

    // The dialogue on `input` (the file in the test's folder): status 2 right
    // after the two names, the report, and an empty output.
    void expect_dialogue_refuses(const std::string& input, const std::string& cause) {
        std::filesystem::remove(dir / "dialogue.pdb");
        RunResult r = dialogue(input + "\ndialogue.pdb\n2\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "talven: " + input + ": " + cause + "\n");
        const std::string prompts = dialogue_plain();
        EXPECT_EQ(r.out, prompts.substr(0, prompts.find(" Do you want")));
        EXPECT_EQ(read_file(dir / "dialogue.pdb"), "");
        std::filesystem::remove(dir / "dialogue.pdb");
    }

    void expect_both_refuse(const std::string& input, const std::string& cause) {
        {
            SCOPED_TRACE("talven-cli");
            expect_cli_refuses("", input, cause);
        }
        SCOPED_TRACE("talven");
        expect_dialogue_refuses(input, cause);
    }
};

}  // namespace

// --- mmCIF items named twice ------------------------------------------------

TEST_F(BadInput, mmcif_items_named_twice) {
    auto cause = [](int line, const std::string& tag, int first) {
        return "line " + std::to_string(line) + ": the item " + tag +
               " is given twice in its data block (first on line " + std::to_string(first) +
               "); keep one of them";
    };
    struct Case {
        std::string cif;
        std::string cause;
    } cases[] = {
        // A column of the atom records twice, in another case.
        {cif_with(24, "_atom_site.cartn_X"), cause(24, "_atom_site.cartn_X", 23)},
        // In another loop the reader takes values from.
        {cif_with(11, "_entity.id"), cause(11, "_entity.id", 10)},
        // A pair given twice.
        {cif_with(4, "_cell.length_A 60"), cause(4, "_cell.length_A", 2)},
        // A pair that repeats a loop's column, after the loop.
        {cif_with(0, "_atom_site.group_PDB ATOM\n"), cause(32, "_atom_site.group_PDB", 15)},
        // In a later data block, which is not read for atoms.
        {cif_with(0, "data_second\n_cell.length_a 1\n_cell.length_a 2\n"),
         cause(34, "_cell.length_a", 33)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        put("twice.cif", c.cif);
        expect_both_refuse("twice.cif", c.cause);
    }

    // A data block and save frames of their own may name an item again.
    put("apart.cif", cif_with(0,
                              "save_frame\n_cell.length_a 1\n_cell.length_a 2\nsave_\n"
                              "data_second\n_cell.length_a 1\n"));
    RunResult r = cli("-q apart.cif out.pdb");
    EXPECT_EQ(r.status, 0) << r.err;

    // A loop large enough to be read apart from the grammar, then the pair.
    std::string rows;
    while (rows.size() < (5u << 20)) rows += kCifLines[28] + "\n";
    const int row_lines = static_cast<int>(rows.size() / (kCifLines[28].size() + 1));
    put("large.cif", cif_with(29, rows.substr(0, rows.size() - 1)) + "_cell.length_b 7\n");
    expect_both_refuse("large.cif", cause(31 + row_lines, "_cell.length_b", 3));
}

// --- cells that no crystal has ------------------------------------------------

// Each refused where copies go through the cell, named for what it is; the
// records that need no cell (an assembly, the list) still read.
TEST_F(BadInput, cells_that_no_crystal_has) {
    const std::string angles =
        " make no cell: each must lie between 0 and 180 degrees and below the sum of the other "
        "two, the three summing to less than 360";
    struct Case {
        std::string cryst1;  // columns 7-66 of the CRYST1 record
        std::string cause;
    } cases[] = {
        {"   40.000   -5.000   60.000  90.00  90.00  90.00 P 1",
         "the cell length b is -5: not positive"},
        {"    0.000   50.000   60.000  90.00  90.00  90.00 P 1",
         "the cell length a is 0: not positive"},
        {"   40.000   50.000    x.000  90.00  90.00  90.00 P 1",
         "the cell length c is not a number"},
        {"   40.000   50.000   60.000   0.00   0.00   0.00 P 1", "the cell angles 0 0 0" + angles},
        // Once called a placeholder: its angles make it none.
        {"    1.000    1.000    1.000   0.00   0.00   0.00 P 1", "the cell angles 0 0 0" + angles},
        {"   40.000   50.000   60.000  90.00  90.00 180.00 P 1",
         "the cell angles 90 90 180" + angles},
        {"   40.000   50.000   60.000 120.00 120.00 120.00 P 1",
         "the cell angles 120 120 120" + angles},
        {"   40.000   50.000   60.000  30.00  40.00  80.00 P 1",
         "the cell angles 30 40 80" + angles},
        {"    1.000    1.000    1.000  90.00  90.00  90.00 P 1",
         "its cell is a placeholder (1 x 1 x 1), not a crystal's"},
        {"    0.001    0.001    0.001  90.00  90.00  90.00 P 1",
         "the cell of 0.001 x 0.001 x 0.001 A has a length under 1 A, less than a bond: its "
         "copies would overlap"},
        {"   40.000    0.500   60.000  90.00  90.00  90.00 P 21 21 21",
         "the cell of 40 x 0.5 x 60 A has a length under 1 A, less than a bond: its copies would "
         "overlap"},
    };
    const std::string assembly = read_file(kCopies + "remark350.pdb");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cryst1);
        put("cell.pdb", "CRYST1" + c.cryst1 + "\n" + kAtom);
        for (const char* options : {"--crystal", "--around 5"}) {
            SCOPED_TRACE(options);
            expect_cli_refuses(options, "cell.pdb", c.cause);
        }
        put("assembly.pdb", "CRYST1" + c.cryst1 + "\n" + assembly);
        RunResult r = cli("-q --assembly 1 assembly.pdb out.pdb");
        EXPECT_EQ(r.status, 0) << r.err;
        r = cli("--list assembly.pdb");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\tcell "), std::string::npos) << r.out;
        std::filesystem::remove(dir / "out.pdb");
    }

    // The same in mmCIF.
    const std::pair<std::string, std::string> cif_cases[] = {
        {cif_with(3, "_cell.length_b -5"), "the cell length b is -5: not positive"},
        {cif_with(7, "_cell.angle_gamma 180"), "the cell angles 90 90 180" + angles},
        {cif_with(6, "_cell.angle_beta 0.0"), "the cell angles 90 0 90" + angles},
        {cif_with(2, "_cell.length_a 0.5"),
         "the cell of 0.5 x 50 x 60 A has a length under 1 A, less than a bond: its copies would "
         "overlap"},
    };
    for (const auto& [cif, cause] : cif_cases) {
        SCOPED_TRACE(cause);
        put("cell.cif", cif);
        for (const char* options : {"--crystal", "--around 5"}) {
            SCOPED_TRACE(options);
            expect_cli_refuses(options, "cell.cif", cause);
        }
    }
    // An angle not given is 90, as the CRYST1 record written for it says.
    put("cell.cif", cif_with(5, "#"));
    RunResult r = cli("--list cell.cif");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\tcell 40.000 50.000 60.000 90.00 90.00 90.00\t"), std::string::npos)
        << r.out;
}

// --- lines ended by carriage returns alone ---------------------------------

// A file whose lines end in carriage returns alone (an old Mac file) reads
// as the same file with line feeds, in either program and either form,
// large ones (read on several cores) and compressed ones included; a fault
// in it is reported on the same line.
TEST_F(BadInput, old_mac_line_ends_read_as_line_feeds) {
    std::string large_pdb;
    for (int i = 0; large_pdb.size() < (5u << 20); ++i) {
        std::string atom = kAtom;
        atom.replace(22, 4, std::to_string(1000 + i % 9000));
        large_pdb += atom + (i % 50 == 49 ? "TER\n" : "");
    }
    std::string rows;
    while (rows.size() < (5u << 20)) rows += kCifLines[28] + "\n";
    std::string faulty_pdb = kAtom + kAtom;
    faulty_pdb.replace(kAtom.size() + 33, 1, "x");
    const std::pair<std::string, std::string> inputs[] = {
        {"small.pdb", read_file(kCopies + "remark350.pdb")},
        {"small.cif", cif_with(0, "")},
        {"large.pdb", large_pdb},
        {"large.cif", cif_with(29, rows.substr(0, rows.size() - 1))},
        {"faulty.pdb", faulty_pdb},
        {"faulty.cif", cif_with(29, "ATOM 2 C CA MET A 1 1 x 2.000 3.000 1.00 10.00")},
    };
    for (const auto& [name, text] : inputs) {
        SCOPED_TRACE(name);
        std::string mac = text;
        std::replace(mac.begin(), mac.end(), '\n', '\r');
        put("unix_" + name, text);
        put("mac_" + name, mac);
        std::vector<std::string> forms = {"unix_" + name, "mac_" + name};
        if (name.rfind("small", 0) == 0) {
            RunResult z = run_shell(dir.path, "", "gzip -c mac_" + name + " >gz_" + name + ".gz");
            ASSERT_EQ(z.status, 0) << z.err;
            forms.push_back("gz_" + name + ".gz");
        }
        RunResult first_cli, first_dialogue;
        for (const std::string& form : forms) {
            SCOPED_TRACE(form);
            RunResult c = cli("-q " + form + " out_" + form + ".pdb");
            RunResult d = dialogue(form + "\ndialogue_" + form + ".pdb\n2\n");
            if (form == forms[0]) {
                first_cli = c;
                first_dialogue = d;
                EXPECT_EQ(c.status, name.rfind("faulty", 0) == 0 ? 2 : 0) << c.err;
                continue;
            }
            const std::string& shown = forms[0];
            auto renamed = [&](std::string report) {
                for (size_t at; (at = report.find(form)) != std::string::npos;)
                    report.replace(at, form.size(), shown);
                return report;
            };
            EXPECT_EQ(c.status, first_cli.status);
            EXPECT_EQ(renamed(c.err), first_cli.err);
            EXPECT_EQ(d.status, first_dialogue.status);
            EXPECT_EQ(renamed(d.err), first_dialogue.err);
            EXPECT_EQ(read_file(dir / ("dialogue_" + form + ".pdb")),
                      read_file(dir / ("dialogue_" + shown + ".pdb")));
            if (c.status == 0) {
                EXPECT_EQ(read_file(dir / ("out_" + form + ".pdb")),
                          read_file(dir / ("out_" + shown + ".pdb")));
            }
        }
    }
}

// --- control bytes inside the fields of atom records ------------------------

// A byte below 0x20 or 0x7f (a NUL of a damaged download, a tab, a carriage
// return inside a line) in a column talven-cli's own output reads is
// refused, naming the line, the column and the field; in the columns the
// reader passes over, and in other records, it is left alone. The dialogue
// and --classic copy a text field byte for byte, whatever it holds, and
// refuse only a number that holds one.
TEST_F(BadInput, control_bytes_inside_fields) {
    auto atom_with = [](int column, char byte) {
        std::string line = kAtom;
        line[static_cast<size_t>(column - 1)] = byte;
        return line;
    };
    const std::string damaged = ": the file is damaged; fetch it again, or put blanks there";
    // What the dialogue writes of kAtom.
    const std::string kAtomOut =
        "ATOM      1  CA  GLY A   1       1.000   2.000   3.000  1.00 10.00      A1  \n";
    const std::string kTerOut = "TER       2      GLY A   1\n";
    enum Kind { text, number, extra, unread };
    struct Case {
        int column;
        char byte;
        Kind kind;
        std::string cause;  // talven-cli's report
    } cases[] = {
        {13, '\0', text,
         "line 2, column 13: a control byte \\x00 inside the atom name (columns 13-16)"},
        {16, '\t', text,
         "line 2, column 16: a control byte \\x09 inside the atom name (columns 13-16)"},
        {17, '\x7f', text,
         "line 2, column 17: a control byte \\x7f inside the alternate location (column 17)"},
        {18, '\x01', text,
         "line 2, column 18: a control byte \\x01 inside the residue name (columns 18-21)"},
        {20, '\r', text,
         "line 2, column 20: a control byte \\x0d inside the residue name (columns 18-21)"},
        {22, '\x1b', text,
         "line 2, column 22: a control byte \\x1b inside the chain identifier (column 22)"},
        {22, '\0', text,
         "line 2, column 22: a control byte \\x00 inside the chain identifier (column 22)"},
        {9, '\t', number,
         "line 2, column 9: a control byte \\x09 inside the serial number (columns 7-11)"},
        {24, '\r', number,
         "line 2, column 24: a control byte \\x0d inside the residue number (columns 23-26)"},
        {35, '\0', number,
         "line 2, column 35: a control byte \\x00 inside the x coordinate (columns 31-38)"},
        {66, '\t', number,
         "line 2, column 66: a control byte \\x09 inside the temperature factor (columns 61-66)"},
        {21, '\0', extra,
         "line 2, column 21: a control byte \\x00 inside the residue name (columns 18-21)"},
        {27, '\t', extra,
         "line 2, column 27: a control byte \\x09 inside the insertion code (column 27)"},
        {78, '\0', extra,
         "line 2, column 78: a control byte \\x00 inside the element symbol (columns 77-78)"},
        {75, '\x01', extra,
         "line 2, column 75: a control byte \\x01 inside the segment identifier (columns 73-76)"},
        {12, '\0', unread, ""},
        {29, '\t', unread, ""},
        {70, '\0', unread, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        put("bytes.pdb", "REMARK\tA TAB\n" + atom_with(c.column, c.byte) + "\n");
        const RunResult d = dialogue("bytes.pdb\nout2.pdb\n2\n");
        if (c.kind == number) {
            expect_both_refuse("bytes.pdb", c.cause + damaged);
            expect_cli_refuses("--classic", "bytes.pdb", c.cause + damaged);
        } else if (c.kind == unread) {
            EXPECT_EQ(cli("-q bytes.pdb out.pdb").status, 0);
            EXPECT_EQ(d.status, 0);
        } else {
            expect_cli_refuses("", "bytes.pdb", c.cause + damaged);
            EXPECT_EQ(d.status, 0);
            EXPECT_EQ(d.err, "");
            if (c.kind == extra) {
                EXPECT_EQ(file("out2.pdb"), kAtomOut + kTerOut);
            } else if (c.column == 17) {
                // Another alternate position: the record is not kept.
                EXPECT_EQ(file("out2.pdb"), "");
            } else {
                // The byte in its column, and a chain's in the segment
                // identifier and the TER line too.
                std::string atom = kAtomOut;
                std::string ter = kTerOut;
                atom[static_cast<size_t>(c.column - 1)] = c.byte;
                if (c.column == 22) atom[72] = c.byte;
                if (c.column >= 18) ter[static_cast<size_t>(c.column - 1)] = c.byte;
                EXPECT_EQ(file("out2.pdb"), atom + ter);
            }
            if (c.column != 17) {
                RunResult classic = cli("-q --classic bytes.pdb out.pdb");
                EXPECT_EQ(classic.status, 0);
                EXPECT_EQ(file("out.pdb"), file("out2.pdb"));
            }
        }
        std::filesystem::remove(dir / "out.pdb");
        std::filesystem::remove(dir / "out2.pdb");
    }

    // In mmCIF only a quoted value or a text field can hold one: refused in a
    // value that the output holds or that is a number; the dialogue and
    // --classic copy it into a text field, but for a line end.
    using namespace std::string_literals;
    const struct {
        std::string cif;
        std::string cause;
        std::string copied;  // the dialogue's output holds it; empty: refused
    } cif_cases[] = {
        {cif_with(29, "ATOM 2 C 'C\tA' MET A 1 1 2.000 2.000 3.000 1.00 10.00"),
         "line 29: a control byte \\x09 inside the atom name, 'C\\x09A'", " C\tA MET A   1"},
        {cif_with(29, "ATOM 2 C CA MET A 1 1\n;2.0\0\n; 2.000 3.000 1.00 10.00"s),
         "line 30: a control byte \\x00 inside the x coordinate, '2.0\\x00'", ""},
        {cif_with(29, "ATOM 2 C CA MET \"\x7f\" 1 1 2.000 2.000 3.000 1.00 10.00"),
         "line 29: a control byte \\x7f inside the chain identifier, '\\x7f'", " CA  MET \x7f   1"},
        // A text field of two lines holds a line feed.
        {cif_with(29, "ATOM 2 C CA\n;MET\nGLY\n; A 1 1 2.000 2.000 3.000 1.00 10.00"),
         "line 30: a control byte \\x0a inside the residue name, "
         "'MET\\x0aGLY'",
         ""},
    };
    for (const auto& c : cif_cases) {
        SCOPED_TRACE(c.cause);
        put("bytes.cif", c.cif);
        const std::string cause = c.cause + ": the file is damaged; fetch it again, or remove it";
        if (c.copied.empty()) {
            expect_both_refuse("bytes.cif", cause);
            continue;
        }
        expect_cli_refuses("", "bytes.cif", cause);
        const RunResult d = dialogue("bytes.cif\nout2.pdb\n2\n");
        EXPECT_EQ(d.status, 0);
        EXPECT_NE(file("out2.pdb").find(c.copied), std::string::npos) << file("out2.pdb");
        EXPECT_EQ(cli("-q --classic bytes.cif out.pdb").status, 0);
        EXPECT_EQ(file("out.pdb"), file("out2.pdb"));
        std::filesystem::remove(dir / "out.pdb");
    }
    // Outside the atom records, and a single-line text field, are read.
    put("bytes.cif", cif_with(29, "ATOM 2 C CA MET A 1 1\n;2.0\n; 2.000 3.000 1.00 10.00") +
                         "_struct.title 'a\ttab'\n");
    EXPECT_EQ(cli("-q bytes.cif out.pdb").status, 0);
}

// --- CIF syntax that readers refuse -----------------------------------------

// An item without a value, a loop without values or one that ends inside a
// row, a value where a tag is due: refused as gemmi's reader refuses them,
// naming the line, before anything is written. An item of a value that
// follows on its own line, and a loop's row over several lines, are read.
TEST_F(BadInput, cif_syntax_that_readers_refuse) {
    const std::string invalid = "not valid mmCIF: ";
    const struct {
        std::string text;  // after the atom records
        std::string cause;
    } cases[] = {
        {"_struct.title\n", "line 32: " + invalid +
                                "the item _struct.title has no value; give it one (? for unknown)"},
        // The file ends after the tag, without a blank: gemmi's "parse error".
        {"_struct.title", "line 32: " + invalid + "parse error"},
        {"_struct.title\n_struct.pdbx_descriptor x\n",
         "line 32: " + invalid +
             "the item _struct.title has no value; give it one (? for unknown)"},
        {"loop_\n_foo.a\n_foo.b\n",
         "line 32: " + invalid + "a loop without values (2 items, no row)"},
        {"loop_\n_foo.a\n_foo.b\nloop_\n_bar.a\n1\n",
         "line 32: " + invalid + "a loop without values (2 items, no row)"},
        {"loop_\n_foo.a\n_foo.b\n1 2 3\n",
         "line 32: " + invalid + "a loop ends inside a row (1 of its 2 values)"},
        {"_struct.title a b\n", "line 32: " + invalid + "parse error"},
        {"_struct.title a\nb\n", "line 33: " + invalid + "parse error"},
        {"loop_\n", "line 33: " + invalid + "parse error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        put("syntax.cif", cif_with(0, c.text));
        expect_both_refuse("syntax.cif", c.cause);
    }
    put("syntax.cif", cif_with(0, "_struct.title\n'a title'\nloop_\n_foo.a\n_foo.b\n1\n2\n"));
    EXPECT_EQ(cli("-q syntax.cif out.pdb").status, 0);

    // A large file's loops are read by the fast reader, which counts them
    // as the grammar does.
    std::string rows;
    for (int i = 0; i < 1200000; ++i) rows += "1 2\n";
    put("large.cif", "data_large\nloop_\n_foo.a\n_foo.b\n" + rows + "3\n" +
                         cif_with(0, "").substr(std::string("data_test\n").size()));
    expect_cli_refuses("", "large.cif",
                       "line 1200005: " + invalid + "a loop ends inside a row (1 of its 2 values)");
}

// --- PDB number fields with a blank among their digits ---------------------

// talven-cli refuses a number with a blank inside ("00  1.", which PyMOL
// reads as 0.00); the dialogue and --classic read it as the fixed-column
// rules do, passing over the blank.
TEST_F(BadInput, blanks_among_the_digits_of_a_number) {
    const struct {
        int column;
        std::string text;
        std::string field;
        std::string classic;  // the dialogue's atom line, columns 23-66
    } cases[] = {
        {61, "00  1.", "temperature factor in columns 61-66",
         "   1       1.000   2.000   3.000  1.00  1.00"},
        {55, "1 .00", "occupancy in columns 55-60", "   1       1.000   2.000   3.000  1.00 10.00"},
        {31, "   1 .5 ", "x coordinate in columns 31-38",
         "   1       1.500   2.000   3.000  1.00 10.00"},
        {23, "1  2", "residue number in columns 23-26",
         "  12       1.000   2.000   3.000  1.00 10.00"},
        {7, " 1 0 ", "serial number in columns 7-11",
         "   1       1.000   2.000   3.000  1.00 10.00"},
        {47, "  - 3.0", "z coordinate in columns 47-54",
         "   1       1.000   2.000  -3.000  1.00 10.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string line = kAtom;
        const size_t width = c.field.back() == '6' && c.column == 61 ? 6 : c.text.size();
        line.replace(static_cast<size_t>(c.column - 1), width, std::string(width, ' '));
        line.replace(static_cast<size_t>(c.column - 1), c.text.size(), c.text);
        put("blank.pdb", "REMARK\n" + line);
        const size_t w = c.field.find("-");
        const int last = std::stoi(c.field.substr(w + 1));
        const std::string shown = line.substr(static_cast<size_t>(c.column - 1),
                                              static_cast<size_t>(last - c.column + 1));
        const std::string cause = "line 2: the " + c.field + " has a blank among its digits: '" +
                                  shown +
                                  "', which PyMOL reads as another number; correct the file";
        // A line of 66 columns is looked at byte by byte, a longer one at once.
        put("short.pdb", "REMARK\n" + line.substr(0, 66) + "\n");
        expect_cli_refuses("", "short.pdb", cause);
        expect_cli_refuses("", "blank.pdb", cause);
        const RunResult d = dialogue("blank.pdb\nout2.pdb\n2\n");
        EXPECT_EQ(d.status, 0);
        EXPECT_EQ(file("out2.pdb").substr(22, 44), c.classic);
        EXPECT_EQ(cli("-q --classic blank.pdb out.pdb").status, 0);
        EXPECT_EQ(file("out.pdb"), file("out2.pdb"));
        std::filesystem::remove(dir / "out.pdb");
    }
}
