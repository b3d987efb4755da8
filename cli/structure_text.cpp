/*
 * Turns header records into a readable summary, and a run's copies into the text of an operator
 * file. describe_structure prints a line per assembly, then the cell and the NCS operators, with a
 * stated "none" or 0 where the file has nothing. operator_file_text first checks that each copy
 * moves the whole table, and ends in fail_run before building any text if one does not. The two
 * are independent, and both return text without writing it.
 */
#include "cli/structure_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/fail.hpp"
#include "base/text.hpp"
#include "columns/fields.hpp"

namespace {

// Formats into a fixed field of 16 characters and drops the blanks in front. The view is given its
// length, so the buffer needs no closing null; a field of blanks alone is returned whole.
std::string number_text(double value, int decimals) {
    if (std::isnan(value)) return "?";  // a cell value that is not a number
    char text[32];
    format_real_field(value, 16, decimals, text);
    std::string_view view(text, 16);
    size_t first = view.find_first_not_of(' ');
    return std::string(view.substr(first == std::string_view::npos ? 0 : first));
}

std::string joined(const std::vector<std::string>& items) {
    return joined_with(items, ',');
}

}  // namespace

std::string describe_structure(const HeaderRecords& records) {
    std::string text;
    if (records.assemblies.empty()) text += "assemblies: none\n";
    for (const Assembly& assembly : records.assemblies) {
        text += "assembly " + assembly.id;
        if (!assembly.details.empty()) text += "\t" + assembly.details;
        // 0: the file gives none (no item, "?", or words that name none).
        if (assembly.oligomeric_count > 0) {
            text += "\toligomeric count " + std::to_string(assembly.oligomeric_count);
        }
        for (size_t g = 0; g < assembly.generators.size(); ++g) {
            const AssemblyGenerator& gen = assembly.generators[g];
            text += "\tgenerator " + std::to_string(g + 1) + ": " +
                    std::to_string(gen.operators.size()) +
                    (gen.operators.size() == 1 ? " operator (" : " operators (") + gen.expression +
                    ") on " + (records.chains_are_labels ? "label chains " : "chains ") +
                    joined(gen.chains);
        }
        text += "\n";
    }
    if (records.has_cell) {
        text +=
            "space group " + (records.space_group.empty() ? "?" : records.space_group) + "\tcell";
        for (int k = 0; k < 6; ++k) {
            text += ' ';
            // The first three cell values get three decimals, the last three two, as CRYST1 prints
            // its lengths and angles.
            text += number_text(records.cell[k], k < 3 ? 3 : 2);
        }
        // Operations known for the space group take precedence: SMTRY operators are mentioned only
        // where there are none, even if the file has both.
        if (!records.space_group_ops.empty()) {
            const size_t count = records.space_group_ops.size();
            text += "\t" + std::to_string(count) + (count == 1 ? " operation" : " operations");
        } else if (!records.smtry.empty()) {
            text +=
                "\tsymbol not known; " + std::to_string(records.smtry.size()) + " SMTRY operators";
        } else {
            text += "\tsymbol not known";
        }
        text += "\n";
    } else {
        text += "cell: none\n";
    }
    // The operators not marked as given are those to generate: five with two given read "5 (2
    // given, 3 to generate)".
    size_t given = 0;
    for (const NcsOperator& op : records.ncs) given += op.given ? 1 : 0;
    text += "NCS operators: " + std::to_string(records.ncs.size());
    if (!records.ncs.empty()) {
        text += " (" + std::to_string(given) + " given, " +
                std::to_string(records.ncs.size() - given) + " to generate)";
    }
    text += "\n";
    return text;
}

std::string operator_file_text(const std::vector<Copy>& copies, const AtomTable& table,
                               const std::string& name) {
    // An operator file has no place for a choice of chains, so a single atom outside a copy's
    // selection is enough to refuse.
    for (const Copy& copy : copies) {
        for (int i = 0; i < table.natom; ++i) {
            if (!is_selected(copy.selection, table, static_cast<size_t>(i))) {
                fail_run(name, "cannot write its operators as an operator file: " + copy.made_by +
                                   " moves only some chains, and an operator file moves them all");
            }
        }
    }
    // The count comes first, then three lines per copy, each a row of the rotation and its
    // translation: 60 copies make 181 lines.
    std::string text = std::to_string(copies.size()) + "\n";
    for (const Copy& copy : copies) {
        for (int i = 0; i < 3; ++i) {
            // A copy with `translate` unset gets zeros in the last column, whatever op.trn holds.
            text += shortest(copy.op.rot[i][0]) + " " + shortest(copy.op.rot[i][1]) + " " +
                    shortest(copy.op.rot[i][2]) + " " +
                    shortest(copy.translate ? copy.op.trn[i] : 0.0);
            // The copy's origin stands behind its first row only, after two blanks.
            text += i == 0 ? "  " + copy.made_by + "\n" : "\n";
        }
    }
    return text;
}
