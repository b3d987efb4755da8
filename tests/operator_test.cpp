#include "coords/operator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/test_support.hpp"

namespace {

AtomTable one_atom(double x, double y, double z) {
    AtomTable table = create_table(1, "test");
    table.xat[0] = x;
    table.yat[0] = y;
    table.zat[0] = z;
    return table;
}

}  // namespace

TEST(transform_entries, rotation_then_translation) {
    AtomTable table = one_atom(10.0, 5.0, 2.5);
    Operator op;
    op.rot[0][0] = -0.5;
    op.rot[0][1] = -0.866025;
    op.rot[1][0] = 0.866025;
    op.rot[1][1] = -0.5;
    op.rot[2][2] = 1.0;
    op.trn[2] = 15.0;
    transform_entries(table, op, true, 0, 1, table.xr.get(), table.yr.get(), table.zr.get());
    EXPECT_EQ(table.xr[0], (-0.5 * 10.0 + -0.866025 * 5.0) + 0.0 * 2.5);
    EXPECT_EQ(table.yr[0], (0.866025 * 10.0 + -0.5 * 5.0) + 0.0 * 2.5);
    EXPECT_EQ(table.zr[0], 17.5);
    transform_entries(table, op, false, 0, 1, table.xr.get(), table.yr.get(), table.zr.get());
    EXPECT_EQ(table.zr[0], 2.5);
}

// With a fused multiply-add the sum below would keep the low bits of the
// first product, and x would come out as about 1e-16 instead of 0.
TEST(transform_entries, every_product_and_sum_rounded_on_its_own) {
    const double a = 1.0 + std::ldexp(1.0, -30);
    AtomTable table = one_atom(a, a * a, 0.0);
    Operator op;
    op.rot[0][0] = a;
    op.rot[0][1] = -1.0;
    transform_entries(table, op, false, 0, 1, table.xr.get(), table.yr.get(), table.zr.get());
    EXPECT_EQ(table.xr[0], a * a - a * a);
    EXPECT_EQ(table.xr[0], 0.0);
}

TEST(transform_entries, zero_matrix_signs_follow_ieee_sums) {
    AtomTable table = one_atom(-1.0, 2.0, -0.0);
    Operator op;  // all zero
    transform_entries(table, op, false, 0, 1, table.xr.get(), table.yr.get(), table.zr.get());
    // (0*-1 + 0*2) + 0*-0 = (-0 + 0) + -0 = 0 + -0 = +0
    EXPECT_FALSE(std::signbit(table.xr[0]));
    op.rot[0][0] = 1.0;
    op.rot[2][2] = 1.0;
    transform_entries(table, op, false, 0, 1, table.xr.get(), table.yr.get(), table.zr.get());
    EXPECT_EQ(table.xr[0], -1.0);
    EXPECT_FALSE(std::signbit(table.zr[0]));  // (0 + 0) + -0 is +0
}
