// Small text helpers shared by the layers above.
#pragma once

#include <charconv>
#include <string>
#include <vector>

// The items with `separator` between them.
inline std::string joined_with(const std::vector<std::string>& items, char separator) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += separator;
        text += item;
    }
    return text;
}

// A number in the fewest digits that read back as the same double.
inline std::string shortest(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}
