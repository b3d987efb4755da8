#include "copies/named_symmetry.hpp"

#include <charconv>
#include <cmath>

const char* const kSymmetryForms =
    "Cn or Dn (n from 1 to 100000), T, O, I, or H,RISE,TWIST,N (a helix of N copies, N from "
    "1 to 100000, RISE angstrom and TWIST degrees apart)";

namespace {

// More copies than any structure of the archive holds; past this a typing
// slip would only fill the memory.
constexpr int kMostCopies = 100000;

// Whole numbers from 1 to kMostCopies.
bool read_count(std::string_view text, int& count) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, count);
    return !text.empty() && error == std::errc() && stop == end && count >= 1 &&
           count <= kMostCopies;
}

bool read_number(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end && std::isfinite(value);
}

// Splits at commas; an empty field stays one.
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t begin = 0;
    for (size_t comma; (comma = text.find(',', begin)) != std::string_view::npos;
         begin = comma + 1) {
        parts.push_back(text.substr(begin, comma - begin));
    }
    parts.push_back(text.substr(begin));
    return parts;
}

const long double kPi = 3.141592653589793238462643383279502884L;
const double kHalfGolden = static_cast<double>((1 + std::sqrt(5.0L)) / 4);         // cos 36
const double kHalfInverseGolden = static_cast<double>((std::sqrt(5.0L) - 1) / 4);  // cos 72

// A value a rounding away from one that the rotations of these groups hold
// exactly becomes that value, so that a product or a turn prints as the
// number it is (0.5, not 0.49999999999999994; 0, not -0 or 1e-17).
double snapped(double value, double tolerance) {
    static const double kExact[] = {0.0,
                                    0.5,
                                    1.0,
                                    static_cast<double>(std::sqrt(0.5L)),
                                    static_cast<double>(std::sqrt(0.75L)),
                                    kHalfGolden,
                                    kHalfInverseGolden};
    for (double exact : kExact) {
        if (std::fabs(value - exact) <= tolerance) return exact;
        if (std::fabs(value + exact) <= tolerance) return exact == 0 ? 0.0 : -exact;
    }
    return value;
}

void snap_rotation(Operator& op, double tolerance) {
    for (auto& row : op.rot) {
        for (double& value : row) value = snapped(value, tolerance);
    }
}

// cos and sin of `degrees`, reduced to the first eighth of a turn, so that
// the quarter turns are exact and the eighth turns symmetric; worked in
// long double and rounded once.
void cos_sin_degrees(long double degrees, double& cos_value, double& sin_value) {
    long double d = std::fmod(degrees, 360.0L);
    if (d < 0) d += 360;
    const int quarter = static_cast<int>(d / 90) % 4;
    const long double rest = d - 90.0L * quarter;
    long double c = 0;
    long double s = 0;
    if (rest <= 45) {
        c = std::cos(rest * kPi / 180);
        s = std::sin(rest * kPi / 180);
    } else {
        c = std::sin((90 - rest) * kPi / 180);
        s = std::cos((90 - rest) * kPi / 180);
    }
    long double turned_c[4] = {c, -s, -c, s};
    long double turned_s[4] = {s, c, -s, -c};
    cos_value = snapped(static_cast<double>(turned_c[quarter]), 1e-15);
    sin_value = snapped(static_cast<double>(turned_s[quarter]), 1e-15);
}

// A turn of `degrees` about z.
Operator turn_about_z(long double degrees) {
    double c = 0;
    double s = 0;
    cos_sin_degrees(degrees, c, s);
    Operator op;
    op.rot[0][0] = c;
    op.rot[0][1] = s == 0 ? 0.0 : -s;
    op.rot[1][0] = s;
    op.rot[1][1] = c;
    op.rot[2][2] = 1;
    return op;
}

Operator from_rows(const double (&rows)[3][3]) {
    Operator op;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) op.rot[i][j] = rows[i][j];
    }
    return op;
}

bool same_rotation(const Operator& a, const Operator& b) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (std::fabs(a.rot[i][j] - b.rot[i][j]) > 1e-9) return false;
        }
    }
    return true;
}

// Every product of the generators, the identity first, each new one in
// the order it is met. Their entries are all 0, +-1/2, +-1 and the
// golden-ratio halves, so each product is snapped back to them.
std::vector<Operator> closure(const std::vector<Operator>& generators) {
    std::vector<Operator> group{identity_operator()};
    for (size_t k = 0; k < group.size(); ++k) {
        for (const Operator& generator : generators) {
            Operator product = compose(generator, group[k]);
            snap_rotation(product, 1e-9);
            bool known = false;
            for (const Operator& op : group) known = known || same_rotation(op, product);
            if (!known) group.push_back(product);
        }
    }
    return group;
}

