// Symmetry expansion: one moved copy of the whole structure per operator of
// an operator file, each copy written before the next operator is read.
#pragma once

#include <initializer_list>
#include <string_view>

#include "coords/atom_table.hpp"
#include "coords/output_buffer.hpp"
#include "run/open_file.hpp"

// One operator: new coordinate i = rot[i][0]*x + rot[i][1]*y + rot[i][2]*z,
// plus trn[i] for operators with translations.
struct Operator {
    double rot[3][3] = {};
    double trn[3] = {};
};

// The operator that applies b, then a.
Operator compose(const Operator& a, const Operator& b);

// Fills xr, yr, zr of every entry from xat, yat, zat. Each product and sum
// is rounded on its own, x and y terms first, then z, the translation last.
void transform_coordinates(AtomTable& table, const Operator& op, bool translate);

// The same for entries [begin, end) only.
void transform_entries(AtomTable& table, const Operator& op, bool translate, size_t begin,
                       size_t end);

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
