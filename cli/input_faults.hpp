// What a file that talven-cli cannot take is, said with the cause and the
// remedy: an empty file, bytes that are not gzip behind a .gz name, an atom
// record cut short at the end, a number in hexadecimal as VMD writes it.
#pragma once

#include <string>

#include "base/fail.hpp"
#include "cli/convert.hpp"
#include "coords/atom_table.hpp"

// Why an input gave no atom record, for the file that `fd` reads (at any
// offset): empty, not gzip though named so, or none in it.
std::string no_atom_records_cause(int fd, const std::string& input);

// A plain input that ends inside an atom record, without a line end: a
// refusal where the line ends inside a number that is read (the download
// was cut), else a warning in `messages`.
void check_last_record(int fd, const std::string& shown, Messages& messages);

// A serial or residue number that is not a number but hexadecimal, as VMD
// and NAMD write them past 99,999 atoms and 9,999 residues: the input is
// read again with LoadOptions::hexadecimal_numbers.
bool is_hexadecimal_number(const RunFailure& failure);

// Residue number 9999 followed by 2710, as VMD's hexadecimal numbers go on
// past it with digits alone (10000-10009): the input is read again so.
bool steps_from_9999_to_2710(const AtomTable& table);

// Such a number that the run before it does not tell (read so already):
// the failure names that form and what to do.
void name_hexadecimal_numbers(RunFailure& failure);
