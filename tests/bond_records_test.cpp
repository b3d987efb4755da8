// The bonds as read (CONECT pairs as listed, links to symmetry images, the
// places of a copy's entries) and the copy that holds a link's image.
#include "bonds/bond_records.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bonds/bond_lines.hpp"
#include "columns/symmetry_code.hpp"
#include "copies/bond_images.hpp"
#include "load/loader.hpp"
#include "tests/test_support.hpp"

namespace {

// Builds one fixed-column record: the name goes in columns 13-16, so the caller puts the leading
// blank in it (" SG" becomes " SG "), and altloc goes in column 17. Residue name, chain, y and z
// are the same for each atom, so tests tell atoms apart by serial, name, altloc, residue and x.
std::string atom(int serial, const char* name, char altloc, int residue, double x) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "ATOM  %5d %-4s%cCYS A%4d    %8.3f%8.3f%8.3f  1.00 20.00           C\n", serial,
                  name, altloc, residue, x, 5.0, 0.0);
    return line;
}

class BondRecords : public testing::Test {
  protected:
    // Goes through a real file because the loader reads from a descriptor, which stays this
    // function's to close. A second call in one test overwrites in.pdb.
    LoadedStructure load(const std::string& bytes, bool every_position = true) {
        write_file(dir / "in.pdb", bytes);
        int fd = ::open((dir / "in.pdb").c_str(), O_RDONLY);
        LoadOptions options;
        options.extras = true;
        options.every_position = every_position;
        LoadedStructure loaded = load_structure(fd, "in.pdb", options);
        ::close(fd);
        return loaded;
    }
    TempDir dir;
};

