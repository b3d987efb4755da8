// Waters, ions and caps by their residue names: the one list every rule asks.
#include "coords/residue_kinds.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Looks up a table of residue names through residue_kind and compares the three facts it returns:
// water or not, ion element, cap or not.
struct Named {
    const char* name;
    bool water;
    const char* ion;  // its element; "" for none
    bool cap;
};

// Near misses stand beside real names: TIPS beside TIP, HOHOH beside HOH. A lookup by prefix would
// fail on them, and the empty name must be none of the three kinds.
const Named kNames[] = {
    {"HOH", true, "", false},    {"WAT", true, "", false},    {"SOL", true, "", false},
    {"TIP3", true, "", false},   {"TIP", true, "", false},    {"T3P", true, "", false},
    {"TIPS", false, "", false},  // no water of that name
    {"NA", false, "NA", false},  {"Na+", false, "NA", false}, {"SOD", false, "NA", false},
    {"CLA", false, "CL", false}, {"cl-", false, "CL", false}, {"POT", false, "K", false},
    {"K", false, "K", false},    {"CAL", false, "CA", false}, {"IOD", false, "I", false},
    {"ZN2", false, "ZN", false}, {"ACE", false, "", true},    {"NME", false, "", true},
    {"NH2", false, "", true},    {"ALA", false, "", false},   {"MSE", false, "", false},
    {"", false, "", false},      {"HOHOH", false, "", false},
};

TEST(residue_kind, names_of_waters_ions_and_caps) {
    for (const Named& n : kNames) {
        // The loop has one set of checks for the whole table, so the trace tells which name
        // failed.
        SCOPED_TRACE(n.name);
        const ResidueKind kind = residue_kind(n.name);
        EXPECT_EQ(kind.water, n.water);
        EXPECT_EQ(std::string(kind.ion_element), n.ion);
        EXPECT_EQ(kind.cap, n.cap);
    }
}

}  // namespace
