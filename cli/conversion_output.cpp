/*
 * Streams the atoms through an OutputBuffer into a pending output, then renames that and the side
 * files asked for into place once all are complete. write_conversion drives it: write_classic or
 * write_for_viewer writes the structure and fills the shared WrittenCounts, and the viewer's path
 * also gathers the segments it wrote, from which the --map text and its list of copies are made. A
 * null pointer to the copies means the structure as read. The side files follow the structure
 * because --map needs its segments and bond counts, and the summary line comes after the renames.
 */
#include "cli/conversion_output.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "cif/mmcif_writer.hpp"
#include "cif/secondary_categories.hpp"
#include "cli/files.hpp"
#include "cli/pymol_script.hpp"
#include "cli/report.hpp"
#include "cli/segment_map.hpp"
#include "io/output_buffer.hpp"
#include "pdb/classic_lines.hpp"
#include "pdb/crystal_records.hpp"
#include "pdb/helix_sheet.hpp"
#include "pdb/viewer_lines.hpp"

namespace {

// The dialogue's output: one copy as read, or one per operator.
void write_classic(OutputBuffer& out, AtomTable& table, const std::vector<Copy>* copies,
                   WrittenCounts& written) {
    // One counter serves the whole output: declared inside the loop, it would be set back to 1 for
    // each copy.
    int nseg = 1;
    if (!copies) {
        write_copy(out, table, nseg, {}, &written.lines);
    } else {
        for (const Copy& copy : *copies) {
            write_copy(out, table, nseg, Motion{&copy.op, copy.translate}, &written.lines);
        }
    }
    // All copies together count as one model here, so the model is ended once, after the last of
    // them.
    end_model(written);
}

// Per copy, which of the deposited helices and strands it writes.
std::vector<std::vector<char>> secondary_of_output(const LoadedStructure& loaded,
                                                   const std::vector<Copy>* copies) {
    const SecondaryStructure& secondary = loaded.secondary;
    if (secondary.helices.empty() && secondary.strands.empty()) return {};
    std::vector<const EntrySelection*> selections;
    // The null selection stands for the structure as read, so that an output without operators
    // still asks about one copy.
    if (!copies) selections.push_back(nullptr);
    for (size_t k = 0; copies && k < copies->size(); ++k) {
        selections.push_back(&(*copies)[k].selection);
    }
    return secondary_of_copies(loaded.table, first_model_end(loaded.table), secondary, selections);
}

// The viewer's output: every model with all its copies, its segments
// numbered afresh (mmCIF ids run on, since they name the atoms of the file).
// As one mmCIF block, or PDB records. The bonds come after the atoms of
// every model: CONECT records or a _struct_conn loop. Returns the bonds
// written.
BondCounts write_for_viewer(OutputBuffer& out, LoadedStructure& loaded, const ConversionPlan& plan,
                            std::vector<MappedSegment>* map, WrittenCounts& written) {
    AtomTable& table = loaded.table;
    const std::vector<Copy>* copies = plan.copies ? &*plan.copies : nullptr;
    const SegmentNaming& naming = plan.naming;
    const bool with_cell = plan.with_cell;
    const BondPlan& bonds = plan.bonds;
    const bool mmcif = naming.mmcif;
    const GivenCell* cell = with_cell && loaded.cell ? &*loaded.cell : nullptr;
    const GivenScale* scale = scale_given(loaded.scale) ? &loaded.scale : nullptr;
    const std::vector<std::vector<char>> secondary = secondary_of_output(loaded, copies);
    if (mmcif) {
        write_mmcif_start(out, plan.block, cell, scale);
    } else {
        write_helix_sheet_records(out, loaded.secondary, secondary);
        // PDB output gets its SCALE records only beside a CRYST1 record; without a cell the
        // input's scale is not written here.
        if (cell) {
            write_record(out, cryst1_record(*cell));
            if (scale) put_output_text(out, scale_records(*scale));
        }
    }
    // Each model gets a new LineNumbers, so this carries the mmCIF ids across: if nser stands at
    // 300 after model 1, model 2 starts from 300. PDB output ignores it and starts each model from
    // the default.
    int next_id = 0;
    const size_t natom = static_cast<size_t>(table.natom);
    std::vector<WrittenSegment> segments;
    // A model is a run of neighbouring atoms with the same model number: the numbers 1, 1, 1, 2, 2
    // give the ranges [0, 3) and [3, 5). Since end starts at begin + 1, every pass takes at least
    // one atom and the loop ends.
    for (size_t begin = 0; begin < natom;) {
        size_t end = begin + 1;
        while (end < natom && table.model[end] == table.model[begin]) ++end;
        const int model = loaded.models ? table.model[begin] : 1;
        if (loaded.models && !mmcif) write_model_start(out, model);
        LineNumbers numbering;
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
        // Called after each write_entries, with copies counted from 1. It tags the segments just
        // written with their model and copy, then empties the list; if they stayed, the next call
        // would enter them again under the next copy's number.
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
                // The copy's number counts from 1 and is held at INT_MAX, since a larger size_t
                // would not fit the int.
                numbering.copy = static_cast<int>(std::min<size_t>(k + 1, INT_MAX));
                write_entries(copy.selection, Motion{&copy.op, copy.translate});
                note_segments(k + 1);
            }
        }
        if (loaded.models && !mmcif) write_model_end(out);
        end_model(written);
        next_id = numbering.nser;
        begin = end;
    }
    // The two forms put the secondary structure at opposite ends: PDB's helix and sheet records
    // went before the atoms, mmCIF's categories follow them. The counts keep their defaults where
    // the plan holds no bonds.
    BondCounts bonds_written;
    if (mmcif) {
        write_mmcif_end(out);
        write_secondary_categories(out, loaded.secondary, secondary);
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
    // The whole text goes in through a single reserve_output below, so the buffer is asked for
    // with the text's size and one byte more.
    OutputBuffer out =
        open_output_buffer(pending.fd, path == "-" ? "standard output" : path, 0, text.size() + 1);
    // The descriptor has one owner at a time: from here it is the buffer's, and pending keeps only
    // what the later rename needs.
    pending.fd = -1;
    ClosesFd close_output{out.fd};
    if (path == "-") out.regular = false;
    std::memcpy(reserve_output(out, text.size()), text.data(), text.size());
    finish_output(out);
}

}  // namespace