// The rotations in the standard frame, about z through the origin.
std::vector<Operator> standard_rotations(const NamedSymmetry& s) {
    std::vector<Operator> ops;
    // x -> y -> z -> x, the 3-fold along (1,1,1).
    const Operator three = from_rows({{0, 0, 1}, {1, 0, 0}, {0, 1, 0}});
    const Operator two_z = from_rows({{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}});
    switch (s.group) {
        case 'C':
        case 'D':
            for (int k = 0; k < s.order; ++k) {
                ops.push_back(turn_about_z(360.0L * k / s.order));
            }
            if (s.group == 'D') {
                const Operator two_x = from_rows({{1, 0, 0}, {0, -1, 0}, {0, 0, -1}});
                for (int k = 0; k < s.order; ++k) {
                    Operator op = compose(ops[static_cast<size_t>(k)], two_x);
                    snap_rotation(op, 1e-15);
                    ops.push_back(op);
                }
            }
            return ops;
        case 'T':
            return closure({three, two_z});
        case 'O':
            return closure({three, turn_about_z(90)});
        case 'I': {
            // The 5-fold along (1, 0, golden ratio).
            const double h = kHalfGolden;
            const double g = kHalfInverseGolden;
            return closure({three, two_z, from_rows({{0.5, -h, g}, {h, g, -0.5}, {g, 0.5, h}})});
        }
        default:  // a helix
            for (int k = 0; k < s.order; ++k) {
                ops.push_back(turn_about_z(static_cast<long double>(s.twist) * k));
            }
            return ops;
    }
}

}  // namespace

bool read_symmetry_name(std::string_view text, NamedSymmetry& symmetry) {
    if (text.empty()) return false;
    char group = text[0];
    if (group >= 'a' && group <= 'z') group = static_cast<char>(group - 'a' + 'A');
    std::string_view rest = text.substr(1);
    symmetry.rise = 0;
    symmetry.twist = 0;
    if (group == 'C' || group == 'D') {
        symmetry.group = group;
        return read_count(rest, symmetry.order);
    }
    if (group == 'T' || group == 'O' || group == 'I') {
        symmetry.group = group;
        symmetry.order = 1;
        return rest.empty();
    }
    if (group != 'H' || rest.empty() || rest[0] != ',') return false;
    std::vector<std::string_view> parts = fields(rest.substr(1));
    symmetry.group = 'H';
    return parts.size() == 3 && read_number(parts[0], symmetry.rise) &&
           read_number(parts[1], symmetry.twist) && read_count(parts[2], symmetry.order);
}

bool read_point(std::string_view text, double point[3]) {
    std::vector<std::string_view> parts = fields(text);
    if (parts.size() != 3) return false;
    for (int i = 0; i < 3; ++i) {
        if (!read_number(parts[static_cast<size_t>(i)], point[i])) return false;
    }
    return true;
}

bool normalise_axis(double axis[3]) {
    long double sum = 0;
    for (int i = 0; i < 3; ++i) sum += static_cast<long double>(axis[i]) * axis[i];
    const long double length = std::sqrt(sum);
    if (!(length > 0) || !std::isfinite(length)) return false;
    for (int i = 0; i < 3; ++i) axis[i] = static_cast<double>(axis[i] / length);
    return true;
}

Operator frame_to_axis(const double axis[3]) {
    const long double x = axis[0];
    const long double y = axis[1];
    const long double z = axis[2];
    if (x == 0 && y == 0) {
        return z > 0 ? identity_operator() : from_rows({{1, 0, 0}, {0, -1, 0}, {0, 0, -1}});
    }
    // 1 / (1 + z), without the loss of 1 + z near the -z end.
    const long double w = z >= 0 ? 1 / (1 + z) : (1 - z) / (x * x + y * y);
    const long double rows[3][3] = {
        {1 - x * x * w, -x * y * w, x}, {-x * y * w, 1 - y * y * w, y}, {-x, -y, z}};
    Operator frame;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) frame.rot[i][j] = static_cast<double>(rows[i][j]);
    }
    snap_rotation(frame, 1e-15);
    return frame;
}

std::vector<Operator> named_symmetry_operators(const NamedSymmetry& symmetry) {
    std::vector<Operator> ops = standard_rotations(symmetry);
    const Operator frame = frame_to_axis(symmetry.axis);
    const double* c = symmetry.center;
    for (size_t k = 0; k < ops.size(); ++k) {
        Operator& op = ops[k];
        // frame R frame^t, in long double and rounded once.
        long double turned[3][3] = {};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                for (int a = 0; a < 3; ++a) {
                    for (int b = 0; b < 3; ++b) {
                        turned[i][j] += static_cast<long double>(frame.rot[i][a]) * op.rot[a][b] *
                                        frame.rot[j][b];
                    }
                }
            }
        }
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) op.rot[i][j] = static_cast<double>(turned[i][j]);
        }
        snap_rotation(op, 1e-15);
        const long double shift =
            symmetry.group == 'H' ? static_cast<long double>(symmetry.rise) * k : 0;
        for (int i = 0; i < 3; ++i) {
            long double t = c[i] + shift * symmetry.axis[i];
            for (int j = 0; j < 3; ++j) t -= static_cast<long double>(op.rot[i][j]) * c[j];
            op.trn[i] = static_cast<double>(t) + 0.0;  // never -0
        }
    }
    return ops;
}

std::string symmetry_label(const NamedSymmetry& symmetry) {
    if (symmetry.group == 'H') return "helix";
    std::string label(1, symmetry.group);
    if (symmetry.group == 'C' || symmetry.group == 'D') label += std::to_string(symmetry.order);
    return label;
}

std::vector<Copy> named_symmetry_copies(const NamedSymmetry& symmetry) {
    const std::string source =
        symmetry.group == 'H' ? "helix" : "symmetry " + symmetry_label(symmetry);
    std::vector<Copy> copies;
    std::vector<Operator> ops = named_symmetry_operators(symmetry);
    for (size_t k = 0; k < ops.size(); ++k) {
        Copy copy;
        copy.op = ops[k];
        copy.made_by = source + ", operator " + std::to_string(k + 1);
        copies.push_back(copy);
    }
    return copies;
}
