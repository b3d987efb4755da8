// Copies of a symmetry named on the command line (--symmetry, --center,
// --axis), on a one-atom structure with no cell: where the copies land,
// what --map and --write-ops say of them, and the usage errors.
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"
#include "tests/test_support.hpp"

namespace {

// One atom at (10, 0, 5), no CRYST1; the second file has the 1 x 1 x 1
// placeholder cell that cryo-EM files carry.
const std::string kOneAtom =
    "ATOM      1  CA  GLY A   1      10.000   0.000   5.000  1.00 10.00           C\n";
// Built from kOneAtom, which must stay defined above it: globals of one file are initialised in
// the order they are written.
const std::string kPlaceholderCell =
    "CRYST1    1.000    1.000    1.000  90.00  90.00  90.00 P 1           1\n" + kOneAtom;

// Compared exactly, with no tolerance. As -0.0 == 0.0, a coordinate written as -0.000 still
// matches an expected 0.
struct Point {
    double x, y, z;
    bool operator==(const Point&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Point; a
// failed comparison then shows coordinates rather than raw bytes.
void PrintTo(const Point& p, std::ostream* os) {
    *os << "(" << p.x << " " << p.y << " " << p.z << ")";
}

// Points come in file order, so comparing two results checks the order of the copies as well as
// their places. Offsets 30, 38 and 46 count from zero: the x, y and z fields of a PDB atom line.
// Lines that do not begin with ATOM, such as CRYST1, are skipped.
std::vector<Point> atoms(const std::string& pdb) {
    std::vector<Point> points;
    for (const std::string& line : lines_of(pdb)) {
        if (line.rfind("ATOM", 0) == 0) {
            points.push_back(
                {column_number(line, 30), column_number(line, 38), column_number(line, 46)});
        }
    }
    return points;
}

// Each test starts with just these two inputs in its folder; usage_errors relies on that when it
// lists the folder after a refused run.
class SymmetryByName : public ProgramRun {
  protected:
    void SetUp() override {
        write_file(dir / "one.pdb", kOneAtom);
        write_file(dir / "cryoem.pdb", kPlaceholderCell);
    }
};

TEST_F(SymmetryByName, copies_land_where_the_operators_put_them) {
    // Copies are listed in operator order, the unmoved atom first. For H,10,90,3 copy k is turned
    // by 90k degrees and raised by 10k: (10,0,5), (0,10,15), (-10,0,25). An axis gives only a
    // direction, so 0,3,0 serves as well as 0,1,0, and a centre moved along the axis, as in 0,0,1
    // about z, changes nothing.
    struct Case {
        const char* options;
        std::vector<Point> atoms;
    } cases[] = {
        {"--symmetry C4", {{10, 0, 5}, {0, 10, 5}, {-10, 0, 5}, {0, -10, 5}}},
        {"--symmetry c1", {{10, 0, 5}}},
        // A half turn about y through (5, 0, 0).
        {"--symmetry C2 --center 5,0,0 --axis 0,3,0", {{10, 0, 5}, {0, 0, -5}}},
        // About -x, given as a value that begins with -, joined by = or not.
        {"--symmetry C4 --axis=-1,0,0", {{10, 0, 5}, {10, 5, 0}, {10, 0, -5}, {10, -5, 0}}},
        {"--symmetry C4 --axis -1,0,0", {{10, 0, 5}, {10, 5, 0}, {10, 0, -5}, {10, -5, 0}}},
        // D2: the 2-folds along z, x and y.
        {"--symmetry D2", {{10, 0, 5}, {-10, 0, 5}, {10, 0, -5}, {-10, 0, -5}}},
        {"--symmetry H,10,90,3", {{10, 0, 5}, {0, 10, 15}, {-10, 0, 25}}},
        {"--symmetry H,-2.5,180,2 --center 0,0,1", {{10, 0, 5}, {-10, 0, 2.5}}},
    };
    // Both files must give the same points: the placeholder cell has no effect on a named
    // symmetry.
    for (const char* file : {"one.pdb", "cryoem.pdb"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.options) + " " + file);
            RunResult r = cli(std::string("-q ") + c.options + " " + file + " out.pdb");
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(atoms(read_file(dir / "out.pdb")), c.atoms);
        }
    }
}

TEST_F(SymmetryByName, map_and_operator_file) {
    // Run without -q, since the summary line checked below goes to standard error.
    RunResult r = cli("--symmetry C4 --map map.tsv --write-ops ops.txt one.pdb out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("4 copies; wrote out.pdb"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "ops.txt"),
              "4\n"
              "1 0 0 0  symmetry C4, operator 1\n0 1 0 0\n0 0 1 0\n"
              "0 -1 0 0  symmetry C4, operator 2\n1 0 0 0\n0 0 1 0\n"
              "-1 0 0 0  symmetry C4, operator 3\n0 -1 0 0\n0 0 1 0\n"
              "0 1 0 0  symmetry C4, operator 4\n-1 0 0 0\n0 0 1 0\n");
    std::vector<std::string> rows = lines_of(read_file(dir / "map.tsv"));
    // One heading row and one row per copy, so rows[4] is the fourth copy.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_NE(rows[4].find("\t4\tsymmetry C4, operator 4\t"), std::string::npos) << rows[4];

    // A 12-fold about a slanted axis through a centre: exact values print
    // as themselves, the translation c - Rc with them.
    r = cli("-q --symmetry C12 --write-ops - one.pdb out.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out).at(4), "0.8660254037844386 -0.5 0 0  symmetry C12, operator 2");
    r = cli("-q --symmetry C2 --center 1,2,3 --write-ops - one.pdb out.pdb");
    // The half turn about z has R = diag(-1, -1, 1), so c - Rc for c = (1,2,3) is (1+1, 2+2, 3-3)
    // = (2,4,0), the last column of operator 2.
    EXPECT_EQ(r.out,
              "2\n1 0 0 0  symmetry C2, operator 1\n0 1 0 0\n0 0 1 0\n"
              "-1 0 0 2  symmetry C2, operator 2\n0 -1 0 4\n0 0 1 0\n");
    r = cli("-q --symmetry H,1.5,30,2 --write-ops - one.pdb out.pdb");
    EXPECT_EQ(lines_of(r.out).at(4), "0.8660254037844386 -0.5 0 0  helix, operator 2");
    // The third row of operator 2 ends in its z translation, one rise of 1.5.
    EXPECT_EQ(lines_of(r.out).at(6), "0 0 1 1.5");

    // The operators written, read back as an operator file, make the same
    // copies: 60 for I, about a slanted axis through a centre.
    const std::string named = "--symmetry I --axis 1,2,3 --center 4,5,6";
    // Replaces the ops.txt of the C4 run above, so the run below reads the 60 operators.
    r = cli("-q " + named + " --map named.tsv --write-ops ops.txt one.pdb named.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(read_file(dir / "named.tsv")).size(), 61u);
    r = cli("-q --ops ops.txt --kind 2 one.pdb from_file.pdb");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Point> copies = atoms(read_file(dir / "named.pdb"));
    EXPECT_EQ(copies.size(), 60u);
    EXPECT_EQ(copies, atoms(read_file(dir / "from_file.pdb")));
}

TEST_F(SymmetryByName, usage_errors) {
    // Ends in "; " so that each case can append the value it refuses.
    const std::string forms =
        "--symmetry needs Cn or Dn (n from 1 to 100000), T, O, I, or H,RISE,TWIST,N (a helix of "
        "N copies, N from 1 to 100000, RISE angstrom and TWIST degrees apart), as in --symmetry "
        "C7 or --symmetry H,4.75,-1.2,20; ";
    struct Case {
        std::string arguments;
        std::string message;  // between "talven-cli: " and "; try talven-cli --help"
    } cases[] = {
        {"--symmetry C0", forms + "'C0' is not one"},
        {"--symmetry D0", forms + "'D0' is not one"},
        {"--symmetry X", forms + "'X' is not one"},
        {"--symmetry C", forms + "'C' is not one"},
        {"--symmetry T3", forms + "'T3' is not one"},
        {"--symmetry H,1,2", forms + "'H,1,2' is not one"},
        {"--symmetry H,1,2,0", forms + "'H,1,2,0' is not one"},
        {"--symmetry H,x,2,3", forms + "'H,x,2,3' is not one"},
        {"--symmetry C100001", forms + "'C100001' is not one"},
        {"--symmetry C2 --axis 0,0,0",
         "--axis needs a direction X,Y,Z that is not zero, as in --axis 1,0,0; '0,0,0' is not one"},
        {"--symmetry C2 --axis 1,0",
         "--axis needs a direction X,Y,Z that is not zero, as in --axis 1,0,0; '1,0' is not one"},
        {"--symmetry C2 --center 1,2,z",
         "--center needs a point X,Y,Z in angstrom, as in --center 120,120,120; '1,2,z' is not "
         "one"},
        {"--center 1,2,3", "--center requires --symmetry"},
        {"--axis 1,2,3", "--axis requires --symmetry"},
        {"--symmetry C2 --crystal", "--crystal excludes --symmetry"},
        {"--symmetry C2 --assembly 1", "--assembly excludes --symmetry"},
        {"--symmetry C2 --ncs", "--ncs excludes --symmetry"},
        {"--symmetry C2 --ops ops.txt --kind 2", "--ops excludes --symmetry"},
        {"--symmetry C2 --classic", "--classic excludes --symmetry"},
    };
    // The --ops case names an ops.txt that is not in the folder: the clash of options has to be
    // reported, not the absent file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        RunResult r = cli(c.arguments + " one.pdb out.pdb");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "talven-cli: " + c.message + "; try talven-cli --help\n");
        // A refused run leaves the folder as it was, with no out.pdb.
        EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"cryoem.pdb", "one.pdb"}));
    }
}

}  // namespace
