// Running the built programs from the end-to-end tests: the one fixture
// (a fresh folder, talven-cli and the talven dialogue run in it, its
// files), the project's example files, and the checks the tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.hpp"

inline const std::string kExamples = std::string(TALVEN_SOURCE_DIR) + "/examples";
inline const std::string kData = std::string(TALVEN_SOURCE_DIR) + "/tests/data";
// Real entries from the archive, as Debian's Biopython documentation ships them.
inline const std::string kArchive = "/usr/share/doc/python-biopython-doc/Tests/PDB";

// A PDB atom record of one residue's atom at x (y, z, occupancy and B
// fixed), with the element columns.
inline std::string atom_line(const char* record, int serial, const char* name, char altloc,
                             const char* resn, char chain, int residue, double x) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "%-6s%5d %-4s%c%3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f           C\n", record,
                  serial, name, altloc, resn, chain, residue, x, 1.0, 2.0, 1.0, 20.0);
    return line;
}

// talven-cli with `arguments` (as the shell reads them) in `dir`.
inline RunResult run_cli(const std::string& dir, const std::string& arguments) {
    return run_shell(dir, "", std::string("exec '") + TALVEN_CLI_EXE + "' " + arguments);
}

// The one fixture for running the programs: each test in a fresh folder.
class ProgramRun : public testing::Test {
  protected:
    // `command` run by /bin/sh in the test's folder, $TALVEN_CLI naming the
    // built talven-cli.
    RunResult sh(const std::string& command, const std::string& input = "") {
        return run_shell(
            dir.path, input,
            std::string("TALVEN_CLI='") + TALVEN_CLI_EXE + "' && export TALVEN_CLI && " + command);
    }
    RunResult cli(const std::string& arguments, const std::string& input = "") {
        return sh("exec \"$TALVEN_CLI\" " + arguments, input);
    }
    // The talven dialogue given these answers.
    RunResult dialogue(const std::string& answers) { return run_shell(dir.path, answers); }

    // A file of the folder, its folders made where missing.
    void put(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
        write_file(dir / name, bytes);
    }
    void copy_in(const std::string& from, const std::string& name) { put(name, read_file(from)); }
    std::string file(const std::string& name) { return read_file(dir / name); }
    std::vector<std::string> entries(const std::string& folder = ".") {
        return folder_entries(dir / folder);
    }

    TempDir dir;
};

// The number in the 8 columns from `column` (0-based) of a PDB line: x, y
// or z of an atom line.
inline double column_number(const std::string& line, size_t column) {
    std::string field = line.substr(column, 8);
    size_t start = field.find_first_not_of(' ');
    double value = 0;
    std::from_chars(field.data() + start, field.data() + field.size(), value);
    return value;
}

inline bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

inline bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Empty when equal; else the first line where they differ, for a short message
// about outputs of megabytes.
inline std::string first_difference(const std::string& expected, const std::string& actual) {
    if (expected == actual) return "";
    std::vector<std::string> a = lines_of(expected), b = lines_of(actual);
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        std::string x = i < a.size() ? a[i] : "<none>";
        std::string y = i < b.size() ? b[i] : "<none>";
        if (x != y) {
            return "line " + std::to_string(i + 1) + "\n expected: " + x + "\n   actual: " + y;
        }
    }
    return "same lines, different line ends";
}

