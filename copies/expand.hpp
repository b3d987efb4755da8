// Symmetry expansion: one moved copy of the whole structure per operator of
// an operator file, the operators read a few dozen ahead of their copies.
#pragma once

#include <initializer_list>
#include <string_view>

#include "coords/atom_table.hpp"
#include "io/open_file.hpp"
#include "io/output_buffer.hpp"

// symkind 1: rows of three values (rotations only); 2: rows of four (the
// fourth is the translation). `open` are the files the run holds, which the
// operator file must not be. Every failure ends the run with a report that
// names the operator file; the copies written before it stay in the output.
void expand_by_symmetry(std::string_view symfil, int symkind, const AtomTable& table,
                        OutputBuffer& output, int& nseg,
                        std::initializer_list<const OpenedFile*> open);
