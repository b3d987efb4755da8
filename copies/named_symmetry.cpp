#include "copies/named_symmetry.hpp"

#include <charconv>
#include <cmath>

#include "base/text.hpp"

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

// The digits and scale of a number read by read_number, where they fit:
// at most 15 places after the point, the digits below 10^18.
ExactDecimal typed_decimal(std::string_view text) {
    const ExactDecimal none;  // scale -1: no exact value
    size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    unsigned long long digits = 0;
    int scale = 0;
    bool point = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && !point) {
            point = true;
        } else if (is_digit(c)) {
            if (digits > 99999999999999999ULL) return none;  // past 10^17
            digits = digits * 10 + static_cast<unsigned>(c - '0');
            scale += point ? 1 : 0;
        } else {
            break;
        }
    }
    if (at < text.size()) {  // an exponent
        int exponent = 0;
        std::string_view rest = text.substr(at + 1);
        if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
        auto [stop, error] = std::from_chars(rest.data(), rest.data() + rest.size(), exponent);
        if ((text[at] != 'e' && text[at] != 'E') || error != std::errc() ||
            stop != rest.data() + rest.size() || exponent > 18 || exponent < -18) {
            return none;
        }
        scale -= exponent;
    }
    for (; scale < 0; ++scale) {
        if (digits > 99999999999999999ULL) return none;
        digits *= 10;
    }
    if (scale > 15) return none;
    ExactDecimal exact;
    exact.digits = negative ? -static_cast<long long>(digits) : static_cast<long long>(digits);
    exact.scale = scale;
    return exact;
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
const long double kHalfGoldenLong = (1 + std::sqrt(5.0L)) / 4;         // cos 36
const long double kHalfInverseGoldenLong = (std::sqrt(5.0L) - 1) / 4;  // cos 72
const double kHalfGolden = static_cast<double>(kHalfGoldenLong);
const double kHalfInverseGolden = static_cast<double>(kHalfInverseGoldenLong);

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

// A rotation in long double: the turns, the frame and their products are
// worked out in it and each value rounded to a double once, at the end.
struct Turn {
    long double r[3][3] = {};
};

Turn turn_rows(const long double (&rows)[3][3]) {
    Turn t;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) t.r[i][j] = rows[i][j];
    }
    return t;
}

Turn product(const Turn& a, const Turn& b) {
    Turn p;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) p.r[i][j] += a.r[i][k] * b.r[k][j];
        }
    }
    return p;
}

// The turn about z whose cosine and sine are (c, s) turned on by
// `quarter` quarter turns.
Turn turn_about_z(int quarter, long double c, long double s) {
    const long double turned_c[4] = {c, -s, -c, s};
    const long double turned_s[4] = {s, c, -s, -c};
    c = turned_c[quarter];
    s = turned_s[quarter];
    return turn_rows({{c, -s, 0}, {s, c, 0}, {0, 0, 1}});
}

// A turn of `turns` / `per_turn` of a whole turn about z, counted exactly
// in whole numbers down to the first eighth of a turn, so that the quarter
// turns are exact and the eighth turns symmetric.
Turn turn_about_z(long long turns, long long per_turn) {
    long long t = turns % per_turn;
    if (t < 0) t += per_turn;
    const long long quarter = 4 * t / per_turn;
    const long long rest = 4 * t - quarter * per_turn;  // in quarters of a turn's 1/per_turn
    const long double unit = 2 * kPi / (4.0L * static_cast<long double>(per_turn));
    const long double near =
        static_cast<long double>(2 * rest <= per_turn ? rest : per_turn - rest);
    long double c = std::cos(near * unit);
    long double s = std::sin(near * unit);
    if (2 * rest > per_turn) std::swap(c, s);
    return turn_about_z(static_cast<int>(quarter), c, s);
}

// The same for a number of degrees not held as a fraction.
Turn turn_about_z_degrees(long double degrees) {
    long double d = std::fmod(degrees, 360.0L);
    if (d < 0) d += 360;
    const int quarter = static_cast<int>(d / 90) % 4;
    const long double rest = d - 90.0L * quarter;
    const long double near = rest <= 45 ? rest : 90 - rest;
    long double c = std::cos(near * kPi / 180);
    long double s = std::sin(near * kPi / 180);
    if (rest > 45) std::swap(c, s);
    return turn_about_z(quarter, c, s);
}

