// Copies from a symmetry named by its group (cyclic, dihedral, tetrahedral,
// octahedral, icosahedral) or a helix, about an axis through a centre: for
// structures, such as cryo-EM models, that carry no cell and no assembly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "coords/operator.hpp"
#include "copies/copies.hpp"

// A decimal as typed, digits * 10^-scale, so that k steps of a helix are
// the exact products, rounded once; scale -1 where the text has too many
// digits for that (the double is used).
struct ExactDecimal {
    long long digits = 0;
    int scale = -1;
};

struct NamedSymmetry {
    char group = 'C';  // C, D, T, O, I, or H for a helix
    int order = 1;     // n of Cn and Dn; the number of copies of a helix
    double rise = 0;   // a helix's step along the axis, in angstrom
    double twist = 0;  // and about it, in degrees
    ExactDecimal rise_typed;
    ExactDecimal twist_typed;
    double center[3] = {0, 0, 0};
    double axis[3] = {0, 0, 1};  // any length but 0: scaled to 1 in long double
};

// The accepted forms, as a usage error names them.
extern const char* const kSymmetryForms;

// Reads "C7", "D3", "T", "O", "I" or "H,RISE,TWIST,N" (letters in either
// case) into `symmetry`'s group, order, rise and twist.
bool read_symmetry_name(std::string_view text, NamedSymmetry& symmetry);

// Reads "X,Y,Z": three finite numbers.
bool read_point(std::string_view text, double point[3]);

// Whether `axis` has a direction: not zero, its length finite.
bool usable_axis(const double axis[3]);

// Scales `axis` to unit length; false where it is not usable.
bool normalise_axis(double axis[3]);

// The rotation that takes z to `axis` by the shortest way (about
// z x axis; for -z, the half turn about x): the frame of a named symmetry
// about that axis, its "x" the image of x.
Operator frame_to_axis(const double axis[3]);

// The operators, the identity first: Cn's n turns of k*360/n degrees; Dn's
// n turns, then their products with the 2-fold along x; T, O and I in the
// orientation with T's and I's 2-folds and O's 4-folds along x, y and z;
// copy k of a helix turned k*twist degrees and moved k*rise along the axis.
// Each is turned to the axis and moved to the centre: R(x - c) + c.
std::vector<Operator> named_symmetry_operators(const NamedSymmetry& symmetry);

// "C7", "D3", "T", "O", "I" or "helix": as the copies name their source.
std::string symmetry_label(const NamedSymmetry& symmetry);

// One copy per operator, named "symmetry C7, operator 3" (for a helix
// "helix, operator 3").
std::vector<Copy> named_symmetry_copies(const NamedSymmetry& symmetry);
