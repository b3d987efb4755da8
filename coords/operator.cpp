/*
 * Builds, combines and tests operators, and moves coordinates with them. A point is moved either
 * singly or as part of a table range, and both paths keep the same order of arithmetic so that
 * their results agree to the last bit. The tests look at the matrix alone and ignore the
 * translation.
 */
#include "coords/operator.hpp"

#include <cmath>

Operator identity_operator() {
    Operator op;
    for (int i = 0; i < 3; ++i) op.rot[i][i] = 1.0;
    return op;
}

Operator compose(const Operator& a, const Operator& b) {
    Operator p;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            p.rot[i][j] =
                a.rot[i][0] * b.rot[0][j] + a.rot[i][1] * b.rot[1][j] + a.rot[i][2] * b.rot[2][j];
        }
        // The translation of b is turned by a's matrix before a's own is added: a quarter turn
        // about z makes (1,0,0) into (0,1,0).
        p.trn[i] =
            a.rot[i][0] * b.trn[0] + a.rot[i][1] * b.trn[1] + a.rot[i][2] * b.trn[2] + a.trn[i];
    }
    return p;
}

void apply(const Operator& op, bool translate, const double* in, double* out) {
    const auto& r = op.rot;
    for (int i = 0; i < 3; ++i) {
        // `in` and `out` must not overlap, since later rows still read all of `in`.
        out[i] = (r[i][0] * in[0] + r[i][1] * in[1]) + r[i][2] * in[2];
        if (translate) out[i] = op.trn[i] + out[i];
    }
}

void transform_entries(const AtomTable& table, const Operator& op, bool translate, size_t begin,
                       size_t end, double* x, double* y, double* z) {
    const double* xs = table.x.get();
    const double* ys = table.y.get();
    const double* zs = table.z.get();
    const auto& r = op.rot;
    for (size_t n = begin; n < end; ++n) {
        x[n - begin] = (r[0][0] * xs[n] + r[0][1] * ys[n]) + r[0][2] * zs[n];
        y[n - begin] = (r[1][0] * xs[n] + r[1][1] * ys[n]) + r[1][2] * zs[n];
        z[n - begin] = (r[2][0] * xs[n] + r[2][1] * ys[n]) + r[2][2] * zs[n];
    }
    if (!translate) return;
    // The outputs start at 0 whatever `begin` is, so this loop counts from 0.
    for (size_t n = 0; n < end - begin; ++n) {
        x[n] = op.trn[0] + x[n];
        y[n] = op.trn[1] + y[n];
        z[n] = op.trn[2] + z[n];
    }
}

bool is_orthogonal(const Operator& op) {
    const auto& r = op.rot;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double product = r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2];
            // Written as a negated <= so that a NaN fails the test.
            if (!(std::fabs(product - (i == j ? 1.0 : 0.0)) <= 1e-3)) return false;
        }
    }
    return true;
}

double determinant(const Operator& op) {
    const auto& r = op.rot;
    return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
           r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
           r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
}

bool is_rotation(const Operator& op) {
    // Orthogonality already puts the determinant near 1 or -1, so its sign is enough to reject
    // inversions.
    return is_orthogonal(op) && determinant(op) > 0;
}
