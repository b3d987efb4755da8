// Small text helpers shared by the layers above.
#pragma once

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
