/*
 * Fills two-character element and charge fields, with no terminating null. An element comes from a
 * written symbol or is worked out from a four-character atom name; a single letter goes second,
 * behind a blank. Unusable charges become two blanks, while an unusable symbol returns false and
 * leaves the output untouched, so a caller can try another source.
 */
#include "coords/elements.hpp"

#include <cstring>

namespace {

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The symbols of two letters, in upper case.
constexpr std::string_view kTwoLetterElements =
    "HE LI BE NE NA MG AL SI CL AR CA SC TI CR MN FE CO NI CU ZN GA GE AS SE BR KR RB SR ZR NB "
    "MO TC RU RH PD AG CD IN SN SB TE XE CS BA LA CE PR ND PM SM EU GD TB DY HO ER TM YB LU HF "
    "TA RE OS IR PT AU HG TL PB BI PO AT RN FR RA AC TH PA NP PU AM CM BK CF ES FM MD NO LR RF "
    "DB SG BH HS MT DS RG CN NH FL MC LV TS OG ";

bool is_two_letter_element(char first, char second) {
    // Each symbol takes three characters with its blank, so steps of 3 never match a pair
    // straddling two symbols.
    for (size_t i = 0; i + 1 < kTwoLetterElements.size(); i += 3) {
        if (kTwoLetterElements[i] == first && kTwoLetterElements[i + 1] == second) return true;
    }
    return false;
}

void one_letter(char symbol, char* element) {
    element[0] = ' ';
    element[1] = is_letter(symbol) ? upper(symbol) : ' ';
}

}  // namespace

void element_of_atom_name(const char* name, char* element) {
    // Tested before the table: "HG11" is hydrogen, while "HG  " goes on and gives mercury.
    if (upper(name[0]) == 'H' && name[3] != ' ') return one_letter('H', element);
    // The column decides: " CA " gives carbon here, "CA  " reaches the table as calcium.
    if (name[0] == ' ' || is_digit(name[0])) return one_letter(name[1], element);
    char first = upper(name[0]);
    char second = upper(name[1]);
    if (is_letter(first) && is_two_letter_element(first, second)) {
        element[0] = first;
        element[1] = second;
        return;
    }
    one_letter(name[0], element);
}

bool element_of_symbol(std::string_view symbol, char* element) {
    if (symbol.empty() || symbol.size() > 2 || !is_letter(symbol[0])) return false;
    if (symbol.size() == 1) {
        one_letter(symbol[0], element);
        return true;
    }
    if (!is_letter(symbol[1])) return false;
    element[0] = upper(symbol[0]);
    element[1] = upper(symbol[1]);
    return true;
}

void charge_of_columns(std::string_view columns, char* charge) {
    if (columns.size() >= 2 && is_digit(columns[0]) && columns[0] != '0' &&
        (columns[1] == '+' || columns[1] == '-')) {
        std::memcpy(charge, columns.data(), 2);
        return;
    }
    std::memcpy(charge, "  ", 2);
}

void charge_of_number(int number, char* charge) {
    // Checked before the negation, which therefore cannot overflow: -2 gives "2-", 10 gives
    // blanks.
    if (number == 0 || number > 9 || number < -9) {
        std::memcpy(charge, "  ", 2);
        return;
    }
    charge[0] = static_cast<char>('0' + (number < 0 ? -number : number));
    charge[1] = number < 0 ? '-' : '+';
}
