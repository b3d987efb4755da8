// Small text helpers shared by the layers above.
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline char to_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char to_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` without the blanks, tabs and line ends around it.
inline std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\r";
    size_t begin = text.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

// `text` with "?" for each byte that is not printable ASCII (a tab kept).
inline std::string ascii_only(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte >= 0x7f)) c = '?';
    }
    return out;
}

// `text` without the spaces around it: a fixed-column field, whose other
// bytes (a tab among them) are part of its value.
inline std::string_view trimmed_spaces(std::string_view text) {
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// Whether `text` starts with `lower_case`, letters compared without regard
// to case (as CIF compares its words and names).
inline bool starts_with_lower(std::string_view text, std::string_view lower_case) {
    if (text.size() < lower_case.size()) return false;
    for (size_t i = 0; i < lower_case.size(); ++i) {
        if (to_lower(text[i]) != lower_case[i]) return false;
    }
    return true;
}

// The items with `separator` between them.
inline std::string joined_with(const std::vector<std::string>& items, char separator) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += separator;
        text += item;
    }
    return text;
}

// Whether `a` and `b` are the same text, letters compared without regard
// to case.
inline bool equal_without_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b[i])) return false;
    }
    return true;
}

// A number in the fewest digits that read back as the same double.
inline std::string shortest(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}
