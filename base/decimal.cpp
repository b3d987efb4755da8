#include "base/decimal.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.hpp"

namespace {

// digits * 10^exponent for a digit string of any length: the general
// conversion. strtod only sees digits and an 'e' exponent, so the locale
// plays no part; it is used where from_chars refuses a value below the
// smallest normal double, to get its correctly rounded subnormal value.
std::optional<double> digits_to_double(std::string digits, long long exponent) {
    digits += 'e';
    digits += std::to_string(exponent);
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) {
        value = std::strtod(digits.c_str(), nullptr);
        if (std::isinf(value)) return std::nullopt;
    } else if (ec != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<double> parse_decimal_real(std::string_view text, int implied_decimals,
                                         int max_exponent_digits, bool* beyond) {
    size_t i = 0;
    const size_t n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    // Mantissa. Digits after the leading zeros are significant; up to 15 of
    // them fit a double exactly, which the fast conversion below needs.
    const size_t mantissa_begin = i;
    uint64_t significand = 0;
    int significant = 0;
    int fraction_digits = 0;
    bool any_digit = false;
    bool point = false;
    for (; i < n; ++i) {
        char c = text[i];
        if (is_digit(c)) {
            any_digit = true;
            if (point) ++fraction_digits;
            if (significant > 0 || c != '0') {
                if (significant < 19)
                    significand = significand * 10 + static_cast<unsigned>(c - '0');
                ++significant;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    const size_t mantissa_end = i;
    // The mantissa must have at least one digit.
    if (!any_digit) return std::nullopt;

    long long exponent = 0;
    if (i < n) {
        char c = text[i];
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
            ++i;
        } else if (c != '+' && c != '-') {
            return std::nullopt;
        }
        bool exponent_negative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            exponent_negative = text[i] == '-';
            ++i;
        }
        int exponent_digits = 0;
        for (; i < n && is_digit(text[i]); ++i) {
            ++exponent_digits;
            // Saturate: no double lies beyond 10^400 or below 10^-400.
            if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
        }
        // An exponent needs at least one digit, and nothing may follow it.
        if (exponent_digits == 0 || i != n) return std::nullopt;
        if (max_exponent_digits > 0 && exponent_digits > max_exponent_digits) return std::nullopt;
        if (exponent_negative) exponent = -exponent;
    }

    double magnitude;
    if (significant == 0) {
        magnitude = 0.0;
    } else {
        long long scale = exponent - (point ? fraction_digits : implied_decimals);
        if (significant <= 15 && scale >= -22 && scale <= 22) {
            // Both operands are exact doubles, so one correctly rounded
            // operation gives the double nearest to the decimal value.
            double whole = static_cast<double>(significand);
            magnitude = scale >= 0 ? whole * kPow10[scale] : whole / kPow10[-scale];
        } else {
            std::string digits;
            for (size_t k = mantissa_begin; k < mantissa_end; ++k) {
                if (text[k] != '.') digits += text[k];
            }
            auto value = digits_to_double(std::move(digits), scale);
            if (!value) {
                if (beyond) *beyond = true;
                return std::nullopt;
            }
            magnitude = *value;
        }
    }
    return negative ? -magnitude : magnitude;
}