void write_conversion(const ConversionPlan& plan, const CliOptions& options,
                      LoadedStructure& loaded, const std::string& shown, Messages& messages,
                      SummaryCounts* counts) {
    const std::string& output = plan.output;
    PendingOutput pending;
    open_pending_output(
        output, pending, "OUTPUT",
        options.folder.empty() ? "give OUTPUT another name" : "write the batch to another folder");
    const std::string output_shown = output == "-" ? "standard output" : output;
    OutputBuffer out = open_output_buffer(pending.fd, output_shown, 0);
    pending.fd = -1;  // the buffer's now: finish_output closes it
    // A batch with several jobs already runs files side by side, so each output is then written in
    // one part.
    if (plan.one_core) out.parts = 1;
    ClosesFd close_output{out.fd};
    if (output == "-") out.regular = false;  // never cut what the caller's file held
    if (ends_with(output, ".gz")) compress_output(out);
    if (!plan.cell_left_out.empty()) {
        messages.push_back("note: " + printable(shown) +
                           ": the cell is left out of the output: " + plan.cell_left_out);
    }

    const std::vector<Copy>* copies = plan.copies ? &*plan.copies : nullptr;
    std::vector<MappedSegment> map;
    BondCounts bonds_written;
    WrittenCounts written;
    start_counting(written, options.classic, plan.mmcif);
    written.keep_segids = options.keep_segids && !options.classic;
    // The report and the PyMOL script list each copy's segments.
    const bool copies_wanted = !options.pml.empty() || (counts && !options.report.empty());
    if (options.classic) {
        write_classic(out, loaded.table, copies, written);
    } else {
        // --map needs the segments but not the list of copies, so it is asked about separately.
        // Where nobody wants them, the null map keeps write_for_viewer from gathering any.
        const bool segments_wanted = copies_wanted || !options.map.empty();
        bonds_written =
            write_for_viewer(out, loaded, plan, segments_wanted ? &map : nullptr, written);
    }
    std::vector<ReportedCopy> copy_list;
    // The classic writer gathers no segments, so its list is made from the atom table and the
    // copies instead of from the map.
    if (copies_wanted) {
        copy_list = options.classic ? reported_whole_copies(loaded.table, copies)
                                    : reported_copies(map, loaded.table, copies, plan.naming);
    }
    finish_output(out);
    // The outputs land together: each is complete before any is renamed
    // into its place, and a failure before that leaves none.
    PendingOutput map_file;
    PendingOutput operator_file;
    PendingOutput script_file;
    if (!options.map.empty()) {
        write_text_file(
            options.map, "--map",
            segment_map_text(map, loaded.table, copies, plan.naming, bonds_written.segments),
            map_file);
    }
    if (!options.write_ops.empty()) {
        write_text_file(options.write_ops, "--write-ops", plan.operator_text, operator_file);
    }
    if (!options.pml.empty()) {
        // The script gets the output's absolute path, so that it does not depend on the folder
        // PyMOL is started in.
        write_text_file(options.pml, "--pml",
                        pymol_script_text(copy_list, absolute_path(output), plan.object),
                        script_file);
    }
    // The structure is renamed first, then the side files. Those not asked for were never opened
    // and pass through commit_output with their default values.
    for (PendingOutput* done : {&pending, &map_file, &operator_file, &script_file}) {
        commit_output(*done);
    }
    // Added only after the renames, so that a run that fails before them reports no output as
    // written.
    messages.push_back(
        summary_line(options, loaded, copies, shown, output_shown, written, counts, bonds_written));
    if (counts) {
        counts->format = plan.mmcif ? "cif" : "pdb";
        // Moved only now, because the --pml text above still had to read the list.
        counts->copy_list = std::move(copy_list);
    }
}
