// The header records through gemmi: PDB header records, mmCIF categories,
// space-group tables and cell matrices.
#include "copies/header_records.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <gemmi/pdb.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>
#include <map>
#include <sstream>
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

// The assemblies and NCS operators of an mmCIF file, as its reader read
// them; a generator's operators from its expression.
void read_mmcif_copies(const CopyRecords& given, HeaderRecords& records, const std::string& name) {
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
            gen.expression = source_gen.expression;
            add_operators(gen, operators, assembly.id, name);
            assembly.generators.push_back(std::move(gen));
        }
        records.assemblies.push_back(std::move(assembly));
    }
    records.chains_are_labels = given.chains_are_labels;
    for (const GivenNcs& op : given.ncs) {
        records.ncs.push_back({op.id, op.given, from_matrix(op.matrix)});
    }
}

// "DIMERIC" 2, "24-MERIC" 24: the count that PDB files give in words.
int oligomeric_count_of(const std::string& details) {
    static const char* const kWords[] = {"MONO",  "DI",   "TRI",  "TETRA", "PENTA",  "HEXA",
                                         "HEPTA", "OCTA", "NONA", "DECA",  "UNDECA", "DODECA"};
    std::string word(trimmed(details));
    if (word.size() < 5 || word.compare(word.size() - 5, 5, "MERIC") != 0) return 0;
    word.resize(word.size() - 5);
    if (!word.empty() && word.back() == '-') word.pop_back();
    for (int k = 0; k < 12; ++k) {
        if (word == kWords[k]) return k + 1;
    }
    char* end = nullptr;
    long count = std::strtol(word.c_str(), &end, 10);
    return !word.empty() && *end == '\0' && count > 0 && count < 100000 ? static_cast<int>(count)
                                                                        : 0;
}

void read_pdb_assemblies(const gemmi::Structure& st, HeaderRecords& records) {
    for (const gemmi::Assembly& source : st.assemblies) {
        Assembly assembly;
        assembly.id = source.name;
        assembly.details = source.oligomeric_details;
        assembly.oligomeric_count = oligomeric_count_of(source.oligomeric_details);
        for (const gemmi::Assembly::Gen& source_gen : source.generators) {
            AssemblyGenerator gen;
            gen.chains = source_gen.chains;
            for (const gemmi::Assembly::Operator& op : source_gen.operators) {
                gen.operator_names.push_back(op.name);
                gen.operators.push_back(from_transform(op.transform));
                gen.expression += (gen.expression.empty() ? "" : ",") + op.name;
            }
            assembly.generators.push_back(std::move(gen));
        }
        records.assemblies.push_back(std::move(assembly));
    }
}

// REMARK 290 SMTRY rows: "REMARK 290   SMTRY1   1  1.000000  0.000000  0.000000  0.00000".
void read_smtry(const std::string& header, HeaderRecords& records) {
    std::stringstream lines(header);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 18, "REMARK 290   SMTRY") != 0 || line.size() < 19) continue;
        int row = line[18] - '1';
        std::stringstream values(line.substr(19));
        int number = 0;
        double v[4];
        if (row < 0 || row > 2 || !(values >> number >> v[0] >> v[1] >> v[2] >> v[3])) continue;
        if (number < 1 || number > static_cast<int>(records.smtry.size()) + 1) continue;
        if (number == static_cast<int>(records.smtry.size()) + 1) records.smtry.emplace_back();
        Operator& op = records.smtry[static_cast<size_t>(number - 1)];
        for (int j = 0; j < 3; ++j) op.rot[row][j] = v[j];
        op.trn[row] = v[3];
    }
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

// The header records are ASCII; any other byte becomes "?" before the
// reader sees it, since gemmi takes record names apart by shifting chars.
std::string ascii_text(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte != '\n' && byte != '\t' && (byte < 0x20 || byte >= 0x7f)) c = '?';
    }
    return out;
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
            records.space_group = ascii_text(loaded.cell->space_group);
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
    std::string header = ascii_text(loaded.header);
    try {
        if (loaded.mmcif) {
            read_mmcif_copies(loaded.copy_records, records, name);
        } else {
            gemmi::Structure st = gemmi::read_pdb_string(header, name);
            read_pdb_assemblies(st, records);
            read_smtry(header, records);
            for (const gemmi::NcsOp& op : st.ncs) {
                records.ncs.push_back({op.id, op.given, from_transform(op.tr)});
            }
        }
        read_cell(loaded, records);
    } catch (const RunFailure&) {
        throw;
    } catch (const std::exception& error) {
        fail_run(name, std::string("cannot read its header records: ") + error.what());
    }
    return records;
}
