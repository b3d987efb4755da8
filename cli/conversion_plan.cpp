#include "cli/conversion_plan.hpp"

#include <algorithm>

#include "base/fail.hpp"
#include "cli/copy_sources.hpp"
#include "cli/files.hpp"
#include "cli/pymol_script.hpp"
#include "cli/structure_text.hpp"
#include "copies/bond_images.hpp"
#include "copies/operator_file.hpp"
#include "copies/shared_atoms.hpp"
#include "pdb/crystal_records.hpp"
#include "pdb/pdb_limits.hpp"

namespace {

// An assembly or NCS operator that mirrors the structure is applied, as
// the file gives it; a crystal's mirrors and inversions are its own.
void warn_of_mirrors(const CliOptions& options, const std::vector<Copy>& copies,
                     const std::string& shown, Messages& messages) {
    if (options.assembly.empty() && !options.ncs) return;
    for (const Copy& copy : copies) {
        if (!is_rotation(copy.op)) {
            messages.push_back("warning: " + printable(shown) + ": " + copy.made_by + " " +
                               operator_fault(copy.op) + "; it is applied as it stands");
        }
    }
}

// The copies, their faults warned of or refused, and the operator file
// that --write-ops writes of them.
void plan_copies(ConversionPlan& plan, const CliOptions& options, LoadedStructure& loaded,
                 const HeaderRecords* records, const std::vector<Operator>* file_operators,
                 const std::string& shown, Messages& messages) {
    AtomTable& table = loaded.table;
    plan.copies = choose_copies(options, loaded, records, file_operators, shown);
    const std::vector<Copy>* copies = plan.copies ? &*plan.copies : nullptr;
    if (copies) warn_of_mirrors(options, *copies, shown, messages);
    if (copies) refuse_moves_past_numbers(table, *copies, file_operators ? options.ops : shown);
    // The dialogue's output writes every copy whole.
    if (copies && !options.classic && !options.keep_overlaps) {
        write_shared_atoms_once(table, *plan.copies);
    }
    if (!options.write_ops.empty()) {
        if (!copies) fail_run(shown, "--write-ops needs operators: give a source of copies");
        plan.operator_text = operator_file_text(*copies, table, shown);
    }
}

// The bonds of the output: each copy's in the first model, whose serial
// numbers and segments every model repeats.
BondPlan plan_bonds(const LoadedStructure& loaded, const std::vector<Copy>* copies,
                    const HeaderRecords* records, bool keep_segids) {
    BondPlan plan;
    const AtomTable& table = loaded.table;
    if (loaded.bonds.list.empty() || table.natom == 0) return plan;
    plan.table = &table;
    plan.bonds = &loaded.bonds;
    plan.keep_segids = keep_segids;
    plan.end = first_model_end(table);
    std::vector<const EntrySelection*> selections;
    if (!copies) selections.push_back(nullptr);
    for (size_t k = 0; copies && k < copies->size(); ++k) {
        selections.push_back(&(*copies)[k].selection);
    }
    plan.copies = number_copies(table, selections, plan.end, &plan.first_places, &plan.lines);
    if (copies && records && !loaded.bonds.images.empty()) {
        plan.image_copies = image_copies(*records, loaded.bonds, *copies);
    }
    return plan;
}

// PyMOL guesses no bond of a HETATM record in a PDB file with CONECT
// records: those of an mmCIF input, which name only the links, would take
// the ligands' bonds away.
bool links_beside_hetatm(const LoadedStructure& loaded) {
    const AtomTable& table = loaded.table;
    return loaded.mmcif && !loaded.bonds.list.empty() &&
           std::any_of(table.hetatm.get(), table.hetatm.get() + table.natom,
                       [](char hetatm) { return hetatm != 0; });
}

// The output's form and the bonds it writes, settled in one place.
// OUTPUT's ending or --format names the form, or --format auto takes PDB
// where that holds the whole output. The PDB form is asked, in this order:
//   1. the values' columns (first_pdb_limit_passed), and with --keep-segids
//      the copies' identifiers (kept_segid_passed),
//   2. the input's links beside HETATM records (a named PDB form leaves
//      the links out, with a note),
//   3. the CONECT serials of the bonds planned.
// Where it cannot hold the output, pdb_cannot_hold: --format auto takes
// mmCIF, a named PDB form is refused. --classic writes the dialogue's
// records as they stand and is refused nothing.
void plan_form_and_bonds(ConversionPlan& plan, const CliOptions& options,
                         const LoadedStructure& loaded, const HeaderRecords* records,
                         const std::string& shown, Messages& messages) {
    const bool auto_format = options.format == "auto";
    plan.mmcif = auto_format ? false : writes_mmcif(options, plan.output);
    const bool pdb_asked = auto_format || (!plan.mmcif && !options.classic);
    auto pdb_cannot_hold = [&](const PdbLimitPassed& passed) {
        if (!auto_format) refuse_pdb_limit(passed, shown);
        plan.mmcif = true;
    };
    const std::vector<Copy>* copies = plan.copies ? &*plan.copies : nullptr;
    if (pdb_asked) {
        if (std::optional<PdbLimitPassed> passed = first_pdb_limit_passed(loaded, copies)) {
            pdb_cannot_hold(*passed);
        }
    }
    // With --keep-segids, copy k's identifiers have "-k" behind.
    if (pdb_asked && !plan.mmcif && options.keep_segids && !options.classic) {
        if (std::optional<PdbLimitPassed> passed = kept_segid_passed(loaded.table, copies)) {
            pdb_cannot_hold(*passed);
        }
    }
    const bool links = links_beside_hetatm(loaded);
    if (auto_format && !plan.mmcif && !options.classic && links) plan.mmcif = true;
    // PDB output with CONECT records of the links alone would lose the rest.
    const bool links_only = !plan.mmcif && links;
    if (!options.classic && !links_only) {
        plan.bonds = plan_bonds(loaded, copies, records, options.keep_segids);
    }
    plan.bonds.per_segment = !options.map.empty();
    if (links_only && !options.classic) {
        messages.push_back("note: " + printable(shown) +
                           ": its _struct_conn bonds are not written as CONECT records (PyMOL "
                           "would then draw no other bond of its HETATM records); write an "
                           "output ending in .cif to keep them");
    }
    // PyMOL reads the serial numbers of CONECT records as decimal numbers.
    // Bonds planned here are also mmCIF's: links_only is false.
    if (pdb_asked && !plan.mmcif && plan.bonds.bonds) {
        if (std::optional<PdbLimitPassed> passed =
                conect_serial_passed(largest_bonded_serial(plan.bonds))) {
            pdb_cannot_hold(*passed);
        }
    }
    // Standard output is written in either form; the report names it.
    if (auto_format && plan.output != "-") plan.output += plan.mmcif ? ".cif" : ".pdb";
}

// The cell where no copy moves the structure, with the unit cell packed
// and with the crystal's neighbours; never one that no crystal has (PyMOL's
// symexp would fill the view with copies of a placeholder's), nor one
// without the crystal frame that the input gives (PyMOL places the atoms
// by it).
void plan_cell(ConversionPlan& plan, const CliOptions& options, const LoadedStructure& loaded) {
    plan.with_cell = !plan.copies || options.crystal || options.around_given;
    if (plan.with_cell && !options.classic && loaded.cell) {
        plan.cell_left_out = written_cell_fault(loaded);
        if (plan.cell_left_out.empty() && scale_given(loaded.scale)) {
            plan.cell_left_out = scale_fault(loaded.scale, !plan.mmcif);
        }
        if (!plan.cell_left_out.empty()) plan.with_cell = false;
    }
}

}  // namespace

bool converts_on_one_core(const CliOptions& options) {
    return !options.folder.empty() && options.jobs > 1;
}

ConversionPlan plan_conversion(const CliOptions& options, LoadedStructure& loaded,
                               const HeaderRecords* records,
                               const std::vector<Operator>* file_operators,
                               const std::string& input, const std::string& shown,
                               const std::string& given_output, Messages& messages) {
    ConversionPlan plan;
    plan.output = given_output;
    plan.one_core = converts_on_one_core(options);
    plan_copies(plan, options, loaded, records, file_operators, shown, messages);
    plan_form_and_bonds(plan, options, loaded, records, shown, messages);
    plan_cell(plan, options, loaded);
    plan.naming = {plan.mmcif, options.keep_segids};
    plan.block = pymol_object_name(input, plan.output);
    plan.object = options.object.empty() ? plan.block : options.object;
    return plan;
}
