// The PDB format's limits: which value of a structure first passes one, as
// talven-cli reads an mmCIF file (every value as given), asked without
// ending the run and refused through the same answer.
#include "pdb/pdb_limits.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/fail.hpp"
#include "load/loader.hpp"
#include "tests/test_support.hpp"

namespace {

// One atom a row: chain, residue name, residue number, x, occupancy, B.
std::string structure(const std::vector<std::string>& rows, const std::string& cell = "") {
    // The loop names ten columns and a row brings the last eight, so its fields must keep this
    // order, and a value with a blank needs quotes, as 'A B' does. The cell items go before the
    // loop, where they cannot be taken for its rows.
    std::string text = "data_t\n" + cell +
                       "loop_\n_atom_site.group_PDB\n_atom_site.label_atom_id\n"
                       "_atom_site.auth_asym_id\n_atom_site.label_comp_id\n"
                       "_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
                       "_atom_site.Cartn_z\n_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n";
    for (const std::string& row : rows) text += "ATOM CA " + row + "\n";
    return text;
}

// Writes to the same in.cif at each call, so one TempDir can serve several loads in turn. The
// descriptor is opened here and closed here after the load.
LoadedStructure loaded_from(const TempDir& dir, const std::string& text) {
    write_file(dir / "in.cif", text);
    int fd = ::open((dir / "in.cif").c_str(), O_RDONLY);
    LoadOptions options;
    options.extras = true;  // as talven-cli reads
    LoadedStructure loaded = load_structure(fd, "in.cif", options);
    ::close(fd);
    return loaded;
}

// Row fields after the atom name: chain, residue, number, x, y, z, occupancy, B.
const std::string kFits = "A ALA 1 1.0 2.0 3.0 1.00 20.00";

}  // namespace

