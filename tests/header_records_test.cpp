// The records that describe copies, as read from a PDB header: assemblies
// and their counts, the cell and space group, SMTRY and MTRIX operators;
// and the cells that no crystal has.
#include "copies/header_records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.hpp"

namespace {

// Put after every sample header so that the text loads with one atom, in chain A, the chain that
// the assembly sample applies to.
const char* const kAtom =
    "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.00 10.00           C\n";

// What the records hold, in a line: each assembly (details, count,
// operators), the space group and its operations, SMTRY and NCS counts.
std::string described(const std::string& header) {
    // The records are taken from the loaded structure, so what it should keep has to be asked for
    // before the load.
    LoadOptions options;
    options.extras = true;
    options.header = true;
    LoadedStructure loaded = load_text(header + kAtom, options);
    HeaderRecords records = read_header_records(loaded, "in.pdb");
    std::string text;
    for (const Assembly& assembly : records.assemblies) {
        text += "assembly " + assembly.id + " '" + assembly.details + "' count " +
                std::to_string(assembly.oligomeric_count);
        // One entry for each generator, so an assembly built from several sets of chains would
        // show several operator counts.
        for (const AssemblyGenerator& gen : assembly.generators) {
            text += " ops " + std::to_string(gen.operators.size());
        }
        text += "; ";
    }
    // Without a cell the group is left out altogether, which is why a bare atom gives just "smtry
    // 0; ncs".
    if (records.has_cell) {
        text += "group '" + records.space_group + "' " +
                std::to_string(records.space_group_ops.size()) + "; ";
    }
    text += "smtry " + std::to_string(records.smtry.size()) + "; ncs";
    // One word for each operator, in order, so the text shows which are given and not merely how
    // many there are.
    for (const NcsOperator& op : records.ncs) text += op.given ? " given" : " missing";
    return text;
}

// Chain A with the identity as its single operator. Only the stated unit varies, so a difference
// in the oligomeric count can come from that wording alone.
std::string biomolecule(const char* unit) {
    return std::string("REMARK 350 BIOMOLECULE: 1\n") +
           "REMARK 350 AUTHOR DETERMINED BIOLOGICAL UNIT: " + unit +
           "\n"
           "REMARK 350 APPLY THE FOLLOWING TO CHAINS: A\n"
           "REMARK 350   BIOMT1   1  1.000000  0.000000  0.000000        0.00000\n"
           "REMARK 350   BIOMT2   1  0.000000  1.000000  0.000000        0.00000\n"
           "REMARK 350   BIOMT3   1  0.000000  0.000000  1.000000        0.00000\n";
}

// Space group P 43 21 2 has eight symmetry operations, the number that the described text shows
// after its name.
const char* const kCryst1 =
    "CRYST1   41.980   41.980   88.920  90.00  90.00  90.00 P 43 21 2     8\n";

TEST(HeaderRecords, what_a_pdb_header_describes) {
    struct Case {
        const char* what;
        std::string header;
        std::string described;
    };
    // The count comes from the stated unit, in words or digits, and not from the operators:
    // DIMERIC gives 2 although one operator is listed, and UNKNOWN gives 0. SMTRY operators are
    // counted apart from those of the space group, hence 2 beside 8. Of the three MTRIX operators,
    // the identity is left out, the second is given because of the 1 in its last column, and the
    // third, without it, is missing. An assembly does keep its identity operator.
    const Case cases[] = {
        {"nothing", "", "smtry 0; ncs"},
        {"a cell", kCryst1, "group 'P 43 21 2' 8; smtry 0; ncs"},
        {"a count in words", biomolecule("DIMERIC"),
         "assembly 1 'DIMERIC' count 2 ops 1; smtry 0; ncs"},
        {"a count in digits", biomolecule("24-MERIC"),
         "assembly 1 '24-MERIC' count 24 ops 1; smtry 0; ncs"},
        {"twelve", biomolecule("DODECAMERIC"),
         "assembly 1 'DODECAMERIC' count 12 ops 1; smtry 0; ncs"},
        {"no count given", biomolecule("UNKNOWN"),
         "assembly 1 'UNKNOWN' count 0 ops 1; smtry 0; ncs"},
        {"SMTRY",
         std::string(kCryst1) +
             "REMARK 290   SMTRY1   1  1.000000  0.000000  0.000000        0.00000\n"
             "REMARK 290   SMTRY2   1  0.000000  1.000000  0.000000        0.00000\n"
             "REMARK 290   SMTRY3   1  0.000000  0.000000  1.000000        0.00000\n"
             "REMARK 290   SMTRY1   2 -1.000000  0.000000  0.000000        0.00000\n"
             "REMARK 290   SMTRY2   2  0.000000 -1.000000  0.000000        0.00000\n"
             "REMARK 290   SMTRY3   2  0.000000  0.000000  1.000000       44.46000\n",
         "group 'P 43 21 2' 8; smtry 2; ncs"},
        {"MTRIX given and missing (the identity is no copy)",
         "MTRIX1   1  1.000000  0.000000  0.000000        0.00000    1\n"
         "MTRIX2   1  0.000000  1.000000  0.000000        0.00000    1\n"
         "MTRIX3   1  0.000000  0.000000  1.000000        0.00000    1\n"
         "MTRIX1   2  0.000000 -1.000000  0.000000        0.00000    1\n"
         "MTRIX2   2  1.000000  0.000000  0.000000        0.00000    1\n"
         "MTRIX3   2  0.000000  0.000000  1.000000        0.00000    1\n"
         "MTRIX1   3 -1.000000  0.000000  0.000000        0.00000\n"
         "MTRIX2   3  0.000000 -1.000000  0.000000        0.00000\n"
         "MTRIX3   3  0.000000  0.000000  1.000000        0.00000\n",
         "smtry 0; ncs given missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing the whole text also catches records that appear where none should, such as an
        // assembly read from a header with just a cell.
        EXPECT_EQ(described(c.header), c.described);
    }
}

TEST(HeaderRecords, cells_that_no_crystal_has) {
    struct Case {
        double cell[6];
        const char* fault;
    };
    // An empty fault means that the cell is accepted. The cell of 1 x 1 x 1 has its own message,
    // and a length of 0 is reported as not positive before the 1 A limit is applied. The angles
    // fail at the exact boundary: 180 is neither below 180 nor below 90 + 90, and three times 120
    // is 360, not less. Each angle of 120 alone would pass, being below 240, so that case tests
    // the sum.
    const Case cases[] = {
        {{41.98, 41.98, 88.92, 90, 90, 90}, ""},
        {{1, 1, 1, 90, 90, 90}, "its cell is a placeholder (1 x 1 x 1), not a crystal's"},
        {{0, 10, 10, 90, 90, 90}, "the cell length a is 0: not positive"},
        {{10, 0.5, 10, 90, 90, 90},
         "the cell of 10 x 0.5 x 10 A has a length under 1 A, less than a bond: its copies "
         "would overlap"},
        {{10, 10, 10, 90, 90, 180},
         "the cell angles 90 90 180 make no cell: each must lie between 0 and 180 degrees and "
         "below the sum of the other two, the three summing to less than 360"},
        {{10, 10, 10, 120, 120, 120},
         "the cell angles 120 120 120 make no cell: each must lie between 0 and 180 degrees and "
         "below the sum of the other two, the three summing to less than 360"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // The whole message is compared, so the numbers in it must be printed in their short form,
        // 0.5 and not 0.500.
        EXPECT_EQ(cell_fault(c.cell), c.fault);
    }
}

}  // namespace
