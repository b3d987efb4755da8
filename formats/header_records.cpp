// The only source file besides the mmCIF reader that sees gemmi: the PDB
// header records, mmCIF categories, space-group tables and cell matrices.
#include "formats/header_records.hpp"

#include <algorithm>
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

namespace {

// Copies gemmi's matrix and vector element by element, so that no gemmi type reaches the records.
// It serves the assembly operators of PDB files, the cell matrices and the NCS operators alike.
Operator from_transform(const gemmi::Transform& transform) {
    Operator op;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) op.rot[i][j] = transform.mat[i][j];
        op.trn[i] = transform.vec.at(i);
    }
    return op;
}

// Text of nothing but blanks, tabs and line ends gives an empty string, which the callers test for
// to skip empty list entries.
std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\n\r");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\n\r");
    return text.substr(begin, end - begin + 1);
}

// One parenthesised list of an operator expression: "1,3,5", "1-60", "A".
std::vector<std::string> operator_list(const std::string& list, const std::string& name) {
    std::vector<std::string> names;
    std::stringstream parts(list);
    std::string part;
    while (std::getline(parts, part, ',')) {
        part = trimmed(part);
        // The search starts at the second character, so a leading minus sign is not taken for the
        // dash of a range. An empty part finds no dash and is then dropped below.
        size_t dash = part.find('-', 1);
        if (dash != std::string::npos) {
            char* end1 = nullptr;
            char* end2 = nullptr;
            std::string first = part.substr(0, dash);
            std::string last = part.substr(dash + 1);
            long from = std::strtol(first.c_str(), &end1, 10);
            long to = std::strtol(last.c_str(), &end2, 10);
            // Both ends must be whole numbers to their last character: "1-60" passes, "A-C" and
            // "5-1" end the run. The emptiness tests are needed because strtol on an empty string
            // also stops at its terminator, as "1-" would show. The width is checked before the
            // loop below, which would otherwise fill memory for a huge range.
            if (*end1 != '\0' || *end2 != '\0' || first.empty() || last.empty() || to < from ||
                to - from > 100000) {
                fail_run(name, "the operator range " + in_quotes(part) + " is not a range");
            }
            // The names are written anew from the numbers, so "01-03" gives "1", "2" and "3", and
            // it is these that must match the ids in the operator list.
            for (long n = from; n <= to; ++n) names.push_back(std::to_string(n));
        } else if (!part.empty()) {
            names.push_back(part);
        }
    }
    return names;
}

// "1,2,5", "(1-60)", "(1-5)(6-10)": a product of lists, every combination,
// the right-hand operator applied first.
std::vector<std::vector<std::string>> operator_expression(const std::string& expression,
                                                          const std::string& name) {
    std::vector<std::vector<std::string>> factors;
    std::string text = trimmed(expression);
    // Without parentheses the whole text is a single factor. With them, "(1-5)(6-10)" gives two
    // factors of five names each, in the order written.
    if (text.find('(') == std::string::npos) {
        factors.push_back(operator_list(text, name));
        return factors;
    }
    size_t at = 0;
    while (at < text.size()) {
        size_t open = text.find('(', at);
        if (open == std::string::npos) break;
        size_t close = text.find(')', open);
        if (close == std::string::npos) {
            fail_run(name, "the operator expression " + in_quotes(expression) + " is not closed");
        }
        factors.push_back(operator_list(text.substr(open + 1, close - open - 1), name));
        at = close + 1;
    }
    return factors;
}

// An expression gives at most as many operators as a range may hold.
constexpr size_t kMostOperators = 100000;

// One operator of each factor, the names joined by "x" ("1x61") and the
// operators composed as they are chosen; every combination, in order.
struct NamedOperator {
    // Both pointers are borrowed from an entry of the operator map, which must stay alive and keep
    // that entry until the products are expanded.
    const std::string* name;
    const Operator* op;
};

// Recursion over the factors, with `names` and `op` holding what was chosen from the first k of
// them. The last factor varies fastest: "(1-2)(3,4)" gives 1x3, 1x4, 2x3, 2x4. The first factor is
// taken as it is, since joining it to the empty start would put an "x" before its name. A factor
// with an empty list yields no operators at all. Names and operators are appended together, so
// equal indexes belong together.
void expand_products(const std::vector<std::vector<NamedOperator>>& factors, size_t k,
                     const std::string& names, const Operator& op, AssemblyGenerator& gen) {
    if (k == factors.size()) {
        gen.operator_names.push_back(names);
        gen.operators.push_back(op);
        return;
    }
    for (const NamedOperator& next : factors[k]) {
        expand_products(factors, k + 1, k == 0 ? *next.name : names + "x" + *next.name,
                        k == 0 ? *next.op : compose(op, *next.op), gen);
    }
}

