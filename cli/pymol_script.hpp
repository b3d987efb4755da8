// The PyMOL script of --pml, which the PyMOL extension runs too.
#pragma once

#include <string>
#include <vector>

#include "cli/segment_map.hpp"
#include "coords/atom_table.hpp"

// The PyMOL object's name: the input's file name (the output's for
// standard input) up to its first dot, other characters than letters and
// digits made '_'.
std::string pymol_object_name(const std::string& input, const std::string& output);

// A PyMOL script that loads `output` as one object named `object` (what
// is there under that name goes first) and makes a selection per copy
// (NAME_copy1, ..., by lists of segments), the carbons of each copy in a
// colour of their own, and, where there are several copies, one per chain
// (NAME_chainA). File names and texts go in as Python string literals, so that
// no name can add a command.
std::string pymol_script_text(const std::vector<MappedSegment>& segments, const AtomTable& table,
                              size_t copies, const std::string& output, const std::string& object,
                              SegmentNaming naming);
