// The header records through gemmi: PDB header records, mmCIF categories,
// space-group tables and cell matrices.
#include "copies/header_records.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <gemmi/cif.hpp>
#include <gemmi/mmcif.hpp>
#include <gemmi/pdb.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>
#include <map>
#include <sstream>
#include <stdexcept>

#include "base/fail.hpp"
#include "base/text.hpp"
#include "cif/atom_rows.hpp"
#include "cif/cell.hpp"
#include "columns/crystal_columns.hpp"
#include "columns/fields.hpp"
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

void read_mmcif_assemblies(gemmi::cif::Block& block, HeaderRecords& records,
                           const std::string& name) {
    std::map<std::string, Operator> operators;
    std::vector<std::string> tags = {"id"};
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) {
            tags.push_back("matrix[" + std::to_string(i) + "][" + std::to_string(j) + "]");
        }
        tags.push_back("vector[" + std::to_string(i) + "]");
    }
    for (auto row : block.find("_pdbx_struct_oper_list.", tags)) {
        Operator op;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) op.rot[i][j] = gemmi::cif::as_number(row[1 + 4 * i + j]);
            op.trn[i] = gemmi::cif::as_number(row[4 + 4 * i]);
        }
        operators[row.str(0)] = op;
    }
    auto gens = block.find("_pdbx_struct_assembly_gen.",
                           {"assembly_id", "oper_expression", "asym_id_list"});
    for (auto row : block.find("_pdbx_struct_assembly.", {"id", "?details", "?oligomeric_count"})) {
        Assembly assembly;
        assembly.id = row.str(0);
        if (row.has2(1)) assembly.details = row.str(1);
        if (row.has2(2)) assembly.oligomeric_count = gemmi::cif::as_int(row[2], 0);
        for (auto gen_row : gens) {
            if (gen_row.str(0) != assembly.id) continue;
            AssemblyGenerator gen;
            gen.expression = gen_row.str(1);
            for (const std::string& chain : gemmi::split_str(gen_row.str(2), ',')) {
                std::string label(trimmed(chain));
                if (!label.empty()) gen.chains.push_back(label);
            }
            add_operators(gen, operators, assembly.id, name);
            assembly.generators.push_back(std::move(gen));
        }
        records.assemblies.push_back(std::move(assembly));
    }
    records.chains_are_labels = true;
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

// A CRYST1 field: blanks read as 0 (a record cut short gives no cell), and
// a value that is not a number as NaN.
double cryst1_field(std::string_view record, const RecordField& columns) {
    char text[16];
    read_text_field(record, columns.first_col, columns.width, text);
    const std::string_view field = trimmed_spaces({text, static_cast<size_t>(columns.width)});
    if (field.empty()) return 0;
    std::optional<double> value = parse_decimal_real(field, 0, 0);
    return value ? *value : NAN;
}