// 10^scale, scale from 0 to 15.
long long power_of_ten(int scale) {
    long long power = 1;
    for (int k = 0; k < scale; ++k) power *= 10;
    return power;
}

// Copy k of a helix: the turn of k * twist degrees about z, from the typed
// decimal where the product is exact.
Turn helix_turn(const NamedSymmetry& s, long long k) {
    long long steps = 0;
    const ExactDecimal& twist = s.twist_typed;
    if (twist.scale >= 0 && !__builtin_mul_overflow(twist.digits, k, &steps)) {
        return turn_about_z(steps, 360 * power_of_ten(twist.scale));
    }
    return turn_about_z_degrees(static_cast<long double>(s.twist) * k);
}

// k * rise, the exact product rounded once where the typed decimal allows.
long double helix_rise(const NamedSymmetry& s, long long k) {
    long long steps = 0;
    const ExactDecimal& rise = s.rise_typed;
    if (rise.scale >= 0 && !__builtin_mul_overflow(rise.digits, k, &steps)) {
        const std::string text = std::to_string(steps) + "e-" + std::to_string(rise.scale);
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }
    return static_cast<long double>(s.rise) * k;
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
// golden-ratio halves: each product is snapped back to them, and each
// value then taken in long double.
std::vector<Turn> closure(const std::vector<Operator>& generators) {
    std::vector<Operator> group{identity_operator()};
    for (size_t k = 0; k < group.size(); ++k) {
        for (const Operator& generator : generators) {
            Operator next = compose(generator, group[k]);
            snap_rotation(next, 1e-9);
            bool known = false;
            for (const Operator& op : group) known = known || same_rotation(op, next);
            if (!known) group.push_back(next);
        }
    }
    std::vector<Turn> turns(group.size());
    for (size_t k = 0; k < group.size(); ++k) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const double v = group[k].rot[i][j];
                long double exact = std::fabs(v);
                if (std::fabs(v) == kHalfGolden) exact = kHalfGoldenLong;
                if (std::fabs(v) == kHalfInverseGolden) exact = kHalfInverseGoldenLong;
                turns[k].r[i][j] = v < 0 ? -exact : exact;
            }
        }
    }
    return turns;
}

// The rotations in the standard frame, about z through the origin.
std::vector<Turn> standard_rotations(const NamedSymmetry& s) {
    std::vector<Turn> turns;
    // x -> y -> z -> x, the 3-fold along (1,1,1).
    const Operator three = from_rows({{0, 0, 1}, {1, 0, 0}, {0, 1, 0}});
    const Operator two_z = from_rows({{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}});
    switch (s.group) {
        case 'C':
        case 'D':
            for (int k = 0; k < s.order; ++k) turns.push_back(turn_about_z(k, s.order));
            if (s.group == 'D') {
                const Turn two_x = turn_rows({{1, 0, 0}, {0, -1, 0}, {0, 0, -1}});
                for (int k = 0; k < s.order; ++k) {
                    turns.push_back(product(turns[static_cast<size_t>(k)], two_x));
                }
            }
            return turns;
        case 'T':
            return closure({three, two_z});
        case 'O':
            return closure({three, from_rows({{0, -1, 0}, {1, 0, 0}, {0, 0, 1}})});
        case 'I': {
            // The 5-fold along (1, 0, golden ratio).
            const double h = kHalfGolden;
            const double g = kHalfInverseGolden;
            return closure({three, two_z, from_rows({{0.5, -h, g}, {h, g, -0.5}, {g, 0.5, h}})});
        }
        default:  // a helix
            for (int k = 0; k < s.order; ++k) turns.push_back(helix_turn(s, k));
            return turns;
    }
}

// `axis` scaled to unit length in long double: the direction as given, no
// rounding to a double on the way.
void unit_axis(const double axis[3], long double unit[3]) {
    long double sum = 0;
    for (int i = 0; i < 3; ++i) sum += static_cast<long double>(axis[i]) * axis[i];
    const long double length = std::sqrt(sum);
    for (int i = 0; i < 3; ++i) unit[i] = axis[i] / length;
}

