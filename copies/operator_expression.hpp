// An assembly generator's operator expression ("1,2,5", "(1-60)",
// "(1-5)(6-10)"): a product of lists, every combination in order, the
// right-hand operator applied first.
#pragma once

#include <map>
#include <string>

#include "coords/operator.hpp"
#include "copies/header_records.hpp"

// Adds the operators of `gen.expression` to `gen`, names joined by "x"
// ("1x61"), looked up in `operators`. An expression of more than 100,000
// operators, an operator the file does not list or a malformed expression
// ends the run with a report naming `name`.
void add_operators(AssemblyGenerator& gen, const std::map<std::string, Operator>& operators,
                   const std::string& assembly_id, const std::string& name);
