// Arbitrary bytes as a coordinate line, every field read; and a property of
// the real fields: what the writer writes, the reader reads back as the
// value rounded to d decimals, and the inline fast paths agree with the
// general code.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "columns/fields.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

void check_round_trip(double value, int w, int d) {
    char field[32];
    char general[32];
    format_real_field(value, w, d, field);
    format_real_field_general(value, w, d, general);
    FUZZ_CHECK(std::memcmp(field, general, static_cast<size_t>(w)) == 0);
    if (field[0] == '*') {
        for (int i = 0; i < w; ++i) FUZZ_CHECK(field[i] == '*');
        return;
    }
    // The C library also rounds the exact binary value.
    char expected[400];
    std::snprintf(expected, sizeof expected, "%.*f", d, std::fabs(value));
    double rounded = std::strtod(expected, nullptr);
    auto back = read_real_field(std::string_view(field, static_cast<size_t>(w)), 1, w, d);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(std::fabs(*back) == rounded);
    FUZZ_CHECK(std::signbit(*back) == std::signbit(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    char text[8];
    read_text_field(line, 1, 6, text);
    read_text_field(line, 13, 4, text);
    read_text_field(line, 17, 1, text);
    auto serial = read_int_field(line, 7, 5);
    auto ires = read_int_field(line, 23, 4);
    FUZZ_CHECK(read_int_field_general(line, 7, 5) == serial);
    FUZZ_CHECK(read_int_field_general(line, 23, 4) == ires);
    const int columns[][3] = {{31, 8, 3}, {39, 8, 3}, {47, 8, 3}, {55, 6, 2}, {61, 6, 2}};
    for (const auto& c : columns) {
        auto fast = read_real_field(line, c[0], c[1], c[2]);
        auto general = read_real_field_general(line, c[0], c[1], c[2]);
        FUZZ_CHECK(fast.has_value() == general.has_value());
        if (fast) {
            FUZZ_CHECK(std::memcmp(&*fast, &*general, sizeof(double)) == 0);
        }
    }
    if (size >= 8) {
        double value;
        std::memcpy(&value, data, sizeof value);
        check_round_trip(value, 8, 3);
        check_round_trip(value, 6, 2);
        check_round_trip(value, 4, 3);
        check_round_trip(value / 1e9, 8, 3);
        // Values of the size coordinates have, near and on the decimal
        // boundaries, where the fast path's tables are used.
        int32_t thousandths;
        std::memcpy(&thousandths, data, sizeof thousandths);
        const double nudges[] = {0.0, 1e-9, -1e-9};
        for (double nudge : nudges) {
            double near = thousandths / 1000.0 + nudge;
            check_round_trip(near / 1000.0, 8, 3);
            check_round_trip(near / 10.0, 8, 3);
            check_round_trip(near / 100.0, 6, 2);
            check_round_trip(near / 1000.0, 6, 2);
            check_round_trip(near / 1000.0, 5, 1);
        }
    }
    return 0;
}