// The operators of a generator's expression: their number bounded and each
// name looked up before any combination is made.
void add_operators(AssemblyGenerator& gen, const std::map<std::string, Operator>& operators,
                   const std::string& assembly_id, const std::string& name) {
    const std::vector<std::vector<std::string>> names = operator_expression(gen.expression, name);
    size_t combinations = 1;
    for (const std::vector<std::string>& list : names) {
        // An empty list counts as one, so that it cannot bring the product to zero and hide the
        // size of the lists after it. Testing after each factor stops the growth early:
        // "(1-60)(1-60)(1-60)" goes 60, 3600, 216000 and fails at the third.
        combinations *= std::max<size_t>(list.size(), 1);
        if (combinations > kMostOperators) {
            fail_run(name, "the operator expression " + in_quotes(gen.expression) +
                               " makes more than " + std::to_string(kMostOperators) + " operators");
        }
    }
    std::vector<std::vector<NamedOperator>> factors;
    for (const std::vector<std::string>& list : names) {
        std::vector<NamedOperator>& factor = factors.emplace_back();
        for (const std::string& one : list) {
            auto found = operators.find(one);
            if (found == operators.end()) {
                fail_run(name, "assembly " + in_quotes(assembly_id) + " names operator " +
                                   in_quotes(one) + ", which the file does not list");
            }
            // The addresses are those of the map's own key and value, not of the loop's copies;
            // std::map keeps them in place.
            factor.push_back({&found->first, &found->second});
        }
    }
    expand_products(factors, 0, "", Operator{}, gen);
}

void read_mmcif_assemblies(gemmi::cif::Block& block, HeaderRecords& records,
                           const std::string& name) {
    // The operators are collected first, because each generator below looks its names up in this
    // map.
    std::map<std::string, Operator> operators;
    // Thirteen columns: the id, then for each matrix row its three elements followed by that row's
    // vector element. The index arithmetic below rests on this order: for i = 2 the matrix row is
    // in columns 9 to 11 and the vector element in 12.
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
        // Where an id is listed twice, the later row replaces the earlier one.
        operators[row.str(0)] = op;
    }
    auto gens = block.find("_pdbx_struct_assembly_gen.",
                           {"assembly_id", "oper_expression", "asym_id_list"});
    // The "?" before a tag marks a column that may be absent; has2 is true only where the column
    // exists and its value is not a CIF null.
    for (auto row : block.find("_pdbx_struct_assembly.", {"id", "?details", "?oligomeric_count"})) {
        Assembly assembly;
        assembly.id = row.str(0);
        if (row.has2(1)) assembly.details = row.str(1);
        if (row.has2(2)) assembly.oligomeric_count = gemmi::cif::as_int(row[2], 0);
        // The generator table is gone through once for each assembly, so an assembly's generators
        // keep their file order. An assembly without a matching row is still recorded, with no
        // generators.
        for (auto gen_row : gens) {
            if (gen_row.str(0) != assembly.id) continue;
            AssemblyGenerator gen;
            gen.expression = gen_row.str(1);
            for (const std::string& chain : gemmi::split_str(gen_row.str(2), ',')) {
                std::string label = trimmed(chain);
                // A stray comma or blank in the list, as in "A, B,", adds no empty chain name.
                if (!label.empty()) gen.chains.push_back(label);
            }
            add_operators(gen, operators, assembly.id, name);
            assembly.generators.push_back(std::move(gen));
        }
        records.assemblies.push_back(std::move(assembly));
    }
    // In mmCIF asym_id_list holds label_asym_id values, not the author's chain names that PDB
    // records use; whoever matches chains must know which kind these are.
    records.chains_are_labels = true;
}

// "DIMERIC" 2, "24-MERIC" 24: the count that PDB files give in words.
int oligomeric_count_of(const std::string& details) {
    static const char* const kWords[] = {"MONO",  "DI",   "TRI",  "TETRA", "PENTA",  "HEXA",
                                         "HEPTA", "OCTA", "NONA", "DECA",  "UNDECA", "DODECA"};
    std::string word = trimmed(details);
    // The length test comes first, since the subtraction would wrap around for a shorter word. The
    // comparison is case-sensitive, and 0 stands for a count that the text does not give.
    if (word.size() < 5 || word.compare(word.size() - 5, 5, "MERIC") != 0) return 0;
    word.resize(word.size() - 5);
    if (!word.empty() && word.back() == '-') word.pop_back();
    // The position in the table is the count less one: "TETRAMERIC" leaves "TETRA", found at k =
    // 3, which gives 4.
    for (int k = 0; k < 12; ++k) {
        if (word == kWords[k]) return k + 1;
    }
    char* end = nullptr;
    long count = std::strtol(word.c_str(), &end, 10);
    return !word.empty() && *end == '\0' && count > 0 && count < 100000 ? static_cast<int>(count)
                                                                        : 0;
}

