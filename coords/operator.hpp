// A symmetry operator and its arithmetic: every copy, from an operator file,
// an assembly, the crystal or NCS records, is moved by the same code.
#pragma once

#include <cstddef>

#include "coords/atom_table.hpp"

// New coordinate i = rot[i][0]*x + rot[i][1]*y + rot[i][2]*z, plus trn[i]
// for operators with translations.
struct Operator {
    double rot[3][3] = {};
    double trn[3] = {};
};

Operator identity_operator();

// How a copy's coordinates come from those as read: as they are, or moved
// by `op` (with its translation where `translate`).
struct Motion {
    const Operator* op = nullptr;
    bool translate = true;
};

// The operator that applies b, then a.
Operator compose(const Operator& a, const Operator& b);

// One point moved. Each product and sum is rounded on its own: x and y
// terms first, then z, the translation last (when `translate`).
void apply(const Operator& op, bool translate, const double* in, double* out);

// Entries [begin, end) of the table moved into x, y, z from index 0 on,
// rounded as apply() rounds.
void transform_entries(const AtomTable& table, const Operator& op, bool translate, size_t begin,
                       size_t end, double* x, double* y, double* z);

// R Rt is the identity within 1e-3: a rotation, or a rotation with an
// inversion (determinant -1).
bool is_orthogonal(const Operator& op);
double determinant(const Operator& op);

// Orthogonal with determinant +1.
bool is_rotation(const Operator& op);