// The cell as the file writes it.
void read_written_cell(const LoadedStructure& loaded, gemmi::cif::Block* block,
                       HeaderRecords& records) {
    for (int k = 0; k < 6; ++k) {
        if (!block) {
            records.cell[k] = cryst1_field(loaded.cryst1, kCellFields[k]);
            continue;
        }
        // As the loader reads them: a length that is not a number gives no
        // cell at all, an angle that is none is 90.
        const std::string* raw = block->find_value(std::string(kCellTags[k]));
        std::optional<double> value;
        if (raw && !gemmi::cif::is_null(*raw)) value = cif_number(gemmi::cif::as_string(*raw));
        records.cell[k] = value ? *value : k < 3 ? NAN : 90.0;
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

// The PDB header as gemmi reads it: the cell columns of every CRYST1
// record blank, when the cell closes none.
void hide_cell(std::string& header) {
    for (size_t at = 0; at < header.size();) {
        size_t end = header.find('\n', at);
        if (end == std::string::npos) end = header.size();
        if (header.compare(at, 6, "CRYST1") == 0) {
            constexpr size_t kFirst = field_offset(kCellFields[0]);
            constexpr size_t kEnd = field_offset(kCellFields[5]) + kCellFields[5].width;
            for (size_t k = at + kFirst; k < std::min(end, at + kEnd); ++k) header[k] = ' ';
        }
        at = end + 1;
    }
}

void read_cell(gemmi::Structure& st, const LoadedStructure& loaded, HeaderRecords& records) {
    // The loader gives a CRYST1 record wherever the file gives a cell's lengths.
    records.has_cell = !loaded.cryst1.empty();
    gemmi::UnitCell& cell = st.cell;
    // The cell the output's CRYST1 record gives, whichever record gemmi
    // took; SCALE matrices that differ from it stay.
    if (records.has_cell && closes_a_cell(records.cell)) {
        cell.set(records.cell[0], records.cell[1], records.cell[2], records.cell[3],
                 records.cell[4], records.cell[5]);
    }
    records.orthogonalise = from_transform(cell.orth);
    records.fractionalise = from_transform(cell.frac);
    records.space_group = st.spacegroup_hm;
    const gemmi::SpaceGroup* group =
        gemmi::find_spacegroup_by_name(st.spacegroup_hm, cell.alpha, cell.gamma);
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

// An incomplete set of SCALE records is no frame: the rows missing would
// be taken as the identity's, a lattice of 1 A. The cell gives the frame
// then, as it does where the file has no SCALE record.
void drop_incomplete_scale(std::string& header) {
    bool rows[3] = {false, false, false};
    for (size_t at = 0; at < header.size();) {
        size_t end = header.find('\n', at);
        if (end == std::string::npos) end = header.size();
        if (header.compare(at, 5, "SCALE") == 0 && at + 5 < end && header[at + 5] >= '1' &&
            header[at + 5] <= '3') {
            rows[header[at + 5] - '1'] = true;
        }
        at = end + 1;
    }
    if ((rows[0] && rows[1] && rows[2]) || !(rows[0] || rows[1] || rows[2])) return;
    std::string kept;
    for (size_t at = 0; at < header.size();) {
        size_t end = header.find('\n', at);
        if (end == std::string::npos) end = header.size();
        if (header.compare(at, 5, "SCALE") != 0) kept.append(header, at, end - at + 1);
        at = end + 1;
    }
    header = kept;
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
    if (loaded.cryst1.empty()) return "";
    double cell[6];
    for (int k = 0; k < 6; ++k) {
        if (loaded.cell) {
            cell[k] = loaded.cell->numbers[static_cast<size_t>(k)];
        } else {
            cell[k] = cryst1_field(loaded.cryst1, kCellFields[k]);
        }
    }
    return cell_fault(cell);
}

HeaderRecords read_header_records(const LoadedStructure& loaded, const std::string& name) {
    HeaderRecords records;
    std::string header = ascii_text(loaded.header);
    try {
        gemmi::Structure st;
        if (loaded.mmcif) {
            gemmi::cif::Document doc = gemmi::cif::read_string(header);
            gemmi::cif::Block& block = doc.blocks.at(0);
            read_written_cell(loaded, &block, records);
            if (!closes_a_cell(records.cell)) block.find_mmcif_category("_cell.").erase();
            st = gemmi::make_structure_from_block(block);
            read_mmcif_assemblies(block, records, name);
        } else {
            read_written_cell(loaded, nullptr, records);
            if (!closes_a_cell(records.cell)) hide_cell(header);
            drop_incomplete_scale(header);
            st = gemmi::read_pdb_string(header, name);
            read_pdb_assemblies(st, records);
            read_smtry(header, records);
        }
        read_cell(st, loaded, records);
        for (const gemmi::NcsOp& op : st.ncs) {
            records.ncs.push_back({op.id, op.given, from_transform(op.tr)});
        }
    } catch (const RunFailure&) {
        throw;
    } catch (const std::exception& error) {
        fail_run(name, std::string("cannot read its header records: ") + error.what());
    }
    return records;
}