TEST(pdb_limits, the_first_limit_passed_and_its_wording) {
    struct Case {
        std::vector<std::string> rows;
        std::string cell;
        // Empty where the structure fits; the cause is then not compared.
        std::optional<PdbLimit> limit;
        std::string cause;
    };
    // Length a alone is too wide: with three decimals, 123456.700 takes ten characters and columns
    // 7-15 hold nine.
    const std::string cell =
        "_cell.length_a 123456.7\n_cell.length_b 2\n_cell.length_c 3\n_cell.angle_alpha 90\n"
        "_cell.angle_beta 90\n_cell.angle_gamma 90\n";
    // The first case sits on the edges: 9999.9994 and -999.9994 round to 9999.999 and -999.999,
    // eight characters each. The later -999.9996 would round to -1000.000, nine characters, and is
    // refused. In the last case the third atom's chain AB is reported although the first atom's x
    // of 10000 comes earlier in the file: the search goes by kind of limit before it goes by atom.
    const Case cases[] = {
        {{kFits, "B GLY 9999 9999.9994 -999.9994 0 -99.99 999.99"}, "", std::nullopt, ""},
        {{kFits},
         cell,
         PdbLimit::cell_number,
         "the cell's length a = 123456.7 does not fit the PDB format's CRYST1 record (columns "
         "7-15)"},
        {{kFits, "AB ALA 1 1.0 2.0 3.0 1.00 20.00"},
         "",
         PdbLimit::chain,
         "the chain identifier 'AB' does not fit the PDB format (one character)"},
        {{kFits, "A LONGR 7 1.0 2.0 3.0 1.00 20.00"},
         "",
         PdbLimit::residue_name,
         "the residue name 'LONGR' (residue 7 of chain 'A') does not fit the PDB format (four "
         "characters at most)"},
        {{"A ALA 1 1.0 2.0 3.0 1000 20.00"},
         "",
         PdbLimit::occupancy,
         "atom CA of ALA 1 chain 'A' has the occupancy 1000, which does not fit the PDB format's "
         "columns 55-60 (-99.99 to 999.99)"},
        {{"A ALA 1 1.0 2.0 3.0 1.00 999.995"},
         "",
         PdbLimit::b_factor,
         "atom CA of ALA 1 chain 'A' has the temperature factor 999.995, which does not fit the "
         "PDB format's columns 61-66 (-99.99 to 999.99)"},
        {{"A ALA -1000 1.0 2.0 3.0 1.00 20.00"},
         "",
         PdbLimit::residue_number,
         "the residue number -1000 of chain 'A' does not fit the PDB format's columns 23-26 "
         "(PyMOL reads the hybrid-36 form as another number)"},
        {{kFits, "A ALA 2 1.0 2.0 -999.9996 1.00 20.00"},
         "",
         PdbLimit::coordinate,
         "atom CA of ALA 2 chain 'A' has z = -999.9996, which does not fit the PDB format's "
         "columns (-999.999 to 9999.999)"},
        {{kFits, "'A B' ALA 1 1.0 2.0 3.0 1.00 20.00"},
         "",
         PdbLimit::chain,
         "the chain identifier 'A B' does not fit the PDB format (one character)"},
        // Names are asked before numbers, numbers before coordinates.
        {{"A ALA 1 10000 2.0 3.0 1.00 20.00", "A ALA 10000 1.0 2.0 3.0 1.00 20.00",
          "AB ALA 1 1.0 2.0 3.0 1.00 20.00"},
         "",
         PdbLimit::chain,
         "the chain identifier 'AB' does not fit the PDB format (one character)"},
    };
    for (const Case& c : cases) {
        // Names the case by its last atom, so rows must not be empty.
        SCOPED_TRACE(c.rows.back());
        TempDir dir;
        const LoadedStructure loaded = loaded_from(dir, structure(c.rows, c.cell));
        const std::optional<PdbLimitPassed> passed = first_pdb_limit_passed(loaded, nullptr);
        // Ends the test on a mismatch, since both optionals are dereferenced below.
        ASSERT_EQ(passed.has_value(), c.limit.has_value());
        if (!passed) {
            refuse_what_pdb_cannot_hold(loaded, nullptr, "in.cif");  // does not end the run
            continue;
        }
        EXPECT_EQ(passed->limit, *c.limit);
        EXPECT_EQ(passed->cause, c.cause);
        // The refusal must carry the same cause word for word, with advice on the output format
        // added.
        EXPECT_EQ(failure_cause([&] { refuse_what_pdb_cannot_hold(loaded, nullptr, "in.cif"); },
                                "in.cif"),
                  c.cause + "; write an output ending in .cif (or give --format cif)");
    }
}

