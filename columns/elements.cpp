/*
 * Brings element symbols and formal charges into two-character fields, written without a
 * terminating null, so the caller's buffer needs room for two. Charges in other spellings pass
 * from charge_of_columns to charge_of_text and on to charge_of_number, which puts the digit before
 * the sign.
 */
#include "columns/elements.hpp"

#include <cstring>

#include "base/text.hpp"

namespace {

void one_letter(char symbol, char* element) {
    element[0] = ' ';
    element[1] = is_letter(symbol) ? to_upper(symbol) : ' ';
}

}  // namespace

// Any one or two letters pass, with no check against the known elements. On false `element` is
// left untouched.
bool element_of_symbol(std::string_view symbol, char* element) {
    if (symbol.empty() || symbol.size() > 2 || !is_letter(symbol[0])) return false;
    if (symbol.size() == 1) {
        one_letter(symbol[0], element);
        return true;
    }
    if (!is_letter(symbol[1])) return false;
    element[0] = to_upper(symbol[0]);
    element[1] = to_upper(symbol[1]);
    return true;
}

void charge_of_columns(std::string_view columns, char* charge) {
    // A leading sign is turned round, "+2" to "2+", and "+0" ends as blanks.
    if (columns.size() >= 2 && (columns[0] == '+' || columns[0] == '-') && is_digit(columns[1])) {
        charge_of_text(columns.substr(0, 2), charge);
        return;
    }
    if (columns.size() >= 2 && is_digit(columns[0]) && columns[0] != '0' &&
        (columns[1] == '+' || columns[1] == '-')) {
        std::memcpy(charge, columns.data(), 2);
        return;
    }
    std::memcpy(charge, "  ", 2);
}

void charge_of_text(std::string_view text, char* charge) {
    int sign = 1;
    // Only one sign is taken off, so the second one in "+2+" fails the digit test and gives
    // blanks.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        sign = text.front() == '-' ? -1 : 1;
        text.remove_prefix(1);
    } else if (!text.empty() && (text.back() == '+' || text.back() == '-')) {
        sign = text.back() == '-' ? -1 : 1;
        text.remove_suffix(1);
    }
    int number = 0;
    for (char c : text) {
        // Stopping once the number has two digits keeps long text from overflowing: "123" ends at
        // its third digit as 0.
        if (!is_digit(c) || number > 9) {
            number = 0;
            break;
        }
        number = number * 10 + (c - '0');
    }
    charge_of_number(text.empty() ? 0 : sign * number, charge);
}

void charge_of_number(int number, char* charge) {
    if (number == 0 || number > 9 || number < -9) {
        std::memcpy(charge, "  ", 2);
        return;
    }
    // The range check above leaves 1 to 9 in size, so one digit is enough.
    charge[0] = static_cast<char>('0' + (number < 0 ? -number : number));
    charge[1] = number < 0 ? '-' : '+';
}
