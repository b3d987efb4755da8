#include "cli/convert.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "base/fail.hpp"
#include "base/write_all.hpp"
#include "bonds/bond_lines.hpp"
#include "cif/mmcif_writer.hpp"
#include "cli/copy_sources.hpp"
#include "cli/files.hpp"
#include "cli/pymol_script.hpp"
#include "cli/segment_map.hpp"
#include "cli/structure_text.hpp"
#include "cli/summary.hpp"
#include "copies/bond_images.hpp"
#include "copies/operator_file.hpp"
#include "copies/shared_atoms.hpp"
#include "io/output_buffer.hpp"
#include "load/loader.hpp"
#include "pdb/classic_lines.hpp"
#include "pdb/pdb_limits.hpp"
#include "pdb/viewer_lines.hpp"

namespace {

// Every operator of the file, read before anything is written, so that a
// faulty file leaves no output.
std::vector<Operator> read_operator_file(const CliOptions& options, const OpenedFile& input,
                                         Messages& messages) {
    OperatorReader reader = open_operator_reader(options.ops, options.kind, {&input});
    ClosesFd close_file{reader.file.fd};
    require_operators(reader);
    std::vector<Operator> operators;
    Operator op;
    while (next_operator(reader, op)) {
        operators.push_back(op);
        if (!is_rotation(op)) {
            messages.push_back("warning: " + printable(options.ops) + ": operator " +
                               std::to_string(reader.number) + " " + operator_fault(op) +
                               "; it is applied as it stands");
        }
    }
    const int extra_values = reader.longer_rows;
    if (extra_values > 0) {
        messages.push_back("warning: " + printable(options.ops) + ": " +
                           std::to_string(extra_values) +
                           (extra_values == 1 ? " operator has" : " operators have") +
                           " rows with more values than kind " + std::to_string(options.kind) +
                           " reads; they are ignored");
    }
    return operators;
}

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

// Refused before the input is loaded: no output may destroy a file that
// the run reads, nor another output.
void refuse_overwriting(const CliOptions& options, const OpenedFile& input,
                        const std::string& shown, const std::string& output) {
    std::vector<RunFile> reads{{"the input " + shown, input}};
    RunFile operators{"the operator file " + options.ops, {}};
    if (!options.ops.empty() && identify_file(options.ops, operators.file)) {
        reads.push_back(operators);
    }
    const bool batch = !options.folder.empty();
    refuse_writing_over_reads(
        reads, {{output, "OUTPUT",
                 batch ? "write the batch to another folder" : "give OUTPUT another name"},
                {options.map, "--map", "give --map another name"},
                {options.pml, "--pml", "give --pml another name"},
                {options.write_ops, "--write-ops", "give --write-ops another name"}});
}

// The dialogue's output: one copy as read, or one per operator.
void write_classic(OutputBuffer& out, AtomTable& table, const std::vector<Copy>* copies,
                   WrittenCounts& written) {
    int nseg = 1;
    if (!copies) {
        write_copy(out, table, nseg, {}, &written.lines);
    } else {
        for (const Copy& copy : *copies) {
            write_copy(out, table, nseg, Motion{&copy.op, copy.translate}, &written.lines);
        }
    }
    end_model(written);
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

// PyMOL reads the serial numbers of CONECT records as decimal numbers.
std::optional<PdbLimitPassed> bonds_past_serials(const BondPlan& plan) {
    if (!plan.bonds) return std::nullopt;
    return conect_serial_passed(largest_bonded_serial(plan));
}

// The viewer's output: every model with all its copies, its segments
// numbered afresh (mmCIF ids run on, since they name the atoms of the file).
// As one mmCIF block named `block`, or PDB records.
// `with_cell`: the cell (CRYST1, or mmCIF's _cell and _symmetry) is written.
// The bonds come after the atoms of every model: CONECT records or a
// _struct_conn loop. Returns the bonds written.
BondCounts write_for_viewer(OutputBuffer& out, const LoadedStructure& loaded, AtomTable& table,
                            const std::vector<Copy>* copies, std::vector<MappedSegment>* map,
                            const SegmentNaming& naming, const std::string& block, bool with_cell,
                            const BondPlan& bonds, WrittenCounts& written) {
    const bool mmcif = naming.mmcif;
    const std::string& cell = with_cell ? loaded.cryst1 : std::string();
    if (mmcif) {
        write_mmcif_start(out, block, cell, !with_cell || !loaded.cell ? nullptr : &*loaded.cell);
    } else if (!cell.empty()) {
        write_record(out, cell);
    }
    int next_id = 0;
    const size_t natom = static_cast<size_t>(table.natom);
    std::vector<WrittenSegment> segments;
    for (size_t begin = 0; begin < natom;) {
        size_t end = begin + 1;
        while (end < natom && table.model[end] == table.model[begin]) ++end;
        const int model = loaded.models ? table.model[begin] : 1;
        if (loaded.models && !mmcif) write_model_start(out, model);
        ViewerNumbering numbering;
        numbering.keep_segids = naming.keep_segids;
        numbering.written = &written.lines;
        if (mmcif) numbering.nser = next_id;
        if (map) numbering.segments = &segments;
        auto write_entries = [&](const EntrySelection& selection, const Motion& motion) {
            if (mmcif) {
                write_entries_for_mmcif(out, table, begin, end, numbering, selection, motion,
                                        loaded.models);
            } else {
                write_entries_for_viewer(out, table, begin, end, numbering, selection, motion);
            }
        };
        auto note_segments = [&](size_t copy) {
            if (!map) return;
            for (const WrittenSegment& s : segments) map->push_back({s, model, copy});
            segments.clear();
        };
        if (!copies) {
            write_entries({}, {});
            note_segments(1);
        } else {
            for (size_t k = 0; k < copies->size(); ++k) {
                const Copy& copy = (*copies)[k];
                write_entries(copy.selection, Motion{&copy.op, copy.translate});
                note_segments(k + 1);
            }
        }
        if (loaded.models && !mmcif) write_model_end(out);
        end_model(written);
        next_id = numbering.nser;
        begin = end;
    }
    BondCounts bonds_written;
    if (mmcif) {
        write_mmcif_end(out);
        if (bonds.bonds) bonds_written = write_struct_conn(out, bonds);
    } else {
        if (bonds.bonds) bonds_written = write_conect_records(out, bonds);
        write_record(out, "END");
    }
    return bonds_written;
}

// A small text file, complete in `pending` but not yet in its place.
void write_text_file(const std::string& path, const std::string& option, const std::string& text,
                     PendingOutput& pending) {
    open_pending_output(path, pending, option, "give " + option + " another name");
    OutputBuffer out =
        open_output_buffer(pending.fd, path == "-" ? "standard output" : path, 0, text.size() + 1);
    pending.fd = -1;
    ClosesFd close_output{out.fd};
    if (path == "-") out.regular = false;
    std::memcpy(reserve_output(out, text.size()), text.data(), text.size());
    finish_output(out);
}

}  // namespace

std::string convert_file(const CliOptions& options, const std::string& input,
                         const std::string& given_output, Messages& messages,
                         SummaryCounts* counts) {
    std::string shown;
    OpenedFile opened = open_cli_input(input, shown);
    ClosesFd close_input{opened.fd};
    // --format auto names the output once the form is chosen.
    const bool auto_format = options.format == "auto";
    if (!options.list && !auto_format) refuse_overwriting(options, opened, shown, given_output);
    LoadOptions load;
    load.extras = !options.classic;
    load.every_position = options.altloc != "A";
    load.header = uses_header(options);
    // A batch keeps the cores busy with files already.
    if (!options.folder.empty() && options.jobs > 1) load.parts = 1;
    LoadedStructure loaded = load_structure(opened.fd, shown, load);
    AtomTable& table = loaded.table;

    std::optional<HeaderRecords> records;
    if (load.header) records = read_header_records(loaded, shown);
    if (options.list) {
        std::string text = describe_structure(*records);
        int refused = write_all(1, text.data(), text.size());
        if (refused != 0) fail_write("standard output", refused);
        return {};
    }
    if (table.natom == 0) {
        fail_run(shown, loaded.atom_records > 0
                            ? "no atom kept: every atom record is an alternate position other "
                              "than A"
                            : "no atom records (ATOM or HETATM); talven-cli reads PDB and mmCIF "
                              "files, plain or gzip-compressed");
    }

    std::optional<std::vector<Operator>> file_operators;
    if (!options.ops.empty()) file_operators = read_operator_file(options, opened, messages);
    ::close(opened.fd);
    opened.fd = -1;
    std::optional<std::vector<Copy>> copies =
        choose_copies(options, loaded, records ? &*records : nullptr,
                      file_operators ? &*file_operators : nullptr, shown);
    const std::vector<Copy>* plan = copies ? &*copies : nullptr;
    if (plan) warn_of_mirrors(options, *plan, shown, messages);
    if (plan) refuse_moves_past_numbers(table, *plan, file_operators ? options.ops : shown);
    // The dialogue's output writes every copy whole.
    if (plan && !options.classic && !options.keep_overlaps) write_shared_atoms_once(table, *copies);
    // Refusals come before anything is written.
    std::string operator_text;
    if (!options.write_ops.empty()) {
        if (!plan) fail_run(shown, "--write-ops needs operators: give a source of copies");
        operator_text = operator_file_text(*plan, table, shown);
    }

    bool mmcif = false;
    std::string output = given_output;
    if (auto_format) {
        // PDB where the format holds the output, mmCIF otherwise.
        mmcif = first_pdb_limit_passed(loaded, plan).has_value();
    } else {
        mmcif = writes_mmcif(options, output);
        if (!options.classic && !mmcif) refuse_what_pdb_cannot_hold(loaded, plan, shown);
    }
    // PyMOL guesses no bond of a HETATM record in a PDB file with CONECT
    // records: those of an mmCIF input, which name only the links, would
    // take the ligands' bonds away.
    const bool links_beside_hetatm =
        loaded.mmcif && !loaded.bonds.list.empty() &&
        std::any_of(table.record.get(), table.record.get() + table.natom,
                    [](const auto& r) { return r[0] == 'H'; });
    auto links_only = [&] { return !mmcif && links_beside_hetatm; };
    auto bonds_of_output = [&] {
        BondPlan planned =
            options.classic || links_only()
                ? BondPlan{}
                : plan_bonds(loaded, plan, records ? &*records : nullptr, options.keep_segids);
        planned.per_segment = !options.map.empty();
        return planned;
    };
    // The PDB form holds no bond that it would lose: --format auto takes
    // mmCIF where CONECT records cannot carry the input's links or serials.
    if (auto_format && !mmcif && !options.classic && links_only()) mmcif = true;
    BondPlan bonds = bonds_of_output();
    // The plan is the same for mmCIF output: links_only() was false here.
    if (auto_format && !mmcif && bonds_past_serials(bonds)) mmcif = true;
    if (auto_format) {
        output += mmcif ? ".cif" : ".pdb";
        refuse_overwriting(options, opened, shown, output);
    }
    if (links_only() && !options.classic) {
        messages.push_back("note: " + printable(shown) +
                           ": its _struct_conn bonds are not written as CONECT records (PyMOL "
                           "would then draw no other bond of its HETATM records); write an "
                           "output ending in .cif to keep them");
    }
    // --format auto has asked already.
    if (!options.classic && !mmcif && !auto_format) {
        if (std::optional<PdbLimitPassed> passed = bonds_past_serials(bonds)) {
            refuse_pdb_limit(*passed, shown);
        }
    }

    PendingOutput pending;
    open_pending_output(
        output, pending, "OUTPUT",
        options.folder.empty() ? "give OUTPUT another name" : "write the batch to another folder");
    const std::string output_shown = output == "-" ? "standard output" : output;
    OutputBuffer out = open_output_buffer(pending.fd, output_shown, 0);
    pending.fd = -1;  // the buffer's now: finish_output closes it
    if (load.parts == 1) out.parts = 1;
    ClosesFd close_output{out.fd};
    if (output == "-") out.regular = false;  // never cut what the caller's file held
    if (ends_with(output, ".gz")) compress_output(out);

    std::vector<MappedSegment> map;
    const SegmentNaming naming{mmcif, options.keep_segids};
    // The cell where no copy moves the structure, and with the unit cell
    // packed; never one that no crystal has (PyMOL's symexp would fill the
    // view with copies of a placeholder's).
    bool with_cell = !plan || options.crystal;
    if (with_cell && !options.classic && !loaded.cryst1.empty()) {
        const std::string fault = written_cell_fault(loaded);
        if (!fault.empty()) {
            with_cell = false;
            messages.push_back("note: " + printable(shown) +
                               ": the cell is left out of the output: " + fault);
        }
    }
    BondCounts bonds_written;
    WrittenCounts written;
    start_counting(written, options.classic, mmcif);
    if (options.classic) {
        write_classic(out, table, plan, written);
    } else {
        bonds_written = write_for_viewer(
            out, loaded, table, plan, options.map.empty() && options.pml.empty() ? nullptr : &map,
            naming, pymol_object_name(input, output), with_cell, bonds, written);
    }
    finish_output(out);
    // The outputs land together: each is complete before any is renamed
    // into its place, and a failure before that leaves none.
    PendingOutput map_file;
    PendingOutput operator_file;
    PendingOutput script_file;
    if (!options.map.empty()) {
        write_text_file(options.map, "--map",
                        segment_map_text(map, table, plan, naming, bonds_written.segments),
                        map_file);
    }
    if (!options.write_ops.empty()) {
        write_text_file(options.write_ops, "--write-ops", operator_text, operator_file);
    }
    if (!options.pml.empty()) {
        const std::string object =
            options.object.empty() ? pymol_object_name(input, output) : options.object;
        write_text_file(options.pml, "--pml",
                        pymol_script_text(map, table, plan ? plan->size() : 1,
                                          absolute_path(output), object, naming),
                        script_file);
    }
    for (PendingOutput* done : {&pending, &map_file, &operator_file, &script_file}) {
        commit_output(*done);
    }

    messages.push_back(
        summary_line(options, loaded, plan, shown, output_shown, written, counts, bonds_written));
    return output;
}
