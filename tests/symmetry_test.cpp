// The operators of symmetries named by their group: each a group of proper
// rotations in its documented orientation, turned to an axis and moved to
// a centre; a helix's steps; the names and points the command line reads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "copies/named_symmetry.hpp"

namespace {

NamedSymmetry named(const std::string& name) {
    NamedSymmetry s;
    EXPECT_TRUE(read_symmetry_name(name, s)) << name;
    return s;
}

// "C7", built as "C" += "7": GCC 12 gives a false -Wrestrict for "C" + std::string.
std::string group_of_order(char group, int n) {
    std::string name(1, group);
    name += std::to_string(n);
    return name;
}

bool near(const Operator& a, const Operator& b, double tolerance = 1e-9) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (!(std::fabs(a.rot[i][j] - b.rot[i][j]) <= tolerance)) return false;
        }
        if (!(std::fabs(a.trn[i] - b.trn[i]) <= tolerance)) return false;
    }
    return true;
}

size_t count_near(const std::vector<Operator>& ops, const Operator& op) {
    size_t count = 0;
    for (const Operator& other : ops) count += near(other, op) ? 1 : 0;
    return count;
}

// A proper rotation, within rounding: R Rt = I and det +1, both to 1e-12
// (is_rotation allows 1e-3).
void expect_proper_rotation(const Operator& op) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double product = 0;
            for (int k = 0; k < 3; ++k) product += op.rot[i][k] * op.rot[j][k];
            EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
        }
    }
    EXPECT_NEAR(determinant(op), 1.0, 1e-12);
}

// The operator of a turn of `degrees` about the unit `axis` through the
// origin (Rodrigues), worked out independently of the code under test.
Operator turn(const double axis[3], double degrees) {
    const double a = degrees * M_PI / 180;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double x = axis[0], y = axis[1], z = axis[2];
    Operator op;
    const double rows[3][3] = {
        {c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s},
        {y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s},
        {z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) op.rot[i][j] = rows[i][j];
    }
    return op;
}

// The half turns, and their number, whose axis is `axis` (either way).
bool has_turn(const std::vector<Operator>& ops, const double axis[3], double degrees) {
    return count_near(ops, turn(axis, degrees)) == 1;
}

const double kX[3] = {1, 0, 0};
const double kY[3] = {0, 1, 0};
const double kZ[3] = {0, 0, 1};

}  // namespace

TEST(named_symmetry, groups_of_proper_rotations_the_identity_first) {
    struct Case {
        const char* name;
        size_t count;
    } cases[] = {{"C1", 1},  {"C2", 2}, {"C7", 7}, {"D1", 2}, {"D2", 4}, {"D3", 6},
                 {"D7", 14}, {"T", 12}, {"O", 24}, {"I", 60}, {"c5", 5}, {"d4", 8}};
    // The standard orientation, then turned to a slanted axis and moved.
    for (bool moved : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(moved ? "turned and moved" : "standard");
            NamedSymmetry s = named(c.name);
            if (moved) {
                s.axis[0] = 1;
                s.axis[1] = -2;
                s.axis[2] = 0.5;
                ASSERT_TRUE(normalise_axis(s.axis));
                s.center[0] = 30;
                s.center[1] = -7.5;
                s.center[2] = 112;
            }
            std::vector<Operator> ops = named_symmetry_operators(s);
            ASSERT_EQ(ops.size(), c.count);
            EXPECT_TRUE(near(ops[0], identity_operator(), 0)) << "identity first, exactly";
            for (const Operator& op : ops) {
                expect_proper_rotation(op);
                EXPECT_EQ(count_near(ops, op), 1u) << "each operator once";
            }
            for (const Operator& a : ops) {
                for (const Operator& b : ops) {
                    ASSERT_EQ(count_near(ops, compose(a, b)), 1u) << "not closed under products";
                }
            }
            // Every operator keeps the centre where it is.
            for (const Operator& op : ops) {
                double moved_center[3];
                apply(op, true, s.center, moved_center);
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(moved_center[i], s.center[i], 1e-9);
            }
        }
    }
}

