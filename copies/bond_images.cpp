#include "copies/bond_images.hpp"

#include <cmath>
#include <optional>

namespace {

// Within these, two operators are the same: a rotation's coefficients, and
// angstrom for the translation (the copies' arithmetic rounds, the image's
// too).
constexpr double kRotationTolerance = 1e-4;
constexpr double kTranslationTolerance = 1e-3;

bool same_operator(const Operator& a, const Operator& b) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (std::fabs(a.rot[i][j] - b.rot[i][j]) > kRotationTolerance) return false;
        }
        if (std::fabs(a.trn[i] - b.trn[i]) > kTranslationTolerance) return false;
    }
    return true;
}

// Operation `number` (from 1) moved by the lattice translation `cell`, in
// Cartesian coordinates.
std::optional<Operator> symmetry_operator(const HeaderRecords& records, int number,
                                          const int* cell) {
    // The file's own operators where it lists them (REMARK 290), whose
    // numbers its symmetry codes use.
    const size_t k = static_cast<size_t>(number - 1);
    if (!records.smtry.empty()) {
        if (k >= records.smtry.size() || !records.has_cell) return std::nullopt;
        Operator lattice = identity_operator();
        for (int i = 0; i < 3; ++i) lattice.trn[i] = cell[i];
        return compose(cartesian_operator(records, lattice), records.smtry[k]);
    }
    if (k >= records.space_group_ops.size()) return std::nullopt;
    Operator fractional = records.space_group_ops[k];
    for (int i = 0; i < 3; ++i) fractional.trn[i] += cell[i];
    return cartesian_operator(records, fractional);
}

// An orthogonal operator's inverse.
Operator inverse(const Operator& op) {
    Operator back;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) back.rot[i][j] = op.rot[j][i];
    }
    for (int i = 0; i < 3; ++i) {
        back.trn[i] = 0;
        for (int j = 0; j < 3; ++j) back.trn[i] -= back.rot[i][j] * op.trn[j];
    }
    return back;
}

}  // namespace

std::vector<int> image_copies(const HeaderRecords& records, const Bonds& bonds,
                              const std::vector<Copy>& copies) {
    const size_t images = bonds.images.size();
    std::vector<int> found(copies.size() * images, -1);
    for (size_t j = 0; j < images; ++j) {
        const BondImage& image = bonds.images[j];
        std::optional<Operator> first = symmetry_operator(records, image.operation1, image.cell1);
        std::optional<Operator> second = symmetry_operator(records, image.operation2, image.cell2);
        if (!first || !second) continue;
        // The second partner as the first one's frame sees it.
        const Operator reach = compose(*second, inverse(*first));
        for (size_t p = 0; p < copies.size(); ++p) {
            const Operator wanted = compose(applied_operator(copies[p]), reach);
            for (size_t q = 0; q < copies.size(); ++q) {
                if (same_operator(applied_operator(copies[q]), wanted)) {
                    found[p * images + j] = static_cast<int>(q);
                    break;
                }
            }
        }
    }
    return found;
}
