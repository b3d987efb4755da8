// Arbitrary bytes as an operator file (a count, then rows of 3 and of 4
// values) and as the answers of the dialogue (names and integers).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "io/free_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        Source ops = memory_source(bytes, "ops");
        int count = 0;
        read_int(ops, count, "count");
        double row[4] = {};
        for (int i = 0; i < 64; ++i) read_values(ops, i % 2 ? 4 : 3, row, "row");
    } catch (const RunFailure& failure) {
        FUZZ_CHECK(failure.status == 2);
    }
    try {
        Source answers = memory_source(bytes, "standard input");
        NameField name;
        name.fill(' ');
        int answer = 0;
        read_name(answers, name, "name");
        read_name(answers, name, "name");
        read_int(answers, answer, "answer");
        read_name(answers, name, "name");
        read_int(answers, answer, "answer");
    } catch (const RunFailure& failure) {
        FUZZ_CHECK(failure.status == 2);
    }
    return 0;
}