TEST(SymmetryCode, as_mmcif_and_pdb_records_write_it) {
    struct Case {
        const char* text;
        bool read;
        int operation;
        int cell[3];
    };
    // The last three digits are cell shifts counted from 5, and what stands before them, with or
    // without an underscore, is the operation: 12_456 gives operation 12 and shifts 4-5, 5-5, 6-5
    // = -1, 0, 1. Operations start at 1, so 0_555 is refused, and 555 leaves no digits for one.
    const Case cases[] = {{"1_555", true, 1, {0, 0, 0}},  {"2_565", true, 2, {0, 1, 0}},
                          {"2555", true, 2, {0, 0, 0}},   {"12_456", true, 12, {-1, 0, 1}},
                          {"1555", true, 1, {0, 0, 0}},   {"555", false, 0, {0, 0, 0}},
                          {"x_555", false, 0, {0, 0, 0}}, {"0_555", false, 0, {0, 0, 0}},
                          {"", false, 0, {0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int operation = 0;
        // No case expects a 9, so a shift the reader failed to set shows up.
        std::array<int, 3> cell = {9, 9, 9};
        EXPECT_EQ(read_symmetry_code(c.text, operation, cell), c.read);
        // For a refused code only the return value is checked; the zeros in those rows are
        // fillers.
        if (!c.read) continue;
        EXPECT_EQ(operation, c.operation);
        EXPECT_EQ(std::vector<int>(cell.begin(), cell.end()), std::vector<int>(c.cell, c.cell + 3));
    }
}

// Pairs as listed, each counted once; a partner in the position not kept,
// or a serial no atom has, leaves its pair out.
TEST_F(BondRecords, conect_pairs_as_listed) {
    // Serial 7 becomes entry 0 and serial 3 entry 1, by order in the file; serial 8 is dropped.
    // That leaves 7-3 twice and 3-7 once, while 3-8, 3-99 and 8-3 go.
    LoadedStructure loaded = load(
        atom(7, " SG", 'A', 1, 1.0) + atom(8, " SG", 'B', 1, 1.2) + atom(3, " SG", ' ', 2, 3.0) +
        "CONECT    7    3    3\nCONECT    3    7    8\n" + "CONECT    3   99\nCONECT    8    3\n");
    ASSERT_EQ(loaded.table.natom, 2);
    const Bonds& bonds = loaded.bonds;
    EXPECT_TRUE(bonds.listed);
    ASSERT_EQ(bonds.list.size(), 3u);
    const int a[] = {0, 0, 1};
    const int b[] = {1, 1, 0};
    // The repeat within one record and the same pair listed from the other end both stay in the
    // list, but uncounted.
    const bool counted[] = {true, false, false};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(bonds.list[k].a, a[k]) << k;
        EXPECT_EQ(bonds.list[k].b, b[k]) << k;
        EXPECT_EQ(bonds.list[k].counted, counted[k]) << k;
        EXPECT_EQ(bonds.list[k].image, 0);
    }
}

// SSBOND and LINK records name images; those within one copy are left to
// the CONECT records.
TEST_F(BondRecords, links_to_images) {
    // The first record ties residue 1 to its own image, so both ends are entry 0. The second has
    // 1555 on both sides and is left out.
    LoadedStructure loaded = load(
        "SSBOND   1 CYS A    1    CYS A    1                          1555   2555  2.50  \n"
        "SSBOND   2 CYS A    1    CYS A    2                          1555   1555  2.05  \n"
        "LINK         SG  CYS A   2                 SG  CYS A   1     1555   3654  2.10  \n" +
        atom(1, " SG", ' ', 1, 1.0) + atom(2, " SG", ' ', 2, 3.0));
    const Bonds& bonds = loaded.bonds;
    ASSERT_EQ(bonds.list.size(), 2u);
    EXPECT_EQ(bonds.list[0].a, 0);
    EXPECT_EQ(bonds.list[0].b, 0);
    EXPECT_EQ(bonds.kinds[bonds.list[0].kind], "disulf");
    // The ends keep the record's order, residue 2 first, though its entry comes later.
    EXPECT_EQ(bonds.list[1].a, 1);
    EXPECT_EQ(bonds.list[1].b, 0);
    ASSERT_EQ(bonds.images.size(), 2u);
    EXPECT_EQ(bonds.images[0].operation2, 2);
    EXPECT_EQ(bonds.images[1].operation2, 3);
    // 3654 is operation 3 with shifts 6-5, 5-5, 4-5.
    EXPECT_EQ(std::vector<int>(bonds.images[1].cell2, bonds.images[1].cell2 + 3),
              (std::vector<int>{1, 0, -1}));
}

// A copy's lines: each entry's line within the copy (TER lines counted) and
// its segment; 0 for an entry the copy does not write.
TEST_F(BondRecords, places_of_a_copy) {
    LoadedStructure loaded =
        load(atom(1, " N", ' ', 1, 1.0) + atom(2, " CA", ' ', 1, 2.0) + "TER\n" +
             "ATOM      4  N   CYS B   1       9.000   5.000   0.000  1.00 20.00           N\n");
    const AtomTable& table = loaded.table;
    CopyPlaces places;
    place_entries(table, {}, 3, places);
    EXPECT_EQ(places.line, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(places.segment, (std::vector<int>{0, 0, 1}));
    // Three atoms, the TER read after chain A, and a closing TER for chain B that the input does
    // not have.
    EXPECT_EQ(places.lines, 5);
    EXPECT_EQ(places.segments, 2);
    EntrySelection chain_b;
    // Indexed by chain character; a nonzero key selects the chain.
    chain_b.keys.assign(256, 0);
    chain_b.keys['B'] = 1;
    place_entries(table, chain_b, 3, places);
    EXPECT_EQ(places.line, (std::vector<int>{0, 0, 1}));
    // A null selection takes every entry.
    const std::vector<BondCopy> copies = number_copies(table, {nullptr, &chain_b, nullptr}, 3);
    ASSERT_EQ(copies.size(), 3u);
    // nser is the number of lines in the copies before: 5, then 5 + 2 = 7 as chain B alone writes
    // an atom and a TER. nseg runs one ahead of the segments before: 1 + 2 = 3, then 3 + 1 = 4.
    EXPECT_EQ(copies[1].nser, 5);
    EXPECT_EQ(copies[1].nseg, 3);
    EXPECT_EQ(copies[2].nser, 7);
    EXPECT_EQ(copies[2].nseg, 4);
}

// P 1 2 1: the image 2_555 of copy 1 is the copy of operation 2; of that
// copy, the identity's; an image no copy holds, none.
TEST(BondImages, the_copy_that_holds_an_image) {
    HeaderRecords records;
    records.has_cell = true;
    records.orthogonalise = identity_operator();
    records.fractionalise = identity_operator();
    for (int k = 0; k < 3; ++k) {
        records.orthogonalise.rot[k][k] = 20;
        // Must stay the inverse of the matrix above, a cubic cell with edges of 20.
        records.fractionalise.rot[k][k] = 1.0 / 20;
    }
    Operator twofold = identity_operator();
    twofold.rot[0][0] = twofold.rot[2][2] = -1;
    records.space_group_ops = {identity_operator(), twofold};
    Bonds bonds;
    bonds.images.push_back({1, {0, 0, 0}, 2, {0, 0, 0}});
    bonds.images.push_back({1, {0, 0, 0}, 2, {1, 0, 0}});
    std::vector<Copy> copies(2);
    copies[0].op = identity_operator();
    copies[1].op = cartesian_operator(records, twofold);
    // Results run copy by copy, one per image. Copy 0 finds image 2_555 in copy 1; from copy 1 the
    // twofold applied twice is the identity, copy 0. The image shifted by one cell matches
    // neither.
    EXPECT_EQ(image_copies(records, bonds, copies), (std::vector<int>{1, -1, 0, -1}));
    // Without operations no image can be placed, yet the result keeps its four slots.
    records.space_group_ops.clear();
    EXPECT_EQ(image_copies(records, bonds, copies), (std::vector<int>{-1, -1, -1, -1}));
}

}  // namespace
