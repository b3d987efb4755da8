// Running the built talven-cli from the end-to-end tests.
#pragma once

#include <string>

#include "tests/test_support.hpp"

// talven-cli with `arguments` (as the shell reads them) in `dir`.
inline RunResult run_cli(const std::string& dir, const std::string& arguments) {
    return run_shell(dir, "", std::string("exec '") + TALVEN_CLI_EXE + "' " + arguments);
}
