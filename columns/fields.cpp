#include "columns/fields.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/decimal.hpp"

namespace {

// The columns of a field as a view, with `padding` telling how many of its
// columns lie beyond the end of the line (they are blanks).
struct FieldColumns {
    std::string_view text;
    int padding;
};

FieldColumns field_columns(std::string_view line, int first_col, int w) {
    size_t begin = static_cast<size_t>(first_col - 1);
    if (begin >= line.size()) return {{}, w};
    std::string_view text = line.substr(begin, static_cast<size_t>(w));
    return {text, w - static_cast<int>(text.size())};
}

}  // namespace

void read_text_field_padded(std::string_view line, int first_col, int w, char* out) {
    FieldColumns field = field_columns(line, first_col, w);
    if (!field.text.empty()) std::memcpy(out, field.text.data(), field.text.size());
    std::memset(out + field.text.size(), ' ', static_cast<size_t>(field.padding));
}

std::optional<int> read_int_field_general(std::string_view line, int first_col, int w) {
    std::string_view text = field_columns(line, first_col, w).text;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) return 0;  // an empty field reads as zero

    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    bool any_digit = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ') continue;  // blanks are ignored wherever they stand
        if (c < '0' || c > '9') return std::nullopt;
        any_digit = true;
        value = value * 10 + (c - '0');
        if (value > int64_t{2147483648}) return std::nullopt;
    }
    if (!any_digit) return std::nullopt;  // a sign alone
    if (negative) value = -value;
    if (value > 2147483647) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<double> read_real_field_general(std::string_view line, int first_col, int w, int d) {
    std::string_view text = field_columns(line, first_col, w).text;
    // Blanks are ignored wherever they stand: parse the field without them.
    char small[32];
    std::string large;
    char* compact = small;
    if (text.size() > sizeof small) {
        large.resize(text.size());
        compact = large.data();
    }
    size_t length = 0;
    for (char c : text) {
        if (c != ' ') compact[length++] = c;
    }
    if (length == 0) return 0.0;  // an empty field reads as (positive) zero
    // Exponents of five or more digits are refused: no field needs one.
    return parse_decimal_real(std::string_view(compact, length), d, 4);
}

namespace {

// Lays out sign, integer digits, point and d decimals right-justified in
// w columns, with a "0" before the point where there is room for it.
void place_real(bool negative, std::string_view whole, std::string_view fraction, int w, int d,
                char* out) {
    int needed = static_cast<int>(negative) + static_cast<int>(whole.size()) + 1 + d;
    if (needed > w) {
        fill_asterisks(out, w);
        return;
    }
    bool leading_zero = whole.empty() && needed < w;
    int length = needed + static_cast<int>(leading_zero);
    char* p = out;
    std::memset(p, ' ', static_cast<size_t>(w - length));
    p += w - length;
    if (negative) *p++ = '-';
    if (leading_zero) *p++ = '0';
    if (!whole.empty()) std::memcpy(p, whole.data(), whole.size());
    p += whole.size();
    *p++ = '.';
    if (d > 0) std::memcpy(p, fraction.data(), static_cast<size_t>(d));
}

}  // namespace

void format_real_field_general(double value, int w, int d, char* out) {
    if (!std::isfinite(value) || d < 0 || d > 100) {
        fill_asterisks(out, w);
        return;
    }
    bool negative = std::signbit(value);
    double magnitude = std::fabs(value);

    // More integer digits than the field has columns: no need to spell them.
    if (magnitude >= 1e17 && w <= 17) {
        fill_asterisks(out, w);
        return;
    }
    // The general way: to_chars rounds the exact binary value, ties to even.
    char text[420];
    char* end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed, d).ptr;
    std::string_view digits(text, static_cast<size_t>(end - text));
    size_t point = digits.find('.');
    std::string_view whole = digits.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? "" : digits.substr(point + 1);
    if (whole == "0") whole = {};
    place_real(negative, whole, fraction, w, d, out);
}

void left_adjust(char* text, int length) {
    int blanks = 0;
    while (blanks < length && text[blanks] == ' ') ++blanks;
    if (blanks == 0 || blanks == length) return;
    std::memmove(text, text + blanks, static_cast<size_t>(length - blanks));
    std::memset(text + (length - blanks), ' ', static_cast<size_t>(blanks));
}

namespace {

// base to the power n, for the widths of the numeric fields.
int64_t power(int64_t base, int n) {
    int64_t value = 1;
    while (n-- > 0) value *= base;
    return value;
}

// A base-36 digit of one case, or -1.
int base36_digit(char c, bool upper) {
    if (c >= '0' && c <= '9') return c - '0';
    if (upper && c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (!upper && c >= 'a' && c <= 'z') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::optional<int> read_hybrid36_field(std::string_view line, int first_col, int w) {
    char text[8];
    if (w < 2 || w > static_cast<int>(sizeof text)) return read_int_field(line, first_col, w);
    read_text_field(line, first_col, w, text);
    const bool upper = text[0] >= 'A' && text[0] <= 'Z';
    const bool lower = text[0] >= 'a' && text[0] <= 'z';
    if (!upper && !lower) return read_int_field(line, first_col, w);
    // Upper case counts on from 10^w ("A0000" is 100000 in five columns),
    // lower case from where upper case ends.
    int64_t value = 0;
    for (int i = 0; i < w; ++i) {
        int digit = base36_digit(text[i], upper);
        if (digit < 0) return std::nullopt;
        value = value * 36 + digit;
    }
    const int64_t decimal_end = power(10, w);
    value += decimal_end - 10 * power(36, w - 1);
    if (lower) value += 26 * power(36, w - 1);
    if (value > 2147483647) return std::nullopt;
    return static_cast<int>(value);
}

void format_hybrid36_field(int value, int w, char* out) {
    const int64_t decimal_end = power(10, w);
    const int64_t block = 26 * power(36, w - 1);
    if (value < decimal_end || w < 2 || w > 8) return format_int_field(value, w, out);
    int64_t rest = value - decimal_end;
    bool upper = rest < block;
    if (!upper) rest -= block;
    if (rest >= block) return fill_asterisks(out, w);
    int64_t coded = rest + 10 * power(36, w - 1);
    const char* digits =
        upper ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int i = w - 1; i >= 0; --i) {
        out[i] = digits[coded % 36];
        coded /= 36;
    }
}

int decimals_past_general(std::string_view text, int least) {
    const size_t n = text.size();
    size_t i = 0;
    for (; i < n && text[i] != '.'; ++i) {
        if (text[i] == 'e' || text[i] == 'E') return 7;
    }
    if (i == n) return 0;
    size_t end = ++i;
    while (end < n && static_cast<unsigned>(text[end] - '0') <= 9) ++end;
    if (end < n && (text[end] == 'e' || text[end] == 'E')) return 7;
    const int given = static_cast<int>(end - i) - least;
    return given < 0 ? 0 : given > 7 ? 7 : given;
}
