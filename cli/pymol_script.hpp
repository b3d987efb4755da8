// The PyMOL script of --pml, for a PyMOL without the extension.
#pragma once

#include <string>
#include <vector>

#include "cli/report_copies.hpp"

// The PyMOL object's name: the input's file name (the output's for
// standard input) up to its first dot, other characters than letters and
// digits made '_'.
std::string pymol_object_name(const std::string& input, const std::string& output);

// A PyMOL script that loads `output` as one object named `object` (what
// is there under that name goes first), colours the carbons of each copy in
// a colour of their own and, where there are several copies, makes a
// selection per copy (NAME_copy1, ...) and per chain (NAME_chainA), as the
// PyMOL extension does. File names and texts go in as Python string
// literals, so that no name can add a command.
std::string pymol_script_text(const std::vector<ReportedCopy>& copies, const std::string& output,
                              const std::string& object);
