// Copies from a structure file's own operators, on small files whose copies
// are worked out by hand: assemblies (an "AND CHAINS:" line, an operator
// product, two generators), NCS and SMTRY operators; and the refusals.
#include <gtest/gtest.h>

#include <charconv>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"
#include "tests/test_support.hpp"

namespace {

const std::string kCopies = std::string(TALVEN_SOURCE_DIR) + "/tests/data/copies/";

struct Atom {
    char chain;
    double x, y, z;
    bool operator==(const Atom&) const = default;
};

void PrintTo(const Atom& a, std::ostream* os) {
    *os << "(" << a.chain << " " << a.x << " " << a.y << " " << a.z << ")";
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (size_t end; (end = text.find(separator, begin)) != std::string::npos; begin = end + 1) {
        parts.push_back(text.substr(begin, end - begin));
    }
    if (begin < text.size()) parts.push_back(text.substr(begin));
    return parts;
}

// The atoms of each copy, in order, told apart by the segment map.
std::vector<std::vector<Atom>> copies_of(const std::string& pdb, const std::string& segment_map) {
    std::map<std::string, size_t> copy_of;  // "model segment" -> copy
    std::vector<std::string> rows = lines_of(segment_map);
    EXPECT_FALSE(rows.empty());
    for (size_t r = 1; r < rows.size(); ++r) {
        std::vector<std::string> row = split(rows[r], '\t');
        copy_of[row.at(2) + " " + row.at(0)] = std::stoul(row.at(3));
    }
    std::vector<std::vector<Atom>> copies;
    std::string model = "1";
    for (const std::string& line : lines_of(pdb)) {
        if (line.rfind("MODEL", 0) == 0) {
            model = split(line.substr(10, 4), ' ').back();
        } else if (line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) {
            std::string segment = line.substr(72, 4);
            segment.erase(segment.find_last_not_of(' ') + 1);
            auto found = copy_of.find(model + " " + segment);
            if (found == copy_of.end()) {
                ADD_FAILURE() << "segment " << segment << " is not in the map";
                continue;
            }
            if (copies.size() < found->second) copies.resize(found->second);
            copies[found->second - 1].push_back({line[21], column_number(line, 30),
                                                 column_number(line, 38), column_number(line, 46)});
        }
    }
    return copies;
}

class Copies : public ProgramRun {};

// The product (1,2)(3,4) applies 3 or 4 first, then 1 or 2.
TEST_F(Copies, worked_out_by_hand) {
    struct Case {
        const char* file;
        const char* options;
        std::vector<std::vector<Atom>> copies;
    } cases[] = {
        {"remark350.pdb",
         "--assembly 1",
         {{{'A', 1, 2, 3}, {'B', 4, 5, 6}, {'C', 7, 8, 9}},
          {{'A', 9, -2, 3}, {'B', 6, -5, 6}, {'C', 3, -8, 9}},
          {{'D', 2, -4, 8}}}},
        {"assemblies.cif",
         "--assembly 1",
         {{{'A', 11, 2, 3}, {'A', 12, 2, 3}},
          {{'A', 1, 22, 3}, {'A', 2, 22, 3}},
          {{'A', -2, 11, 3}, {'A', -2, 12, 3}},
          {{'A', -22, 1, 3}, {'A', -22, 2, 3}}}},
        {"assemblies.cif",
         "--assembly 2",
         {{{'A', 1, 2, 3}, {'A', 2, 2, 3}},
          {{'A', -2, 1, 3}, {'A', -2, 2, 3}},
          {{'B', 14, 5, 6}, {'A', 10, 0, 10}}}},
        {"ncs.pdb",
         "--ncs",
         {{{'A', 1, 2, 3}, {'A', 4, 5, 6}}, {{'A', 9, -2, 5}, {'A', 6, -5, 8}}}},
        // The 2-fold's image (-1 -2 13, -4 -5 16) moved by a cell along a
        // and b, which brings its centre into the cell.
        {"smtry.pdb",
         "--crystal",
         {{{'A', 1, 2, 3}, {'A', 4, 5, 6}}, {{'A', 19, 18, 13}, {'A', 16, 15, 16}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " of " + c.file);
        RunResult r =
            cli(std::string("-q --map map.tsv ") + c.options + " " + kCopies + c.file + " out.pdb");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(copies_of(read_file(dir / "out.pdb"), read_file(dir / "map.tsv")), c.copies);
    }
}

// Status 2, a report with the given words, and no output, map or operator file.
TEST_F(Copies, refusals_write_nothing) {
    struct Case {
        std::string file;
        const char* options;
        const char* words;
    } cases[] = {
        {kCopies + "ncs.pdb", "--crystal", "placeholder"},
        {kCopies + "smtry.pdb", "--around 0", "positive"},
        {kCopies + "smtry.pdb", "--around -1", "positive"},
        {kCopies + "assemblies.cif", "--assembly 9", "its assemblies: 1, 2"},
        {kExamples + "/two_chains.pdb", "--assembly 1", "no assembly records"},
        {kExamples + "/two_chains.cif.gz", "--assembly 1", "no assembly records"},
        {kCopies + "remark350.pdb", "--assembly 1", "moves only some chains"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " of " + c.file);
        RunResult r = cli(std::string("-q --map map.tsv --write-ops ops.txt ") + c.options + " " +
                          c.file + " out.pdb");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        for (const char* name : {"out.pdb", "map.tsv", "ops.txt"}) {
            EXPECT_FALSE(file_exists(dir / name)) << name;
        }
    }
}

// SCALE records: an incomplete set is no frame (the cell gives it, as with
// none), and a complete one whose lattice is not the cell's (here of 1 A)
// is refused, not expanded into thousands of copies.
TEST_F(Copies, scale_records_that_make_no_frame) {
    const std::string cell =
        "CRYST1   52.000   58.000   63.000  90.00  90.00  90.00 P 1           1\n";
    const std::string atoms =
        "ATOM      1  CA  ALA A   1      58.000  63.000  90.000  1.00 20.00           C\n"
        "ATOM      2  CA  ALA A   2       0.000   0.000   0.990  1.00 20.00           C\n";
    const std::string scale3 = "SCALE3      0.000000  0.000000  0.015873        0.00000\n";
    const std::string identity =
        "SCALE1      1.000000  0.000000  0.000000        0.00000\n"
        "SCALE2      0.000000  1.000000  0.000000        0.00000\n"
        "SCALE3      0.000000  0.000000  1.000000        0.00000\n";
    write_file(dir / "none.pdb", cell + atoms);
    write_file(dir / "lone.pdb", cell + scale3 + atoms);
    write_file(dir / "lattice.pdb", cell + identity + atoms);
    RunResult none = cli("-q --around 50 none.pdb none_out.pdb");
    ASSERT_EQ(none.status, 0) << none.err;
    RunResult lone = cli("-q --around 50 lone.pdb lone_out.pdb");
    ASSERT_EQ(lone.status, 0) << lone.err;
    EXPECT_EQ(read_file(dir / "lone_out.pdb"), read_file(dir / "none_out.pdb"));
    for (const char* options : {"--around 5", "--crystal"}) {
        RunResult r = cli(std::string("-q ") + options + " lattice.pdb out.pdb");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err,
                  "talven-cli: lattice.pdb: its SCALE records make a lattice of 1 x 1 x 1 A, not "
                  "the cell's 52 x 58 x 63 A; correct or remove the SCALE records\n");
        EXPECT_FALSE(file_exists(dir / "out.pdb"));
    }
}

// The crystal's copies packed into its cell, which the output keeps; a
// placeholder cell left out where no copy is made; the neighbours of a part;
// the searches a run would not finish refused before they start.
TEST_F(Copies, cells_neighbours_of_a_part_and_searches_refused) {
    const std::string cell10 =
        "CRYST1   10.000   10.000   10.000  90.00  90.00  90.00 P 1           1\n";
    const std::string atoms =
        "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.00 20.00           C\n"
        "ATOM      2  CA  ALA A   2       4.000   2.000   3.000  1.00 20.00           C\n"
        "HETATM    3 ZN    ZN A 101       8.000   8.000   8.000  1.00 20.00          ZN\n";
    write_file(dir / "small.pdb", cell10 + atoms);
    write_file(dir / "tiny.pdb",
               "CRYST1    2.000    2.000    2.000  90.00  90.00  90.00 P 1           1\n" + atoms);

    RunResult r = cli("-q --crystal " + kCopies + "smtry.pdb out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(read_file(dir / "out.pdb")).front().substr(0, 6), "CRYST1");
    r = cli("-q --crystal " + kCopies + "smtry.pdb out.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(dir / "out.cif").find("_cell.length_a 20.000"), std::string::npos);

    r = cli(kCopies + "ncs.pdb plain.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.err).front(),
              "talven-cli: note: " + kCopies +
                  "ncs.pdb: the cell is left out of the output: its cell is a placeholder "
                  "(1 x 1 x 1), not a crystal's");
    EXPECT_EQ(read_file(dir / "plain.pdb").find("CRYST1"), std::string::npos);

    // Near a part: fewer copies than near the whole, and near a part that
    // is the whole the same output. Copies counted in the map's copy column.
    auto copies_near = [&](const std::string& near) {
        RunResult run = cli("-q --map map.tsv --around 7.5 " + near + " small.pdb out.pdb");
        EXPECT_EQ(run.status, 0) << run.err;
        std::set<std::string> copies;
        for (const std::string& row : lines_of(read_file(dir / "map.tsv"))) {
            copies.insert(split(row, '\t').at(3));
        }
        return std::pair(copies.size() - 1, read_file(dir / "out.pdb"));
    };
    const auto whole = copies_near("");
    EXPECT_EQ(whole.first, 7u);
    EXPECT_EQ(copies_near("--near 'chain A'"), whole);
    EXPECT_EQ(copies_near("--near 'resn ZN'").first, 3u);
    EXPECT_EQ(copies_near("--near 'resi 1'").first, 4u);
    EXPECT_EQ(copies_near("--near 'resi 1 or resn ZN'").first, 6u);

    struct Refused {
        std::string options;
        std::string input;
        std::string err;
    } refused[] = {
        {"--around 3 --near 'resn XX'", "small.pdb",
         "--near 'resn XX' names no atom of it; name a chain, residue or residue name it has"},
        {"--around 3 --near 'chain'", "small.pdb",
         "--near 'chain': 'chain' wants a keyword and its values (chain A, resi 10-50, resn "
         "HEM)"},
        {"--around 3 --near 'resi x'", "small.pdb",
         "--near 'resi x': 'x' is no residue number or range (10, 10-50)"},
        {"--around 3 --near 'chain A nor resi 1'", "small.pdb",
         "--near 'chain A nor resi 1': 'nor' where 'and' or 'or' was expected"},
        {"--around 60", "small.pdb",
         "--around 60 would write more than 1000 copies: give a smaller distance"},
        {"--around 100", "tiny.pdb",
         "--around 100 would try 1202145 places of the crystal lattice, more than a run takes "
         "(100000): give a smaller distance"},
        {"--around 100000", "small.pdb",
         "--around 100000 reaches more than 1000 cells of this crystal along an axis: give a "
         "smaller distance"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.options);
        r = cli("-q " + c.options + " " + c.input + " refused.pdb");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "talven-cli: " + c.input + ": " + c.err + "\n");
        EXPECT_FALSE(file_exists(dir / "refused.pdb"));
    }
}

}  // namespace
