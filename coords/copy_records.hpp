// What a file says about copies of its structure, as its reader read it:
// biological assemblies and their operators, NCS operators, the crystal's
// own operators. The copies are made from these (copies/header_records).
#pragma once

#include <array>
#include <string>
#include <vector>

// An operator as written: row by row the matrix's three values and the
// vector's one (a value that is no number NaN).
using GivenMatrix = std::array<double, 12>;

struct NamedMatrix {
    std::string name;  // a BIOMT operator's number, an _pdbx_struct_oper_list id
    GivenMatrix matrix{};
};

struct GivenGenerator {
    std::vector<std::string> chains;  // PDB: chain identifiers; mmCIF: label_asym_id
    // mmCIF: the operator expression as written ("1,2,5", "(1-5)(6-10)");
    // PDB: its BIOMT operators in order.
    std::string expression;
    std::vector<NamedMatrix> operators;
};

struct GivenAssembly {
    std::string id;
    std::string details;       // PDB: the oligomeric state in words
    int oligomeric_count = 0;  // mmCIF's; 0 where not given
    std::vector<GivenGenerator> generators;
};

struct GivenNcs {
    std::string id;
    bool given = false;  // its copy is in the file already
    GivenMatrix matrix{};
};

struct CopyRecords {
    std::vector<GivenAssembly> assemblies;
    bool chains_are_labels = false;          // mmCIF: the generators name label_asym_id values
    std::vector<NamedMatrix> operator_list;  // mmCIF: _pdbx_struct_oper_list, in order
    std::vector<GivenNcs> ncs;               // the identity left out
    std::vector<GivenMatrix> smtry;          // PDB: REMARK 290 SMTRY, Cartesian
};
