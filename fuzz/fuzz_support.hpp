// A failure that would end the run ends one fuzz input instead.
#pragma once

#include <cstdlib>

#include "run/fail.hpp"

[[noreturn]] inline void throw_failure(const RunFailure& failure) { throw failure; }

// Stops the target with a report libFuzzer keeps as a crash.
#define FUZZ_CHECK(condition)   \
    do {                        \
        if (!(condition)) {     \
            std::abort();       \
        }                       \
    } while (0)
