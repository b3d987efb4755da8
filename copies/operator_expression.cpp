/*
 * Turns a generator's expression text into operators in three stages: the text is cut into lists
 * of names, one list per factor; each name is looked up in the map; and a recursion walks every
 * combination, appending a joined name and a composed operator to the generator. The number of
 * combinations is worked out from the list lengths before the lookup and the walk. An unreadable
 * range, a missing ')', too large a product or an unknown name ends the run through fail_run.
 */
#include "copies/operator_expression.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "base/fail.hpp"
#include "base/text.hpp"

namespace {

// One parenthesised list of an operator expression: "1,3,5", "1-60", "A".
std::vector<std::string> operator_list(const std::string& list, const std::string& name) {
    std::vector<std::string> names;
    std::stringstream parts(list);
    std::string part;
    while (std::getline(parts, part, ',')) {
        part = trimmed(part);
        // The search starts at the second character, so a leading dash stays part of a name: "-5"
        // is one name, "1-60" is cut into 1 and 60.
        size_t dash = part.find('-', 1);
        if (dash != std::string::npos) {
            char* end1 = nullptr;
            char* end2 = nullptr;
            std::string first = part.substr(0, dash);
            std::string last = part.substr(dash + 1);
            long from = std::strtol(first.c_str(), &end1, 10);
            long to = std::strtol(last.c_str(), &end2, 10);
            // strtol stops at the '\0' of an empty string too, so the end pointers alone would let
            // "5-" through; the test for empty halves catches it.
            if (*end1 != '\0' || *end2 != '\0' || first.empty() || last.empty() || to < from ||
                to - from > 100000) {
                fail_run(name, "the operator range " + in_quotes(part) + " is not a range");
            }
            for (long n = from; n <= to; ++n) names.push_back(std::to_string(n));
        } else if (!part.empty()) {
            names.push_back(part);
        }
    }
    return names;
}

// "1,2,5", "(1-60)", "(1-5)(6-10)": a product of lists, every combination,
// the right-hand operator applied first.
std::vector<std::vector<std::string>> operator_expression(const std::string& expression,
                                                          const std::string& name) {
    std::vector<std::vector<std::string>> factors;
    std::string text(trimmed(expression));
    if (text.find('(') == std::string::npos) {
        factors.push_back(operator_list(text, name));
        return factors;
    }
    size_t at = 0;
    while (at < text.size()) {
        size_t open = text.find('(', at);
        if (open == std::string::npos) break;
        size_t close = text.find(')', open);
        if (close == std::string::npos) {
            fail_run(name, "the operator expression " + in_quotes(expression) + " is not closed");
        }
        factors.push_back(operator_list(text.substr(open + 1, close - open - 1), name));
        at = close + 1;
    }
    return factors;
}

// An expression gives at most as many operators as a range may hold.
constexpr size_t kMostOperators = 100000;

// One operator of each factor, the names joined by "x" ("1x61") and the
// operators composed as they are chosen; every combination, in order.
struct NamedOperator {
    // Both point into the caller's map, which must outlive the walk.
    const std::string* name;
    const Operator* op;
};

// Goes depth first with the last factor varying fastest: "(1,2)(61,62)" gives 1x61, 1x62, 2x61,
// 2x62. At k == 0 the name and operator are taken as they are, so no name begins with "x".
void expand_products(const std::vector<std::vector<NamedOperator>>& factors, size_t k,
                     const std::string& names, const Operator& op, AssemblyGenerator& gen) {
    if (k == factors.size()) {
        gen.operator_names.push_back(names);
        gen.operators.push_back(op);
        return;
    }
    for (const NamedOperator& next : factors[k]) {
        expand_products(factors, k + 1, k == 0 ? *next.name : names + "x" + *next.name,
                        k == 0 ? *next.op : compose(op, *next.op), gen);
    }
}

}  // namespace

void add_operators(AssemblyGenerator& gen, const std::map<std::string, Operator>& operators,
                   const std::string& assembly_id, const std::string& name) {
    const std::vector<std::vector<std::string>> names = operator_expression(gen.expression, name);
    size_t combinations = 1;
    for (const std::vector<std::string>& list : names) {
        // An empty list counts as 1, or a product of 0 would hide later factors from the limit.
        // For (1-1000)(1-1000) the product goes 1000, then 1000000, and the run ends before
        // anything is expanded.
        combinations *= std::max<size_t>(list.size(), 1);
        if (combinations > kMostOperators) {
            fail_run(name, "the operator expression " + in_quotes(gen.expression) +
                               " makes more than " + std::to_string(kMostOperators) + " operators");
        }
    }
    std::vector<std::vector<NamedOperator>> factors;
    for (const std::vector<std::string>& list : names) {
        std::vector<NamedOperator>& factor = factors.emplace_back();
        for (const std::string& one : list) {
            auto found = operators.find(one);
            if (found == operators.end()) {
                fail_run(name, "assembly " + in_quotes(assembly_id) + " names operator " +
                                   in_quotes(one) + ", which the file does not list");
            }
            factor.push_back({&found->first, &found->second});
        }
    }
    expand_products(factors, 0, "", Operator{}, gen);
}