// Here gemmi has already parsed the assemblies and their matrices, so nothing is looked up or
// multiplied out. The expression is put together from the operator names, "1,2,3", to give the
// records the same fields as from mmCIF.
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
        // The prefix takes up 18 characters, and the length test makes sure that the row digit
        // after it exists.
        if (line.compare(0, 18, "REMARK 290   SMTRY") != 0 || line.size() < 19) continue;
        int row = line[18] - '1';
        std::stringstream values(line.substr(19));
        int number = 0;
        double v[4];
        if (row < 0 || row > 2 || !(values >> number >> v[0] >> v[1] >> v[2] >> v[3])) continue;
        // Operators must be numbered from 1 without gaps: a row may fill one already begun or
        // start the next, and any other number is skipped. A wild number therefore cannot make the
        // vector grow. With one operator held, 1 and 2 are accepted and 3 is not.
        if (number < 1 || number > static_cast<int>(records.smtry.size()) + 1) continue;
        // The first row met for a number creates the operator; its other rows find it there and
        // fill in their part.
        if (number == static_cast<int>(records.smtry.size()) + 1) records.smtry.emplace_back();
        Operator& op = records.smtry[static_cast<size_t>(number - 1)];
        for (int j = 0; j < 3; ++j) op.rot[row][j] = v[j];
        op.trn[row] = v[3];
    }
}

void read_cell(const gemmi::Structure& st, const LoadedStructure& loaded, HeaderRecords& records) {
    const gemmi::UnitCell& cell = st.cell;
    // The loader gives a CRYST1 record wherever the file gives a cell's lengths.
    records.has_cell = !loaded.cryst1.empty();
    // The values are copied even without a cell, when they are merely gemmi's defaults, so
    // has_cell has to be consulted before they are used.
    records.cell[0] = cell.a;
    records.cell[1] = cell.b;
    records.cell[2] = cell.c;
    records.cell[3] = cell.alpha;
    records.cell[4] = cell.beta;
    records.cell[5] = cell.gamma;
    // orth takes fractional coordinates to Cartesian ones, and frac is its inverse.
    records.orthogonalise = from_transform(cell.orth);
    records.fractionalise = from_transform(cell.frac);
    records.space_group = st.spacegroup_hm;
    // The angles let gemmi choose between the hexagonal and rhombohedral settings of a name such
    // as "R 3". A name it does not know leaves space_group_ops empty while space_group still holds
    // the text.
    const gemmi::SpaceGroup* group =
        gemmi::find_spacegroup_by_name(st.spacegroup_hm, cell.alpha, cell.gamma);
    if (!group) return;
    // The iteration includes the centring translations, so a centred group gives all its
    // operators, not just the primitive ones.
    for (const gemmi::Op& op : group->operations()) {
        Operator fractional;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // gemmi stores rotations and translations as integers in units of 1/DEN, with DEN
                // 24: a translation of 12 becomes 0.5. Without the cast, integer division would
                // turn it into 0.
                fractional.rot[i][j] = static_cast<double>(op.rot[i][j]) / gemmi::Op::DEN;
            }
            fractional.trn[i] = static_cast<double>(op.tran[i]) / gemmi::Op::DEN;
        }
        records.space_group_ops.push_back(fractional);
    }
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

// Both formats first fill a gemmi::Structure, from which the cell, space group and NCS operators
// are then read in the same way. Assemblies take separate paths: from the mmCIF categories
// directly, or from what gemmi parsed out of the PDB remarks. The SMTRY operators are read from
// PDB text only.
HeaderRecords read_header_records(const LoadedStructure& loaded, const std::string& name) {
    HeaderRecords records;
    const std::string header = ascii_text(loaded.header);
    try {
        gemmi::Structure st;
        if (loaded.mmcif) {
            gemmi::cif::Document doc = gemmi::cif::read_string(header);
            // at() throws when the text holds no data block, and the handler below turns that into
            // a report.
            st = gemmi::make_structure_from_block(doc.blocks.at(0));
            read_mmcif_assemblies(doc.blocks.at(0), records, name);
        } else {
            st = gemmi::read_pdb_string(header, name);
            read_pdb_assemblies(st, records);
            read_smtry(header, records);
        }
        read_cell(st, loaded, records);
        for (const gemmi::NcsOp& op : st.ncs) {
            records.ncs.push_back({op.id, op.given, from_transform(op.tr)});
        }
    } catch (const RunFailure&) {
        // Failures already reported by the helpers pass through unchanged. This clause must stay
        // ahead of the general one, which could otherwise wrap their message in a second one.
        throw;
    } catch (const std::exception& error) {
        // gemmi signals text it cannot parse by exceptions; here they end the run with a report
        // that names the file.
        fail_run(name, std::string("cannot read its header records: ") + error.what());
    }
    return records;
}
