// Symmetry expansion: one moved copy of the whole structure per operator of
// an operator file, each copy written before the next operator is read.
#pragma once

#include <initializer_list>
#include <string_view>

#include "coords/atom_table.hpp"
#include "coords/operator.hpp"
#include "io/open_file.hpp"
#include "io/output_buffer.hpp"

struct Source;

// One operator's three rows, each read on a line of its own; elements that
// a null value or a slash leaves unfilled keep the value they had in `op`.
// True when a row's line went on with further values (a kind-2 file read as
// kind 1), which are dropped.
bool read_operator(Source& source, int values_per_row, int number, Operator& op);

// symkind 1: rows of three values (rotations only); 2: rows of four (the
// fourth is the translation). `open` are the files the run holds, which the
// operator file must not be. Every failure ends the run with a report that
// names the operator file; the copies written before it stay in the output.
void expand_by_symmetry(std::string_view symfil, int symkind, AtomTable& table,
                        OutputBuffer& output, int& nseg,
                        std::initializer_list<const OpenedFile*> open);