// The rotation that takes z to `axis` (scaled to unit length) by the
// shortest way.
Turn frame_turn(const double axis[3]) {
    long double unit[3];
    unit_axis(axis, unit);
    const long double x = unit[0];
    const long double y = unit[1];
    const long double z = unit[2];
    if (x == 0 && y == 0) {
        return turn_rows({{1, 0, 0}, {0, z > 0 ? 1.0L : -1.0L, 0}, {0, 0, z > 0 ? 1.0L : -1.0L}});
    }
    // 1 / (1 + z), without the loss of 1 + z near the -z end.
    const long double w = z >= 0 ? 1 / (1 + z) : (1 - z) / (x * x + y * y);
    return turn_rows({{1 - x * x * w, -x * y * w, x}, {-x * y * w, 1 - y * y * w, y}, {-x, -y, z}});
}

}  // namespace

bool read_symmetry_name(std::string_view text, NamedSymmetry& symmetry) {
    if (text.empty()) return false;
    const char group = to_upper(text[0]);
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
    if (parts.size() != 3 || !read_number(parts[0], symmetry.rise) ||
        !read_number(parts[1], symmetry.twist) || !read_count(parts[2], symmetry.order)) {
        return false;
    }
    symmetry.rise_typed = typed_decimal(parts[0]);
    symmetry.twist_typed = typed_decimal(parts[1]);
    return true;
}

bool read_point(std::string_view text, double point[3]) {
    std::vector<std::string_view> parts = fields(text);
    if (parts.size() != 3) return false;
    for (int i = 0; i < 3; ++i) {
        if (!read_number(parts[static_cast<size_t>(i)], point[i])) return false;
    }
    return true;
}

bool usable_axis(const double axis[3]) {
    long double sum = 0;
    for (int i = 0; i < 3; ++i) sum += static_cast<long double>(axis[i]) * axis[i];
    return sum > 0 && std::isfinite(sum);
}

bool normalise_axis(double axis[3]) {
    if (!usable_axis(axis)) return false;
    long double unit[3];
    unit_axis(axis, unit);
    for (int i = 0; i < 3; ++i) axis[i] = static_cast<double>(unit[i]);
    return true;
}

Operator frame_to_axis(const double axis[3]) {
    const Turn frame = frame_turn(axis);
    Operator op;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) op.rot[i][j] = static_cast<double>(frame.r[i][j]);
    }
    snap_rotation(op, 1e-15);
    return op;
}

std::vector<Operator> named_symmetry_operators(const NamedSymmetry& symmetry) {
    const std::vector<Turn> turns = standard_rotations(symmetry);
    const Turn frame = frame_turn(symmetry.axis);
    long double axis[3];
    unit_axis(symmetry.axis, axis);
    const double* c = symmetry.center;
    std::vector<Operator> ops(turns.size());
    for (size_t k = 0; k < turns.size(); ++k) {
        // frame R frame^t
        Turn turned;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                for (int a = 0; a < 3; ++a) {
                    for (int b = 0; b < 3; ++b) {
                        turned.r[i][j] += frame.r[i][a] * turns[k].r[a][b] * frame.r[j][b];
                    }
                }
            }
        }
        Operator& op = ops[k];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) op.rot[i][j] = static_cast<double>(turned.r[i][j]);
        }
        snap_rotation(op, 1e-15);
        // The frame's own rounding is no part of a value that is exact: the
        // identity moves nothing, a half turn through c moves by 2c exactly.
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const double v = std::fabs(op.rot[i][j]);
                if (v == 0 || v == 0.5 || v == 1) turned.r[i][j] = op.rot[i][j];
            }
        }
        const long double shift =
            symmetry.group == 'H' ? helix_rise(symmetry, static_cast<long long>(k)) : 0;
        for (int i = 0; i < 3; ++i) {
            long double t = c[i] + shift * axis[i];
            for (int j = 0; j < 3; ++j) t -= turned.r[i][j] * c[j];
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
