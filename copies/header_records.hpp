// What a structure file says about copies of its structure: biological
// assemblies, the crystal's cell and space group, NCS operators, as
// operators. Made from the records its reader read (LoadedStructure's
// cell, scale and copy_records), never by a second parse of any text.
#pragma once

#include <string>
#include <vector>

#include "coords/atom_table.hpp"
#include "coords/operator.hpp"

struct AssemblyGenerator {
    std::vector<std::string> chains;  // PDB: chain identifiers; mmCIF: label_asym_id
    std::string expression;           // as written ("1,2,5", "(1-5)(6-10)")
    std::vector<std::string> operator_names;
    std::vector<Operator> operators;  // in Cartesian coordinates, in order
};

struct Assembly {
    std::string id;
    std::string details;
    int oligomeric_count = 0;  // 0 where the file gives none
    std::vector<AssemblyGenerator> generators;
};

struct NcsOperator {
    std::string id;
    bool given = false;  // its copy is in the file already
    Operator op;
};

struct HeaderRecords {
    std::vector<Assembly> assemblies;
    bool chains_are_labels = false;  // assemblies name mmCIF label_asym_id values

    bool has_cell = false;
    // a, b, c, alpha, beta, gamma as the file gives them: its CRYST1 record,
    // or its _cell items (an angle not given is 90). The matrices are made
    // only of a cell with positive lengths whose angles close it.
    double cell[6] = {1, 1, 1, 90, 90, 90};
    std::string space_group;  // as written
    Operator orthogonalise;   // fractional to Cartesian
    Operator fractionalise;   // Cartesian to fractional (SCALE if given)
    // The space group's operations in fractional coordinates, the identity
    // first; empty where the symbol is not recognised.
    std::vector<Operator> space_group_ops;
    std::vector<Operator> smtry;  // REMARK 290 SMTRY, Cartesian

    std::vector<NcsOperator> ncs;
};

// Why a cell (a, b, c in angstrom, alpha, beta, gamma in degrees) cannot be
// a crystal's, as a report says it; empty for one that can. Copies through
// the cell need one: positive lengths, angles that close a cell (each
// between 0 and 180 degrees and below the sum of the other two, the three
// below 360), not the placeholder 1 x 1 x 1, no length under 1 angstrom.
std::string cell_fault(const double cell[6]);

// cell_fault of the cell the loaded file gives (its CRYST1 record, or an
// mmCIF input's cell as given); empty where it gives none.
std::string written_cell_fault(const LoadedStructure& loaded);

// A failure (an assembly's operator expression that names no operator, for
// instance) ends the run with a report naming `name`.
HeaderRecords read_header_records(const LoadedStructure& loaded, const std::string& name);
