// Arbitrary bytes behind the gzip magic: decompressed, loaded and written,
// or refused as corrupt or truncated.
#include "fuzz/load_and_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return load_and_check("\x1f\x8b", data, size);
}