// A MODEL record's number: -999 to 9999, each model written apart.
TEST(pdb_limits, model_numbers) {
    // Both edges and the first number past each: the record has four columns, and 10000 or -1000
    // needs five.
    const struct {
        int second;
        bool fits;
    } cases[] = {{9999, true}, {-999, true}, {10000, false}, {-1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        TempDir dir;
        // The first atom is in model 1, which fits, so a limit passed comes from the second.
        const std::string text =
            "data_t\nloop_\n_atom_site.id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
            "_atom_site.Cartn_z\n_atom_site.pdbx_PDB_model_num\n1 1 2 3 1\n2 1 2 3 " +
            std::to_string(c.second) + "\n";
        // The loaded structure is a temporary, gone after this statement, so the answer read below
        // must not depend on it.
        const std::optional<PdbLimitPassed> passed =
            first_pdb_limit_passed(loaded_from(dir, text), nullptr);
        ASSERT_EQ(passed.has_value(), !c.fits);
        if (!passed) continue;
        EXPECT_EQ(passed->limit, PdbLimit::model_number);
        EXPECT_EQ(passed->cause, "the model number " + std::to_string(c.second) +
                                     " does not fit the PDB format's MODEL record (columns 11-14, "
                                     "-999 to 9999)");
    }
}

// Columns 74-76 label 68,391 segments of a model apart (hybrid-36 past
// 999): one more is refused, with copies counted together.
TEST(pdb_limits, segments_of_a_model) {
    // Gives each atom a label chain of its own, S1, S2 and so on, which makes it a segment of its
    // own. The author's chain stays A, so the one-character limit on chains is not passed.
    auto atoms_apart = [](int segments) {
        std::string text =
            "data_t\nloop_\n_atom_site.id\n_atom_site.label_asym_id\n_atom_site.auth_asym_id\n"
            "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n";
        for (int k = 1; k <= segments; ++k)
            text += std::to_string(k) + " S" + std::to_string(k) + " A 1 2 3\n";
        return text;
    };
    TempDir dir;
    // The most that fits: 999 decimal labels and 2 x 26 x 36 x 36 = 67392 hybrid-36 ones, led by a
    // capital or a small letter, make 68391.
    const LoadedStructure fits = loaded_from(dir, atoms_apart(68391));
    EXPECT_FALSE(first_pdb_limit_passed(fits, nullptr).has_value());
    const LoadedStructure past = loaded_from(dir, atoms_apart(68392));
    std::optional<PdbLimitPassed> passed = first_pdb_limit_passed(past, nullptr);
    ASSERT_TRUE(passed.has_value());
    EXPECT_EQ(passed->limit, PdbLimit::segments);
    EXPECT_EQ(passed->cause,
              "model 1 would have more than 68391 segments, past the labels of the PDB format's "
              "columns 74-76 (PyMOL would merge the segments after them)");
    // Both copies stay in place, so no coordinate passes a limit and the segment count alone
    // decides.
    Operator still = identity_operator();
    const std::vector<Copy> copies = {{still, true, {}, "operator 1"},
                                      {still, true, {}, "operator 2"}};
    // Two copies of 34196 segments make 68392, one past the limit, while one copy is far below it.
    const LoadedStructure half = loaded_from(dir, atoms_apart(34196));
    passed = first_pdb_limit_passed(half, &copies);
    ASSERT_TRUE(passed.has_value());
    EXPECT_EQ(passed->limit, PdbLimit::segments);
}

// With copies, each copy's coordinates are asked, named by the copy; the
// cell is not, since a moved structure is written without it.
TEST(pdb_limits, each_copy_moved) {
    TempDir dir;
    // Without copies this cell is refused, as a case above shows, so the first answer below proves
    // that giving copies leaves it out.
    const LoadedStructure loaded = loaded_from(
        dir, structure({kFits},
                       "_cell.length_a 123456.7\n_cell.length_b 2\n_cell.length_c 3\n"
                       "_cell.angle_alpha 90\n_cell.angle_beta 90\n_cell.angle_gamma 90\n"));
    Operator far = identity_operator();
    // The atom's x is 1.0, so this copy puts it at 10000.5, past 9999.999; y and z stay.
    far.trn[0] = 9999.5;
    std::vector<Copy> copies = {{identity_operator(), true, {}, "operator 1"}};
    EXPECT_FALSE(first_pdb_limit_passed(loaded, &copies).has_value());
    // The message counts copies from 1, so this second entry is copy 2.
    copies.push_back({far, true, {}, "operator 2"});
    const std::optional<PdbLimitPassed> passed = first_pdb_limit_passed(loaded, &copies);
    ASSERT_TRUE(passed.has_value());
    EXPECT_EQ(passed->limit, PdbLimit::coordinate);
    EXPECT_EQ(passed->cause,
              "copy 2 (operator 2): atom CA of ALA 1 chain 'A' has x = 10000.5, which does not fit "
              "the PDB format's columns (-999.999 to 9999.999)");
    // The same vector is changed in place and asked again: the answer has to follow the operators
    // as they stand at the call.
    copies[1].op.trn[0] = 9998.0;  // 9999.000 fits
    EXPECT_FALSE(first_pdb_limit_passed(loaded, &copies).has_value());
}
