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

// The brace lists in the cases and in copies_of fill the fields by position, so their order must
// stay chain, x, y, z.
struct Atom {
    char chain;
    double x, y, z;
    // Exact comparison works because the coordinates are read from the printed text: a column
    // holding 9.000 parses to the same double as the literal 9.
    bool operator==(const Atom&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Atom;
// without it a failed comparison would print raw bytes.
void PrintTo(const Atom& a, std::ostream* os) {
    *os << "(" << a.chain << " " << a.x << " " << a.y << " " << a.z << ")";
}

bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// Empty fields between separators are kept, so column numbers hold: "a\t\tb" gives "a", "", "b".
// One empty field at the end is dropped, and an empty text gives no parts at all.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t begin = 0;
    // The search result is assigned inside the condition, and begin steps past the separator just
    // found. For "ab\tc", end is 2, "ab" is pushed, begin becomes 3 and the next search ends the
    // loop, leaving "c" to the line after it.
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
    // Row 0 holds the column names, so the copies start at row 1.
    for (size_t r = 1; r < rows.size(); ++r) {
        std::vector<std::string> row = split(rows[r], '\t');
        // Column 2 is the model, column 0 the segment and column 3 the copy number. The model is
        // part of the key so that a segment name may come back in another model. at() throws on a
        // short row, which fails the test instead of reading past the end.
        copy_of[row.at(2) + " " + row.at(0)] = std::stoul(row.at(3));
    }
    std::vector<std::vector<Atom>> copies;
    // Stands for the atoms of an output without MODEL records, and must agree with the model the
    // map gives for them.
    std::string model = "1";
    for (const std::string& line : lines_of(pdb)) {
        if (line.rfind("MODEL", 0) == 0) {
            // The number is right-justified in its four columns, so splitting "   2" at blanks
            // gives three empty parts and then "2"; back() takes the number.
            model = split(line.substr(10, 4), ' ').back();
        } else if (line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) {
            std::string segment = line.substr(72, 4);
            // For a blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
            // field is erased and the segment is the empty string.
            segment.erase(segment.find_last_not_of(' ') + 1);
            auto found = copy_of.find(model + " " + segment);
            if (found == copy_of.end()) {
                ADD_FAILURE() << "segment " << segment << " is not in the map";
                // ADD_FAILURE records the failure and goes on, so the atom has to be skipped here:
                // found points to no entry to read.
                continue;
            }
            // Copy numbers count from 1, so the list must hold at least that many. An atom of copy
            // 2 met first makes two lists and goes into index 1; if copy 1 then has no atoms, its
            // empty list remains and the comparison fails.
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
        // The outer list is in order of copy number and the inner one in order of the output's
        // atom records; both orders are part of what is compared.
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
    // Assembly 1 of assemblies.cif shows the order of a product. Atom (1, 2, 3) moved by 10 along
    // x is (11, 2, 3), and the quarter turn (-y, x, z) then makes it (-2, 11, 3), the first atom
    // of copy 3. Turning first and moving after would give (8, 1, 3).
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " of " + c.file);
        RunResult r =
            cli(std::string("-q --map map.tsv ") + c.options + " " + kCopies + c.file + " out.pdb");
        // A failed run must end the test here, since out.pdb and map.tsv could still be those of
        // the case before.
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
    // 0.015873 is 1/63, in agreement with the cell's c edge; what is wrong with this set is that
    // the first two rows are absent.
    const std::string scale3 = "SCALE3      0.000000  0.000000  0.015873        0.00000\n";
    // With the identity, fractional and Cartesian coordinates are equal, so a lattice step is 1 A
    // along each axis against the cell's 52, 58 and 63.
    const std::string identity =
        "SCALE1      1.000000  0.000000  0.000000        0.00000\n"
        "SCALE2      0.000000  1.000000  0.000000        0.00000\n"
        "SCALE3      0.000000  0.000000  1.000000        0.00000\n";
    // The three files differ in their SCALE records alone, so a difference between the outputs can
    // come from nothing else.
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

// The crystal frame goes wherever the cell goes, as given (PDB columns,
// mmCIF digits), --around included; where the PDB output cannot hold it,
// the cell stays out with a note.
TEST_F(Copies, crystal_frame_written_with_the_cell) {
    const std::string frame = read_file(kData + "/copies/frame.pdb");
    const size_t at = frame.find("CRYST1");
    const std::string cell = frame.substr(at, frame.find('\n', at) + 1 - at);
    const std::string scale = frame.substr(frame.find("SCALE1"), 3 * 56);
    write_file(dir / "frame.pdb", frame);
    for (const char* options : {"", "--crystal", "--around 8"}) {
        SCOPED_TRACE(options);
        RunResult r = cli(std::string("-q ") + options + " frame.pdb out.pdb");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string out = read_file(dir / "out.pdb");
        EXPECT_EQ(out.substr(0, cell.size() + scale.size()), cell + scale);
    }
    RunResult cif = cli("-q --around 8 frame.pdb out.cif");
    ASSERT_EQ(cif.status, 0) << cif.err;
    const std::string out = read_file(dir / "out.cif");
    EXPECT_NE(out.find("_atom_sites.fract_transf_matrix[2][1] -0.050000\n"
                       "_atom_sites.fract_transf_matrix[2][2] 0.000000\n"),
              std::string::npos);
    // Read back, the mmCIF output's frame is the one given (of one copy:
    // the PDB form holds no chain that a second copy names apart, A-2).
    ASSERT_EQ(cli("-q frame.pdb one.cif").status, 0);
    RunResult back = cli("-q one.cif back.pdb");
    ASSERT_EQ(back.status, 0) << back.err;
    const std::string back_out = read_file(dir / "back.pdb");
    EXPECT_EQ(back_out.substr(back_out.find("SCALE1"), scale.size()), scale);

    std::string wide = frame;
    wide.replace(wide.find("SCALE2") + 10, 10, "-1000.0000");
    write_file(dir / "wide.pdb", wide);
    RunResult r = cli("wide.pdb wide_out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(starts_with(r.err,
                            "talven-cli: note: wide.pdb: the cell is left out of the "
                            "output: its SCALE2 value '-1000.0000' does not fit the PDB "
                            "format's SCALE record (10 columns); write an output ending "
                            "in .cif to keep the cell\n"))
        << r.err;
    EXPECT_TRUE(starts_with(read_file(dir / "wide_out.pdb"), "ATOM  "));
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
    std::string big;
    for (int i = 0; i < 25000; ++i)
        big += atom_line("ATOM", i % 99999 + 1, "CA", ' ', "ALA", 'A', i % 9999 + 1, i % 50);
    write_file(dir / "big.pdb", big);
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
    // PyMOL's words as PyMOL reads them: resn without regard to case, a
    // class, not and parentheses.
    EXPECT_EQ(copies_near("--near 'resn zn'").first, 3u);
    EXPECT_EQ(copies_near("--near hetatm").first, 3u);
    EXPECT_EQ(copies_near("--near 'not (polymer or resi 2)'").first, 3u);
    // Words it does not know: usage errors, before the file is read.
    const std::pair<const char*, const char*> usages[] = {
        {"chain", "'chain' wants its values, as in chain A"},
        {"resi x", "'x' is no residue number or range (10, 10A, 10-50, 10:50)"},
        {"chain A nor resi 1", "'nor' where 'and' or 'or' was expected"},
        {"byres chain A",
         "'byres' is no selection word; the words are (resn, name, chain, segi, resi, hetatm, "
         "polymer, solvent, all, none, and, or, not, parentheses)"},
    };
    for (const auto& [words, error] : usages) {
        SCOPED_TRACE(words);
        r = cli(std::string("-q --around 3 --near '") + words + "' missing.pdb refused.pdb");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("talven-cli: --near '") + words + "': " + error +
                             "; try talven-cli --help\n");
    }

    struct Refused {
        std::string options;
        std::string input;
        std::string err;
    } refused[] = {
        {"--around 3 --near 'resn XX'", "small.pdb",
         "--near 'resn XX' names no atom of it; name a chain, residue or residue name it has"},
        // Past the limit by so much that the copies of a few atoms show it:
        // refused before the search; else by the search.
        {"--around 60", "small.pdb",
         "--around 60 would write at least 1145 copies, more than a run writes (1000): give a "
         "smaller distance"},
        {"--around 57", "small.pdb",
         "--around 57 would write more than 1000 copies: give a smaller distance"},
        {"--symmetry C100000", "big.pdb",
         "its 100000 copies would write 2.5e+09 atoms, more than an output numbers "
         "(2147483647): ask for fewer copies"},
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

// An atom that copies place at one spot (within 0.2 A of the same atom of
// an earlier copy) is written once, at its first place, the occupancies
// added up to 1.00. twofold.pdb: a zinc and a water on the 2-fold, at 0.1
// and 0.16 A from their images; a water 0.3 A from its image, written
// twice; a chloride whose image lies on a bromide (no atom of its own).
// fourfold.pdb: two potassium ions on the 4-fold, of occupancy 0.25 and
// 0.5 (four times 0.5 is written 1.00).
TEST_F(Copies, atoms_that_copies_place_at_one_spot_written_once) {
    // Residue and occupancy of every atom line, copy by copy.
    auto written = [&](const std::string& output, const std::string& map) {
        std::vector<std::vector<std::string>> copies;
        std::map<std::string, size_t> copy_of;
        std::vector<std::string> rows = lines_of(read_file(dir / map));
        long long written_once = 0;
        for (size_t r = 1; r < rows.size(); ++r) {
            std::vector<std::string> row = split(rows[r], '\t');
            copy_of[row.at(0)] = std::stoul(row.at(3));
            written_once += std::stoll(row.at(9));
        }
        for (const std::string& line : lines_of(read_file(dir / output))) {
            if (!starts_with(line, "ATOM") && !starts_with(line, "HETATM")) continue;
            std::string segment = line.substr(72, 4);
            segment.erase(segment.find_last_not_of(' ') + 1);
            const std::string atom =
                line.substr(17, 3) + line.substr(22, 4) + " " + line.substr(54, 6);
            const size_t copy = copy_of.at(segment);
            if (copies.size() < copy) copies.resize(copy);
            copies[copy - 1].push_back(atom);
        }
        copies.push_back({"written once " + std::to_string(written_once)});
        return copies;
    };
    const std::vector<std::string> twofold_first = {
        "GLY   1   1.00", "GLY   1   1.00", "GLY   1   1.00", " ZN 101   1.00",
        "HOH 201   1.00", "HOH 202   0.50", " CL 301   0.50", " BR 302   0.50"};
    const std::vector<std::string> twofold_second = {"GLY   1   1.00", "GLY   1   1.00",
                                                     "GLY   1   1.00", "HOH 202   0.50",
                                                     " CL 301   0.50", " BR 302   0.50"};
    std::vector<std::string> whole = twofold_first;
    whole[3] = " ZN 101   0.50";
    whole[4] = "HOH 201   0.50";
    put("ops.txt", "2\n1 0 0 0\n0 1 0 0\n0 0 1 0\n-1 0 0 20\n0 -1 0 0\n0 0 1 0\n");
    const std::vector<std::string> ions = {"ALA   1   1.00", "ALA   1   1.00", "ALA   1   1.00",
                                           "ALA   1   1.00", "  K 401   1.00", "  K 402   1.00"};
    const std::vector<std::string> protein(4, "ALA   1   1.00");
    // An inversion through the zinc's place (only it falls on itself), and
    // an operator that scales by 1.0001 (no rotation: every atom moves less
    // than 0.01 A, and copy 2 is written with copy 1).
    put("inversion.txt", "2\n1 0 0 0\n0 1 0 0\n0 0 1 0\n-1 0 0 20\n0 -1 0 0.1\n0 0 -1 10\n");
    put("scale.txt", "2\n1 0 0 0\n0 1 0 0\n0 0 1 0\n1.0001 0 0 0\n0 1.0001 0 0\n0 0 1.0001 0\n");
    std::vector<std::string> inverted_first = whole;
    inverted_first[3] = " ZN 101   1.00";
    std::vector<std::string> inverted_second = whole;
    inverted_second.erase(inverted_second.begin() + 3);
    const std::vector<std::string> doubled = {"GLY   1   1.00", "GLY   1   1.00", "GLY   1   1.00",
                                              " ZN 101   1.00", "HOH 201   1.00", "HOH 202   1.00",
                                              " CL 301   1.00", " BR 302   1.00"};
    struct Case {
        std::string options;
        std::vector<std::vector<std::string>> copies;  // and the count of the map
        const char* summary;
    } cases[] = {
        {"--assembly 1 " + kCopies + "twofold.pdb",
         {twofold_first, twofold_second, {"written once 2"}},
         "14 atoms of 1 chain (assembly 1 takes every chain) in 9 segments, 2 copies, 2 atoms "
         "written once where copies place them at one spot (2 other copies left out, "
         "occupancies added)"},
        {"--ops ops.txt --kind 2 " + kCopies + "twofold.pdb",
         {twofold_first, twofold_second, {"written once 2"}},
         "14 atoms of 1 chain in 9 segments, 2 copies, 2 atoms written once"},
        {"--keep-overlaps --assembly 1 " + kCopies + "twofold.pdb",
         {whole, whole, {"written once 0"}},
         "16 atoms of 1 chain (assembly 1 takes every chain) in 10 segments, 2 copies; wrote"},
        {"--ops inversion.txt --kind 2 " + kCopies + "twofold.pdb",
         {inverted_first, inverted_second, {"written once 1"}},
         "15 atoms of 1 chain in 9 segments, 2 copies, 1 atom written once"},
        {"--ops scale.txt --kind 2 " + kCopies + "twofold.pdb",
         {doubled, {"written once 8"}},
         "8 atoms of 1 chain in 5 segments, 2 copies, 8 atoms written once"},
        // Each oxygen onto another: the sulfate written once, whatever its names.
        {"--assembly 1 " + kCopies + "twofold_sulfate.pdb",
         {{"GLY   1   1.00", "GLY   1   1.00", "GLY   1   1.00", "SO4 101   1.00", "SO4 101   1.00",
           "SO4 101   1.00", "SO4 101   1.00", "SO4 101   1.00"},
          {"GLY   1   1.00", "GLY   1   1.00", "GLY   1   1.00"},
          {"written once 5"}},
         "11 atoms of 1 chain (assembly 1 takes every chain) in 3 segments, 2 copies, 5 atoms "
         "written once where copies place them at one spot (5 other copies left out, "
         "occupancies added), 4 bonds within copies and 0 between them; wrote"},
        {"--assembly 1 " + kCopies + "fourfold.pdb",
         {ions, protein, protein, protein, {"written once 2"}},
         "18 atoms of 1 chain (assembly 1 takes every chain) in 6 segments, 4 copies, 2 atoms "
         "written once where copies place them at one spot (6 other copies left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        RunResult r = cli("--map map.tsv " + c.options + " out.pdb");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.summary), std::string::npos) << r.err;
        EXPECT_EQ(written("out.pdb", "map.tsv"), c.copies);
    }
    // mmCIF writes the same atoms, the occupancies added.
    RunResult r = cli("-q --assembly 1 " + kCopies + "fourfold.pdb out.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> potassium;
    for (const std::string& line : lines_of(read_file(dir / "out.cif"))) {
        if (starts_with(line, "HETATM")) potassium.push_back(split(line, ' ').at(13));
    }
    EXPECT_EQ(potassium, (std::vector<std::string>{"1.00", "1.00"}));
}

// Atoms whose span is past what a double holds: the grid that finds the
// atoms copies share is one cell wide along it, and the run ends.
TEST_F(Copies, shared_atoms_of_a_span_past_doubles) {
    put("huge.cif",
        "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
        "_atom_site.label_atom_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n"
        "_atom_site.label_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
        "_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n"
        "ATOM 1 C CA ALA A 1 1e308 -1.0 1.0 1.0 10.0\n"
        "ATOM 2 C CA ALA A 2 -1e308 2.0 5.0 1.0 10.0\n");
    RunResult r = cli("--symmetry C2 huge.cif out.cif");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("4 atoms of 1 chain in 2 segments, 2 copies; wrote"), std::string::npos)
        << r.err;
}

// A copy of many atoms is written in parts on several cores (at offsets of
// the file from 131,072 atoms on): the atoms it leaves out move every later
// line, as a run line by line (a batch's, one core per file) writes them.
TEST_F(Copies, atoms_left_out_of_copies_written_in_parts) {
    for (int atoms : {6000, 140000}) {
        SCOPED_TRACE(atoms);
        std::string text =
            "REMARK 350 BIOMOLECULE: 1\n"
            "REMARK 350 APPLY THE FOLLOWING TO CHAINS: A, B, Z\n"
            "REMARK 350   BIOMT1   1  1.000000  0.000000  0.000000        0.00000\n"
            "REMARK 350   BIOMT2   1  0.000000  1.000000  0.000000        0.00000\n"
            "REMARK 350   BIOMT3   1  0.000000  0.000000  1.000000        0.00000\n"
            "REMARK 350   BIOMT1   2 -1.000000  0.000000  0.000000        0.00000\n"
            "REMARK 350   BIOMT2   2  0.000000 -1.000000  0.000000        0.00000\n"
            "REMARK 350   BIOMT3   2  0.000000  0.000000  1.000000        0.00000\n";
        char line[96];
        for (int i = 0; i < atoms; ++i) {
            // Every 997th atom a zinc on the axis, the others 5 to 45 A away.
            // The zincs in a chain of their own: after a ligand every residue
            // of its chain would be a piece, more than the PDB output's
            // segment labels tell apart.
            const bool on_axis = i % 997 == 500;
            const double x = on_axis ? 0.0 : 5.0 + (i * 7 % 400) / 10.0;
            const double y = on_axis ? 0.0 : (i * 13 % 300) / 10.0;
            const double z = (i % 9000) / 10.0 - 450.0;
            std::snprintf(line, sizeof line,
                          "%-6s%5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f  0.50 20.00\n",
                          on_axis ? "HETATM" : "ATOM", i % 100000, on_axis ? "ZN" : " CA",
                          on_axis ? " ZN" : "GLY",
                          on_axis         ? 'Z'
                          : i < atoms / 2 ? 'A'
                                          : 'B',
                          i % 9000 + 1, x, y, z);
            text += line;
        }
        put("big.pdb", text);
        RunResult r = cli("-q --assembly 1 big.pdb parts.pdb");
        ASSERT_EQ(r.status, 0) << r.err;
        r = cli("-q -j 2 -d lines --assembly 1 big.pdb");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string parts = read_file(dir / "parts.pdb");
        EXPECT_TRUE(parts == read_file(dir / "lines/big.pdb"));
        size_t zinc = 0;
        for (const std::string& line : lines_of(parts)) zinc += starts_with(line, "HETATM");
        EXPECT_EQ(zinc, static_cast<size_t>((atoms + 496) / 997));
    }
}

}  // namespace
