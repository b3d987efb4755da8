// Arbitrary bytes as the body of an mmCIF file: a table or a report.
#include "fuzz/load_and_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return load_and_check("data_fuzz\n", data, size);
}
