// The output made for PyMOL (the command line's default): atom lines of 80
// columns with the insertion code, element and charge; serial and segment
// numbers in hybrid-36 where decimal runs out, so that every segment keeps
// an identifier of its own; MODEL, CRYST1 and END records.
#pragma once

#include <cstddef>
#include <string_view>

#include "coords/atom_table.hpp"
#include "coords/operator.hpp"
#include "coords/segments.hpp"
#include "io/output_buffer.hpp"
#include "lines/entry_lines.hpp"
#include "pdb/classic_lines.hpp"

// The entries of [begin, end) of a table that holds the extra fields that
// the copy writes (walk_segments), moved by `motion`: an atom line each, a
// TER line after each that closes a segment. `numbering` is one model's:
// serials and segments start afresh in each, so that every model has the
// same identifiers and PyMOL loads the models as states of one object.
void write_entries_for_viewer(OutputBuffer& output, const AtomTable& table, size_t begin,
                              size_t end, LineNumbers& numbering,
                              const EntrySelection& selection = {}, const Motion& motion = {});

// One line as given (a CRYST1 record, "END").
void write_record(OutputBuffer& output, std::string_view text);

// "MODEL" with the model number in columns 11-14, and "ENDMDL".
void write_model_start(OutputBuffer& output, int model);
void write_model_end(OutputBuffer& output);
