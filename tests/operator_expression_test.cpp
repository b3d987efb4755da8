// An assembly generator's operator expression: which operators, in which
// order, and the expressions refused.
#include "copies/operator_expression.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/test_support.hpp"

namespace {

// Operators 1 to 10 and P, each a translation along x by its own amount.
std::map<std::string, Operator> listed_operators() {
    std::map<std::string, Operator> operators;
    for (int n = 1; n <= 10; ++n) {
        Operator op = identity_operator();
        op.trn[0] = n;
        operators[std::to_string(n)] = op;
    }
    Operator p = identity_operator();
    p.trn[0] = 100;
    operators["P"] = p;
    return operators;
}

// The id "1" and the file name "in.cif" come back in the failure reports the refusal test
// compares, so they must stay in step with the texts there. A refused expression leaves by
// exception, before any generator is returned.
AssemblyGenerator generator(const std::string& expression) {
    AssemblyGenerator gen;
    gen.expression = expression;
    add_operators(gen, listed_operators(), "1", "in.cif");
    return gen;
}

TEST(OperatorExpression, lists_ranges_and_products_in_order) {
    struct Case {
        const char* expression;
        std::vector<std::string> names;
    };
    // Ranges take in both ends, and blanks around names and parentheses are dropped. In a product
    // the left group changes slowest: (1-2)(3-4) gives 1x3 and 1x4 before 2x3.
    const Case cases[] = {
        {"1", {"1"}},
        {"1,2,5", {"1", "2", "5"}},
        {"1-3", {"1", "2", "3"}},
        {"(1-3)", {"1", "2", "3"}},
        {" (1, 2 ,3-4) ", {"1", "2", "3", "4"}},
        {"P", {"P"}},
        {"(1-2)(3-4)", {"1x3", "1x4", "2x3", "2x4"}},
        {"(1,2)(P)", {"1xP", "2xP"}},
        {"(P)(1)(2)", {"Px1x2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(generator(c.expression).operator_names, c.names);
    }
}

TEST(OperatorExpression, a_product_applies_its_right_hand_operator_first) {
    // Starts from zeros rather than the identity, because a quarter turn needs rot[0][0] and
    // rot[1][1] to be 0.
    Operator turn{};  // a quarter turn about z
    turn.rot[0][1] = -1;
    turn.rot[1][0] = 1;
    turn.rot[2][2] = 1;
    Operator shift = identity_operator();
    shift.trn[0] = 1;
    AssemblyGenerator gen;
    gen.expression = "(S)(T)";
    add_operators(gen, {{"S", shift}, {"T", turn}}, "1", "in.cif");
    ASSERT_EQ(gen.operators.size(), 1u);
    // This point tells the two orders apart: shifting first would give (2, 0, 0) and then (0, 2,
    // 0), not (1, 1, 0).
    const double point[3] = {1, 0, 0};
    double moved[3];
    apply(gen.operators[0], true, point, moved);
    EXPECT_EQ(moved[0], 1);  // turned to (0, 1, 0), then shifted
    EXPECT_EQ(moved[1], 1);
    EXPECT_EQ(moved[2], 0);
}

TEST(OperatorExpression, refused_expressions_name_what_is_wrong) {
    struct Case {
        const char* expression;
        const char* cause;
    };
    // A lone '-' is looked up as a name, not read as a range. In the last case each range stays
    // under the limit but the product is 2,500,000,000, more than a 32-bit int holds; the count is
    // reported although operators past 10 are not listed either.
    const Case cases[] = {
        {"(1-2", "the operator expression '(1-2' is not closed"},
        {"(3-1)", "the operator range '3-1' is not a range"},
        {"(1-x)", "the operator range '1-x' is not a range"},
        {"1,-", "assembly '1' names operator '-', which the file does not list"},
        {"9,11", "assembly '1' names operator '11', which the file does not list"},
        {"(1-50000)(1-50000)",
         "the operator expression '(1-50000)(1-50000)' makes more than 100000 operators"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(failure_cause([&] { generator(c.expression); }, "in.cif"), c.cause);
    }
}

}  // namespace
