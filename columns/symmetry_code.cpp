/*
 * Drops underscores and splits the digits from the end, so both spellings read alike.
 */
#include "columns/symmetry_code.hpp"

#include <charconv>
#include <string>

bool read_symmetry_code(std::string_view text, int& operation, std::array<int, 3>& cell) {
    std::string digits;
    for (char c : text) {
        if (c == '_') continue;
        if (c < '0' || c > '9') return false;
        digits += c;
    }
    // Leaves the operation one to six digits, which fit an int.
    if (digits.size() < 4 || digits.size() > 9) return false;
    operation = 0;
    std::from_chars(digits.data(), digits.data() + digits.size() - 3, operation);
    // Digit 5 is no shift: 2_565 gives operation 2 and cell 0, 1, 0.
    for (size_t k = 0; k < 3; ++k) cell[k] = digits[digits.size() - 3 + k] - '5';
    return operation >= 1;
}
