// The structure-derived options of talven-cli: which copies a run writes,
// what --list shows, the operator file of --write-ops and the segment map.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "coords/atom_table.hpp"
#include "copies/copies.hpp"
#include "formats/header_records.hpp"
#include "formats/viewer_writer.hpp"

// Whether the options name a source that the structure's own records give.
bool uses_header(const CliOptions& options);

// The copies of the chosen source, or none for a plain run. Operators of an
// operator file are given.
std::optional<std::vector<Copy>> choose_copies(const CliOptions& options,
                                               const LoadedStructure& loaded,
                                               const HeaderRecords* records,
                                               const std::vector<Operator>* file_operators,
                                               const std::string& name);

// What the file holds, one line each: assemblies, space group and cell, NCS.
std::string describe_structure(const HeaderRecords& records);

// The copies as an operator file of kind 2. Refused (a RunFailure) where a
// copy moves only some chains, which an operator file cannot say.
std::string operator_file_text(const std::vector<Copy>& copies, const AtomTable& table,
                               const std::string& name);

// How the output names a segment: PDB columns 73-76 (the chain, then the
// number in hybrid-36 from 1000 on) or mmCIF's label_asym_id (the chain,
// then the number in decimal).
enum class SegmentNaming { pdb, mmcif };

// One segment of the output, for the map.
struct MappedSegment {
    WrittenSegment segment;
    int model;
    size_t copy;  // from 1
};

// The PyMOL object's name: the input's file name (the output's for
// standard input) up to its first dot, other characters than letters and
// digits made '_'.
std::string pymol_object_name(const std::string& input, const std::string& output);

// A PyMOL script that loads `output` as one object named `object` (what
// is there under that name goes first) and makes a selection per copy
// (NAME_copy1, ...) and per chain (NAME_chainA), each copy in a colour of
// its own. File names and texts go in as Python string literals, so that
// no name can add a command.
std::string pymol_script_text(const std::vector<MappedSegment>& segments, const AtomTable& table,
                              size_t copies, const std::string& output, const std::string& object,
                              SegmentNaming naming);

// The segment map: a header line, then one tab-separated line per segment.
std::string segment_map_text(const std::vector<MappedSegment>& segments, const AtomTable& table,
                             const std::vector<Copy>* copies, SegmentNaming naming);
