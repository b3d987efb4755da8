/*
 * Runs transform_entries on a table of one atom and compares the coordinates it writes without any
 * tolerance. Operator entries a test does not set count as zero. Together the tests fix the order
 * of the sums, the rounding of each step and the sign of a zero result, so a faster way of
 * computing has to keep all three.
 */
#include "coords/operator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/test_support.hpp"

namespace {

AtomTable one_atom(double x, double y, double z) {
    AtomTable table = create_table(1, "test");
    table.x[0] = x;
    table.y[0] = y;
    table.z[0] = z;
    return table;
}

}  // namespace

TEST(transform_entries, rotation_then_translation) {
    AtomTable table = one_atom(10.0, 5.0, 2.5);
    double x = 0, y = 0, z = 0;
    Operator op;
    op.rot[0][0] = -0.5;
    op.rot[0][1] = -0.866025;
    op.rot[1][0] = 0.866025;
    op.rot[1][1] = -0.5;
    op.rot[2][2] = 1.0;
    op.trn[2] = 15.0;
    transform_entries(table, op, true, 0, 1, &x, &y, &z);
    EXPECT_EQ(x, (-0.5 * 10.0 + -0.866025 * 5.0) + 0.0 * 2.5);
    EXPECT_EQ(y, (0.866025 * 10.0 + -0.5 * 5.0) + 0.0 * 2.5);
    EXPECT_EQ(z, 17.5);
    // With false the translation is left out, so z stays 2.5 instead of 2.5 + 15.
    transform_entries(table, op, false, 0, 1, &x, &y, &z);
    EXPECT_EQ(z, 2.5);
}

// With a fused multiply-add the sum below would keep the low bits of the
// first product, and x would come out as about 1e-16 instead of 0.
TEST(transform_entries, every_product_and_sum_rounded_on_its_own) {
    // The exact square is 1 + 2^-29 + 2^-60; a double cannot hold the last term beside the 1, so
    // the stored y lacks it.
    const double a = 1.0 + std::ldexp(1.0, -30);
    AtomTable table = one_atom(a, a * a, 0.0);
    double x = 0, y = 0, z = 0;
    Operator op;
    op.rot[0][0] = a;
    op.rot[0][1] = -1.0;
    transform_entries(table, op, false, 0, 1, &x, &y, &z);
    EXPECT_EQ(x, a * a - a * a);
    EXPECT_EQ(x, 0.0);
}

TEST(transform_entries, zero_matrix_signs_follow_ieee_sums) {
    AtomTable table = one_atom(-1.0, 2.0, -0.0);
    double x = 0, y = 0, z = 0;
    Operator op;  // all zero
    transform_entries(table, op, false, 0, 1, &x, &y, &z);
    // (0*-1 + 0*2) + 0*-0 = (-0 + 0) + -0 = 0 + -0 = +0
    EXPECT_FALSE(std::signbit(x));
    op.rot[0][0] = 1.0;
    op.rot[2][2] = 1.0;
    transform_entries(table, op, false, 0, 1, &x, &y, &z);
    EXPECT_EQ(x, -1.0);
    // Signs are tested with signbit because -0.0 == 0.0 holds; skipping the zero products would
    // leave -0 here.
    EXPECT_FALSE(std::signbit(z));  // (0 + 0) + -0 is +0
}
