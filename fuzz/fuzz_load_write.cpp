// Arbitrary bytes as an input coordinate file, loaded and written.
#include "fuzz/load_and_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return load_and_check("", data, size);
}
