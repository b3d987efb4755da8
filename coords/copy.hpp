// One copy of the structure that a run writes: the entries it holds and
// the operator that moves them. Every writer and every limit takes it as
// it is, wherever its operator came from.
#pragma once

#include <string>

#include "coords/operator.hpp"
#include "coords/segments.hpp"

struct Copy {
    Operator op;
    bool translate = true;     // an operator file of kind 1 adds no translation
    EntrySelection selection;  // the chains it moves; all by default
    std::string made_by;       // for the segment map: "assembly 1, operator 7"
};

// The operator as the copy applies it: without its translation where the
// copy adds none.
inline Operator applied_operator(const Copy& copy) {
    Operator op = copy.op;
    if (!copy.translate) op.trn[0] = op.trn[1] = op.trn[2] = 0;
    return op;
}
