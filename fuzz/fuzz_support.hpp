#pragma once

#include <cstdlib>

#include "base/fail.hpp"

// Stops the target with a report libFuzzer keeps as a crash.
#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition)) {   \
            std::abort();     \
        }                     \
    } while (0)
