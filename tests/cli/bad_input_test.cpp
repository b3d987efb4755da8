// Input that is damaged or makes no sense, in whole runs of both programs:
// a report naming the file and the place, status 2, and nothing written
// (talven-cli leaves no file behind; the dialogue, which opens its output
// before it reads, leaves that output empty).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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

class BadInput : public testing::Test {
  protected:
    RunResult cli(const std::string& arguments) {
        return run_shell(dir.path, "", std::string("exec '") + TALVEN_CLI_EXE + "' " + arguments);
    }
    RunResult dialogue(const std::string& answers) { return run_shell(dir.path, answers); }
    void put(const std::string& name, const std::string& bytes) { write_file(dir / name, bytes); }
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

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

    TempDir dir;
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