// Four chains with alternate positions (A kept; B and C left out, also
// where no A exists), insertion codes, a zinc and waters without a chain
// between and after them, lines without element columns, two models.
inline std::string generated_structure() {
    std::string text =
        "HEADER    GENERATED\n"
        "CRYST1   80.000   80.000   80.000  90.00  90.00  90.00 P 1           1\n";
    const char* names[] = {" N  ", " CA ", " C  ", " O  ", " CB "};
    const char* elements[] = {" N", " C", " C", " O", " C"};
    char line[128];
    for (int model = 1; model <= 2; ++model) {
        std::snprintf(line, sizeof line, "MODEL     %4d\n", model);
        text += line;
        int serial = 0;
        auto atom = [&](const char* record, const char* name, char altloc, const char* resn,
                        char chain, int residue, char icode, double occupancy,
                        const char* element) {
            ++serial;
            double x = ((serial * 7919LL + model * 131) % 200000 - 100000) / 1000.0;
            double y = ((serial * 104729LL) % 160000 - 80000) / 1000.0;
            double z = ((serial * 1299709LL) % 120000 - 60000) / 997.0;
            std::snprintf(line, sizeof line,
                          "%-6s%5d %-4s%c%3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f", record, serial,
                          name, altloc, resn, chain, residue, icode, x, y, z, occupancy,
                          10.0 + serial % 80);
            text += line;
            if (element) text += std::string(10, ' ') + element;
            text += '\n';
        };
        for (char chain : {'A', 'B', 'C', 'D'}) {
            for (int residue = 1; residue <= 120; ++residue) {
                char icode = residue % 13 == 0 ? 'A' : ' ';
                for (int k = 0; k < 5; ++k) {
                    const char* element = residue % 17 == 0 ? nullptr : elements[k];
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
            text += "TER\n";
            if (chain == 'B') atom("HETATM", "ZN", ' ', " ZN", ' ', 301, ' ', 1.0, "ZN");
        }
        for (int water = 0; water < 40; ++water) {
            atom("HETATM", " O", water % 9 == 0 ? 'B' : ' ', "HOH", ' ', 501 + water, ' ', 1.0,
                 " O");
        }
        text += "ENDMDL\n";
    }
    return text + "END\n";
}

// The fixture of the end-to-end runs of talven-cli with the checks
// they share.
class Cli : public ProgramRun {
  protected:
    // --classic against the dialogue on the plain path and both symmetry
    // paths: the same bytes.
    void expect_classic_as_dialogue(const std::string& input) {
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
            ASSERT_EQ(d.status, 0) << d.err;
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
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "END");
        EXPECT_EQ(starts_with(lines.front(), "CRYST1"), cryst1) << lines.front();
        int models = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (starts_with(line, "ATOM  ") || starts_with(line, "HETATM")) {
                ASSERT_EQ(line.size(), 80u) << "line " << i + 1 << ": " << line;
            } else if (starts_with(line, "MODEL ")) {
                ++models;
                char expected[32];
                std::snprintf(expected, sizeof expected, "MODEL     %4d", models);
                EXPECT_EQ(line, expected);
                ASSERT_LT(i + 1, lines.size());
                ASSERT_EQ(lines[i + 1].size(), 80u) << lines[i + 1];
                EXPECT_EQ(lines[i + 1].substr(6, 5), "    1") << lines[i + 1];
                EXPECT_EQ(lines[i + 1].substr(73, 3), "1  ") << lines[i + 1];
                if (models > 1) {
                    EXPECT_EQ(lines[i - 1], "ENDMDL");
                }
            } else if (starts_with(line, "CRYST1")) {
                EXPECT_EQ(i, 0u);
            }
        }
        size_t last = lines.size() - 2;
        while (last > 0 && starts_with(lines[last], "CONECT")) --last;
        for (size_t i = 0; i < last; ++i) EXPECT_FALSE(starts_with(lines[i], "CONECT")) << i;
        if (models > 0) {
            EXPECT_EQ(lines[last], "ENDMDL");
        }
    }
};

inline std::string summary(const std::string& input, const std::string& counts,
                           const std::string& output) {
    return "talven-cli: " + input + ": " + counts + "; wrote " + output + "\n";
}

// A gzip magic number and then bytes no gzip stream holds.
inline constexpr const char* kCorruptGzip = "\x1f\x8b garbage\n";

// tests/data/mixed.pdb with its record cut inside the coordinates made
// whole: the default output refuses a cut record, as the failure table shows.
inline std::string mixed_uncut() {
    std::string text = read_file(kData + "/mixed.pdb");
    const std::string cut = "HETATM   10  C1  NAG B\n";
    size_t at = text.find(cut);
    EXPECT_NE(at, std::string::npos);
    text.replace(at, cut.size(), "HETATM   10  C1  NAG B 401       1.000   2.000   3.000\n");
    return text;
}

// Assembly 1: the structure and its mirror image.
inline constexpr const char* kMirrorAssembly =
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
inline constexpr const char* kTwoChains =
    "30 atom records read, 26 kept, 4 left out (other alternate positions); "
    "26 atoms of 3 chains in 4 segments, 1 copy";
