// The header and the bonds' records as the readers read them into the
// model: the cell of a CRYST1 record and of _cell items, SSBOND and LINK
// records and _struct_conn rows as links, the records that describe copies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cif/struct_conn.hpp"
#include "pdb/copy_records.hpp"
#include "pdb/crystal_records.hpp"
#include "pdb/link_records.hpp"
#include "tests/test_support.hpp"

namespace {

const char* const kAtom =
    "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.00 10.00           C\n";

LoadedStructure load_with_header(const std::string& text) {
    LoadOptions options;
    options.extras = true;
    options.header = true;
    return load_text(text, options);
}

// A PDB record is written back as it is; an mmCIF cell in the record's
// columns, P 1 where it names no space group.
TEST(ReadRecords, the_cell_as_given_and_as_a_cryst1_record) {
    const std::string record =
        "CRYST1   41.980   41.980   88.920  90.00  90.00 120.00 P 43 21 2     8          x";
    GivenCell cell = cell_of_cryst1(record);
    EXPECT_EQ(cryst1_record(cell), record.substr(0, 80));
    EXPECT_EQ(cell.numbers[2], 88.92);
    EXPECT_EQ(cell.numbers[5], 120.0);
    ASSERT_TRUE(cell.fields);
    EXPECT_EQ((*cell.fields)[0], "41.980");
    EXPECT_EQ(cell.space_group, "P 43 21 2");
    EXPECT_EQ(cell.z, "8");

    // Cut before its angles: no fields for the mmCIF output, blanks read 0.
    GivenCell cut = cell_of_cryst1("CRYST1   41.980   41.980   88.920  90.00");
    EXPECT_FALSE(cut.fields);
    EXPECT_EQ(cut.numbers[4], 0.0);
    EXPECT_TRUE(std::isnan(cell_of_cryst1("CRYST1   4x.980").numbers[0]));

    GivenCell mmcif;
    mmcif.numbers = {41.98, 41.98, 1088.92, 90, 90, 120};
    mmcif.z = "12345";  // wider than its columns: left out
    std::string expected = "CRYST1   41.980   41.980 1088.920  90.00  90.00 120.00 P 1";
    expected.resize(80, ' ');
    EXPECT_EQ(cryst1_record(mmcif), expected);
}

std::string described(const LinkRecord& link) {
    if (!link.named) return link.kind + " unnamed";
    std::string text = link.kind + (link.by_label ? " label" : " auth");
    for (const LinkPartner& p : link.partners) {
        text += " [" + p.chain + " " + std::to_string(p.residue) + p.icode + " '" + p.atom + "' " +
                p.altloc + " " + std::to_string(p.operation) + "_" + std::to_string(p.cell[0]) +
                std::to_string(p.cell[1]) + std::to_string(p.cell[2]) + "]";
    }
    return text;
}

TEST(ReadRecords, ssbond_and_link_records_as_links) {
    BondRecords records;
    read_bond_record(
        "SSBOND   1 CYS A    6    CYS B  127                          1555   2565  2.03  ",
        records);
    read_bond_record(
        "LINK         ND2 ASN A  74                 C1 BNAG C   1     1555   1555  1.45  ",
        records);
    // Without symmetry codes, or a residue number that does not read: none.
    read_bond_record("SSBOND   2 CYS A    6    CYS B  127", records);
    read_bond_record(
        "SSBOND   3 CYS A   x6    CYS B  127                          1555   1555  2.03  ",
        records);
    read_bond_record("CONECT    1    2    3", records);
    ASSERT_EQ(records.links.size(), 2u);
    EXPECT_EQ(described(records.links[0]), "disulf auth [A 6  'SG'   1_000] [B 127  'SG'   2_010]");
    EXPECT_EQ(described(records.links[1]),
              "covale auth [A 74  ' ND2'   1_000] [C 1  ' C1 ' B 1_000]");
    EXPECT_EQ(records.conect, (std::vector<std::array<int, 2>>{{1, 2}, {1, 3}}));
}

CifRows rows_of(const std::vector<std::string>& items, const std::vector<std::string>& values) {
    CifRows rows;
    rows.items = items;
    for (const std::string& value : values) {
        rows.null.push_back(value == "?" || value == ".");
        rows.values.push_back(value);
    }
    return rows;
}

TEST(ReadRecords, struct_conn_rows_as_links) {
    const std::vector<std::string> items = {"id",
                                            "conn_type_id",
                                            "ptnr1_label_asym_id",
                                            "ptnr1_auth_asym_id",
                                            "ptnr1_label_seq_id",
                                            "ptnr1_auth_seq_id",
                                            "ptnr1_label_atom_id",
                                            "ptnr2_label_asym_id",
                                            "ptnr2_auth_asym_id",
                                            "ptnr2_label_seq_id",
                                            "ptnr2_auth_seq_id",
                                            "ptnr2_label_atom_id",
                                            "ptnr2_symmetry"};
    const std::vector<LinkRecord> links = links_of_struct_conn(rows_of(
        items,
        {// Both label chains: by label, the author's number first.
         "disulf1", "disulf", "A", "X", "6", "7", "SG", "B", "Y", "127", "128", "SG", "2_565",
         // One label chain missing: by the author's chains.
         "covale1", "covale", "?", "X", "?", "74", "ND2", "C", "Z", "1", "1", "C1", ".",
         // No atom name, or a symmetry code that does not read: unnamed.
         "covale2", "covale", "A", "X", "6", "7", "?", "B", "Y", "1", "1", "C1", ".", "metalc1",
         "metalc", "A", "X", "6", "7", "SG", "B", "Y", "1", "1", "ZN", "2x"}));
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(described(links[0]), "disulf label [A 7  'SG'   1_000] [B 128  'SG'   2_010]");
    EXPECT_EQ(described(links[1]), "covale auth [X 74  'ND2'   1_000] [Z 1  'C1'   1_000]");
    EXPECT_EQ(described(links[2]), "covale unnamed");
    EXPECT_EQ(described(links[3]), "metalc unnamed");
    // Rows without ids are named by nothing.
    EXPECT_TRUE(links_of_struct_conn(rows_of({"conn_type_id"}, {"covale"})).empty());
}

TEST(ReadRecords, the_records_that_describe_copies) {
    const CopyRecords records = read_copy_records(
        "REMARK 350 BIOMOLECULE: 1\n"
        "REMARK 350 AUTHOR DETERMINED BIOLOGICAL UNIT: DIMERIC\n"
        "REMARK 350 SOFTWARE DETERMINED QUATERNARY STRUCTURE: TRIMERIC\n"
        "REMARK 350 APPLY THE FOLLOWING TO CHAINS: A, B,\n"
        "REMARK 350                    AND CHAINS: C\n"
        "REMARK 350   BIOMT1   1  1.000000  0.000000  0.000000        0.00000\n"
        "REMARK 350   BIOMT2   1  0.000000  1.000000  0.000000        0.00000\n"
        "REMARK 350   BIOMT3   1  0.000000  0.000000  1.000000        0.00000\n"
        "REMARK 350   BIOMT1   2 -1.000000  0.000000  0.000000       10.00000\n"
        "REMARK 350   BIOMT2   2  0.000000 -1.000000  0.000000        0.00000\n"
        "REMARK 350   BIOMT3   2  0.000000  0.000000  1.000000        0.00000\n"
        "MTRIX1   1  1.000000  0.000000  0.000000        0.00000    1\n"
        "MTRIX2   1  0.000000  1.000000  0.000000        0.00000    1\n"
        "MTRIX3   1  0.000000  0.000000  1.000000        0.00000    1\n"
        "MTRIX1   2  0.000000 -1.000000  0.000000        5.00000    1\n"
        "MTRIX2   2  1.000000  0.000000  0.000000        0.00000    1\n"
        "MTRIX3   2  0.000000  0.000000  1.000000        0.00000    1\n"
        "MTRIX1   3  0.000000 -1.000000  0.000000        5.00000\n"
        "MTRIX2   3  1.000000  0.000000  0.000000        0.00000\n"
        "MTRIX3   3  0.000000  0.000000  1.000000        0.00000\n"
        "REMARK 290   SMTRY1   1  1.000000  0.000000  0.000000        0.00000\n"
        "REMARK 290   SMTRY2   1  0.000000  1.000000  0.000000        0.00000\n"
        "REMARK 290   SMTRY3   1  0.000000  0.000000  1.000000        0.00000\n"
        "REMARK 290   SMTRY1   3 -1.000000  0.000000  0.000000        0.00000\n");
    ASSERT_EQ(records.assemblies.size(), 1u);
    const GivenAssembly& assembly = records.assemblies[0];
    EXPECT_EQ(assembly.id, "1");
    EXPECT_EQ(assembly.details, "TRIMERIC");  // the last word given
    EXPECT_EQ(assembly.oligomeric_count, 3);
    ASSERT_EQ(assembly.generators.size(), 1u);
    EXPECT_EQ(assembly.generators[0].chains, (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_EQ(assembly.generators[0].operators.size(), 2u);
    EXPECT_EQ(assembly.generators[0].operators[1].name, "2");
    EXPECT_EQ(assembly.generators[0].operators[1].matrix,
              (GivenMatrix{-1, 0, 0, 10, 0, -1, 0, 0, 0, 0, 1, 0}));
    // The identity is no NCS copy; column 60 says whether a copy is given.
    ASSERT_EQ(records.ncs.size(), 2u);
    EXPECT_EQ(records.ncs[0].id, "2");
    EXPECT_TRUE(records.ncs[0].given);
    EXPECT_FALSE(records.ncs[1].given);
    EXPECT_EQ(records.ncs[1].matrix[3], 5.0);
    // SMTRY operators numbered on from 1; another number is none.
    EXPECT_EQ(records.smtry.size(), 1u);
}

// The reader keeps the first CRYST1 record and the records that describe
// copies, read.
TEST(ReadRecords, the_pdb_reader_keeps_them_read) {
    LoadedStructure loaded = load_with_header(
        "CRYST1   41.980   41.980   88.920  90.00  90.00  90.00 P 43 21 2     8\n"
        "CRYST1   10.000   10.000   10.000  90.00  90.00  90.00 P 1           1\n"
        "REMARK 350 BIOMOLECULE: 1\n" +
        std::string(kAtom));
    ASSERT_TRUE(loaded.cell);
    EXPECT_EQ(loaded.cell->space_group, "P 43 21 2");
    EXPECT_EQ(loaded.copy_records.assemblies.size(), 1u);
}

}  // namespace