TEST(named_symmetry, standard_orientations) {
    std::vector<Operator> t = named_symmetry_operators(named("T"));
    std::vector<Operator> o = named_symmetry_operators(named("O"));
    std::vector<Operator> i = named_symmetry_operators(named("I"));
    for (const double* axis : {kX, kY, kZ}) {
        EXPECT_TRUE(has_turn(t, axis, 180));
        EXPECT_TRUE(has_turn(i, axis, 180));
        EXPECT_TRUE(has_turn(o, axis, 90));
        EXPECT_TRUE(has_turn(o, axis, -90));
        EXPECT_FALSE(has_turn(t, axis, 90));
    }
    // The 3-folds along the body diagonals; I's 5-fold along (1, 0, golden ratio).
    const double d = 1 / std::sqrt(3.0);
    const double diagonal[3] = {d, d, d};
    for (const auto* ops : {&t, &o, &i}) EXPECT_TRUE(has_turn(*ops, diagonal, 120));
    const double golden = (1 + std::sqrt(5.0)) / 2;
    const double norm = std::sqrt(1 + golden * golden);
    const double five[3] = {1 / norm, 0, golden / norm};
    EXPECT_TRUE(has_turn(i, five, 72));
    EXPECT_TRUE(has_turn(i, five, 144));
    // Dn: the n-fold about z, a 2-fold along x; Cn turns by k*360/n in order.
    for (int n : {1, 2, 3, 7}) {
        SCOPED_TRACE(n);
        std::vector<Operator> dn = named_symmetry_operators(named(group_of_order('D', n)));
        EXPECT_TRUE(near(dn[static_cast<size_t>(n)], turn(kX, 180)));
        std::vector<Operator> cn = named_symmetry_operators(named(group_of_order('C', n)));
        for (int k = 0; k < n; ++k) {
            EXPECT_TRUE(near(cn[static_cast<size_t>(k)], turn(kZ, 360.0 * k / n), 1e-15)) << k;
            EXPECT_TRUE(near(dn[static_cast<size_t>(k)], cn[static_cast<size_t>(k)], 0)) << k;
        }
    }
}

// Values that are exact print as themselves: 0.5, not 0.49999999999999994;
// 0, never -0; the golden-ratio halves as their closest doubles.
TEST(named_symmetry, exact_values) {
    std::vector<Operator> c6 = named_symmetry_operators(named("C6"));
    EXPECT_EQ(c6[1].rot[0][0], 0.5);
    EXPECT_EQ(c6[2].rot[0][0], -0.5);
    EXPECT_EQ(c6[1].rot[1][0], std::sqrt(0.75));
    std::vector<Operator> c4 = named_symmetry_operators(named("C4"));
    EXPECT_EQ(c4[1].rot[0][0], 0.0);
    EXPECT_FALSE(std::signbit(c4[1].rot[0][0]));
    EXPECT_EQ(c4[1].rot[0][1], -1.0);
    std::vector<Operator> c8 = named_symmetry_operators(named("C8"));
    EXPECT_EQ(c8[1].rot[0][0], std::sqrt(0.5));
    EXPECT_EQ(c8[1].rot[1][0], std::sqrt(0.5));
    const double half_golden = 0.80901699437494742410229341718281906;
    const double half_inverse = 0.30901699437494742410229341718281906;
    for (const Operator& op : named_symmetry_operators(named("I"))) {
        for (const auto& row : op.rot) {
            for (double v : row) {
                const double a = std::fabs(v);
                EXPECT_TRUE(a == 0 || a == 0.5 || a == 1 || a == half_golden || a == half_inverse)
                    << v;
                EXPECT_FALSE(v == 0 && std::signbit(v));
            }
        }
    }
}

// z goes to the axis, x to its image under the shortest turn that takes z
// there; the centre stays; op(x) = R(x - c) + c.
TEST(named_symmetry, axis_and_center) {
    NamedSymmetry s = named("C4");
    s.axis[0] = 1;
    s.axis[1] = 0;
    s.axis[2] = 0;
    s.center[0] = 10;
    s.center[1] = 20;
    s.center[2] = 30;
    std::vector<Operator> ops = named_symmetry_operators(s);
    // A quarter turn about x through (10, 20, 30): (10, 21, 30) -> (10, 20, 31).
    const double in[3] = {10, 21, 30};
    double out[3];
    apply(ops[1], true, in, out);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(out[2], 31);

    // D2 about x: the frame turns z to x by a quarter turn about y, so its
    // "x" goes to -z: a 2-fold along z.
    NamedSymmetry d = named("D2");
    d.axis[0] = 1;
    d.axis[1] = 0;
    d.axis[2] = 0;
    std::vector<Operator> d2 = named_symmetry_operators(d);
    EXPECT_TRUE(near(d2[1], turn(kX, 180)));
    EXPECT_TRUE(near(d2[2], turn(kZ, 180)));

    struct Axis {
        double given[3];
    } axes[] = {{{0, 0, 1}}, {{0, 0, -1}}, {{1, 1, 1}}, {{0, 1e-9, -1}}, {{-3, 4, 0}}, {{0, 0, 7}}};
    for (const Axis& a : axes) {
        double axis[3] = {a.given[0], a.given[1], a.given[2]};
        SCOPED_TRACE(std::to_string(axis[0]) + "," + std::to_string(axis[1]) + "," +
                     std::to_string(axis[2]));
        ASSERT_TRUE(normalise_axis(axis));
        EXPECT_NEAR(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2], 1, 1e-15);
        Operator frame = frame_to_axis(axis);
        expect_proper_rotation(frame);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(frame.rot[i][2], axis[i], 1e-15);
        NamedSymmetry c = named("C5");
        std::copy(a.given, a.given + 3, c.axis);  // as given: scaled in long double
        std::vector<Operator> c5 = named_symmetry_operators(c);
        for (int k = 0; k < 5; ++k)
            EXPECT_TRUE(near(c5[static_cast<size_t>(k)], turn(axis, 72.0 * k)));
    }
    for (auto zero : {std::vector<double>{0, 0, 0}, {0, 0, NAN}, {1e300, 1e300, 1e300}}) {
        double axis[3] = {zero[0], zero[1], zero[2]};
        EXPECT_EQ(normalise_axis(axis), std::isfinite(zero[0]) && zero[0] != 0) << zero[0];
    }
}

