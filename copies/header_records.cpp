// The copies' operators from the records as read, and the crystal through
// gemmi's rules: space-group tables and cell matrices.
#include "copies/header_records.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>
#include <map>
#include <stdexcept>

#include "base/fail.hpp"
#include "base/text.hpp"
#include "copies/operator_expression.hpp"

namespace {

Operator from_transform(const gemmi::Transform& transform) {
    Operator op;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) op.rot[i][j] = transform.mat[i][j];
        op.trn[i] = transform.vec.at(i);
    }
    return op;
}

Operator from_matrix(const GivenMatrix& matrix) {
    Operator op;
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j) op.rot[i][j] = matrix[4 * i + j];
        op.trn[i] = matrix[4 * i + 3];
    }
    return op;
}

// The assemblies and NCS operators as the file's reader read them; an
// mmCIF generator's operators from its expression.
void read_copies(const CopyRecords& given, HeaderRecords& records, const std::string& name) {
    std::map<std::string, Operator> operators;
    for (const NamedMatrix& op : given.operator_list) operators[op.name] = from_matrix(op.matrix);
    for (const GivenAssembly& source : given.assemblies) {
        Assembly assembly;
        assembly.id = source.id;
        assembly.details = source.details;
        assembly.oligomeric_count = source.oligomeric_count;
        for (const GivenGenerator& source_gen : source.generators) {
            AssemblyGenerator gen;
            gen.chains = source_gen.chains;
            if (given.chains_are_labels) {
                gen.expression = source_gen.expression;
                add_operators(gen, operators, assembly.id, name);
            }
            for (const NamedMatrix& op : source_gen.operators) {
                gen.operator_names.push_back(op.name);
                gen.operators.push_back(from_matrix(op.matrix));
                gen.expression += (gen.expression.empty() ? "" : ",") + op.name;
            }
            assembly.generators.push_back(std::move(gen));
        }
        records.assemblies.push_back(std::move(assembly));
    }
    records.chains_are_labels = given.chains_are_labels;
    for (const GivenNcs& op : given.ncs) {
        records.ncs.push_back({op.id, op.given, from_matrix(op.matrix)});
    }
    for (const GivenMatrix& op : given.smtry) records.smtry.push_back(from_matrix(op));
}

// A cell whose lengths or angles close no cell is kept from gemmi, which
// would refuse the file for it (angles of 180) or take some other cell:
// only the copies through the cell need one.
bool closes_a_cell(const double cell[6]) {
    for (int k = 0; k < 3; ++k) {
        if (!(cell[k] > 0) || !std::isfinite(cell[k])) return false;
    }
    const double alpha = cell[3], beta = cell[4], gamma = cell[5];
    for (double angle : {alpha, beta, gamma}) {
        if (!(angle > 0 && angle < 180)) return false;
    }
    return alpha + beta + gamma < 360 && alpha < beta + gamma && beta < alpha + gamma &&
           gamma < alpha + beta;
}

// The cell's matrices and space group by gemmi's rules, from the cell and
// frame as read: the frame where the file gives it whole and it differs
// from the cell's own (an incomplete one would take the rows missing from
// the identity, a lattice of 1 A).
void read_cell(const LoadedStructure& loaded, HeaderRecords& records) {
    records.has_cell = loaded.cell.has_value();
    gemmi::UnitCell cell;
    if (records.has_cell) {
        for (size_t k = 0; k < 6; ++k) records.cell[k] = loaded.cell->numbers[k];
        // A cell whose lengths or angles close no cell is kept from gemmi,
        // which would refuse it (angles of 180) or take some other cell:
        // only the copies through the cell need one.
        if (closes_a_cell(records.cell)) {
            cell.set(records.cell[0], records.cell[1], records.cell[2], records.cell[3],
                     records.cell[4], records.cell[5]);
        }
        if (!loaded.cell->alternative_name) {
            records.space_group = ascii_only(loaded.cell->space_group);
        }
    }
    if (scale_given(loaded.scale)) {
        gemmi::Transform frame;
        for (size_t i = 0; i < 3; ++i) {
            for (size_t j = 0; j < 3; ++j) frame.mat[i][j] = loaded.scale.numbers[4 * i + j];
            frame.vec.at(static_cast<int>(i)) = loaded.scale.numbers[4 * i + 3];
        }
        cell.set_matrices_from_fract(frame);
    }
    records.orthogonalise = from_transform(cell.orth);
    records.fractionalise = from_transform(cell.frac);
    const gemmi::SpaceGroup* group =
        gemmi::find_spacegroup_by_name(records.space_group, cell.alpha, cell.gamma);
    if (!group) return;
    for (const gemmi::Op& op : group->operations()) {
        Operator fractional;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                fractional.rot[i][j] = static_cast<double>(op.rot[i][j]) / gemmi::Op::DEN;
            }
            fractional.trn[i] = static_cast<double>(op.tran[i]) / gemmi::Op::DEN;
        }
        records.space_group_ops.push_back(fractional);
    }
}

}  // namespace

std::string cell_fault(const double cell[6]) {
    static const char kNames[3] = {'a', 'b', 'c'};
    for (int k = 0; k < 3; ++k) {
        const std::string which = std::string("the cell length ") + kNames[k];
        if (std::isnan(cell[k])) return which + " is not a number";
        if (!(cell[k] > 0)) return which + " is " + shortest(cell[k]) + ": not positive";
        if (!std::isfinite(cell[k])) return which + " is " + shortest(cell[k]) + ": not finite";
    }
    if (!closes_a_cell(cell)) {
        return "the cell angles " + shortest(cell[3]) + " " + shortest(cell[4]) + " " +
               shortest(cell[5]) +
               " make no cell: each must lie between 0 and 180 degrees and below the sum of "
               "the other two, the three summing to less than 360";
    }
    if (cell[0] == 1.0 && cell[1] == 1.0 && cell[2] == 1.0) {
        return "its cell is a placeholder (1 x 1 x 1), not a crystal's";
    }
    if (cell[0] < 1 || cell[1] < 1 || cell[2] < 1) {
        return "the cell of " + shortest(cell[0]) + " x " + shortest(cell[1]) + " x " +
               shortest(cell[2]) +
               " A has a length under 1 A, less than a bond: its copies would overlap";
    }
    return "";
}

std::string written_cell_fault(const LoadedStructure& loaded) {
    if (!loaded.cell) return "";
    return cell_fault(loaded.cell->numbers.data());
}

HeaderRecords read_header_records(const LoadedStructure& loaded, const std::string& name) {
    HeaderRecords records;
    try {
        read_copies(loaded.copy_records, records, name);
        read_cell(loaded, records);
    } catch (const RunFailure&) {
        throw;
    } catch (const std::exception& error) {
        fail_run(name, std::string("cannot read its header records: ") + error.what());
    }
    return records;
}