// Copy k turned k*twist about the axis and moved k*rise along it.
TEST(named_symmetry, helix_steps) {
    NamedSymmetry s = named("H,4.75,-1.2,20");
    std::vector<Operator> ops = named_symmetry_operators(s);
    ASSERT_EQ(ops.size(), 20u);
    EXPECT_TRUE(near(ops[0], identity_operator(), 0));
    for (size_t k = 0; k < ops.size(); ++k) {
        Operator expected = turn(kZ, -1.2 * static_cast<double>(k));
        expected.trn[2] = 4.75 * static_cast<double>(k);
        EXPECT_TRUE(near(ops[k], expected, 1e-12)) << k;
        expect_proper_rotation(ops[k]);
    }
    EXPECT_EQ(ops[3].trn[2], 14.25);
    // Steps of the decimals as typed, rounded once: 3 x 0.1 is 0.3, not
    // 0.30000000000000004; 6 x -1.2 degrees is -7.2, whose sine (to 40
    // digits 0.1253332335643042453...) rounds to the double below, where 6
    // times the double nearest -1.2 gives 0.12533323356430423.
    ops = named_symmetry_operators(named("H,0.1,-1.2,7"));
    EXPECT_EQ(ops[3].trn[2], 0.3);
    EXPECT_EQ(ops[6].rot[0][1], 0.12533323356430426);

    // About x through (0, 5, 0), 90 degrees and 2 A a step: the point
    // (0, 6, 0) goes to (2, 5, 1), then (4, 4, 0).
    NamedSymmetry h = named("h,2,90,3");
    h.axis[0] = 1;
    h.axis[2] = 0;
    h.center[1] = 5;
    ops = named_symmetry_operators(h);
    const double in[3] = {0, 6, 0};
    const double expected[3][3] = {{0, 6, 0}, {2, 5, 1}, {4, 4, 0}};
    for (size_t k = 0; k < 3; ++k) {
        double out[3];
        apply(ops[k], true, in, out);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], expected[k][i]) << k << " " << i;
    }
    std::vector<Copy> copies = named_symmetry_copies(h);
    EXPECT_EQ(copies[2].made_by, "helix, operator 3");
    EXPECT_EQ(named_symmetry_copies(named("I"))[6].made_by, "symmetry I, operator 7");
}

TEST(named_symmetry, names_and_points) {
    for (const char* good :
         {"C1", "C12", "D1", "D2", "T", "O", "I", "i", "H,0,0,1", "H,-3.5,1e1,100000", "C100000"}) {
        NamedSymmetry s;
        EXPECT_TRUE(read_symmetry_name(good, s)) << good;
    }
    for (const char* bad : {"",          "C",        "C0",     "D0",      "C-2",         "C2.5",
                            "C 2",       "C2x",      "X",      "T2",      "OO",          "I ",
                            "H",         "H,",       "H,1,2",  "H,1,2,0", "H,1,2,3,4",   "H,a,2,3",
                            "H,1,inf,3", "H,1,2,-3", "H1,2,3", "C100001", "C99999999999"}) {
        NamedSymmetry s;
        EXPECT_FALSE(read_symmetry_name(bad, s)) << bad;
    }
    double p[3];
    EXPECT_TRUE(read_point("1,-2.5,3e2", p));
    EXPECT_EQ(p[2], 300);
    for (const char* bad : {"", "1,2", "1,2,3,4", "1,,3", "1,2,x", "1,2,nan", " 1,2,3"}) {
        EXPECT_FALSE(read_point(bad, p)) << bad;
    }
}
