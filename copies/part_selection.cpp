#include "copies/part_selection.hpp"

#include <charconv>

namespace {

std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

std::vector<std::string_view> split_plus(std::string_view values) {
    std::vector<std::string_view> parts;
    size_t at = 0;
    for (size_t plus; (plus = values.find('+', at)) != std::string_view::npos; at = plus + 1) {
        parts.push_back(values.substr(at, plus - at));
    }
    parts.push_back(values.substr(at));
    return parts;
}

std::optional<int> whole_number(std::string_view text) {
    int value = 0;
    const char* begin = text.data();
    if (!text.empty() && text[0] == '+') ++begin;
    auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || begin == end) {
        return std::nullopt;
    }
    return value;
}

// A residue range: "10", "10-50", "-5--1".
bool residue_range(std::string_view text, int& first, int& last) {
    for (size_t dash = 1; dash < text.size(); ++dash) {
        if (text[dash] != '-') continue;
        auto a = whole_number(text.substr(0, dash));
        auto b = whole_number(text.substr(dash + 1));
        if (a && b) {
            first = *a;
            last = *b;
            return true;
        }
    }
    auto one = whole_number(text);
    if (!one) return false;
    first = last = *one;
    return true;
}

// Marks in `term` the entries that one "keyword values" pair names, and
// with `and` keeps only those.
bool apply_term(const AtomTable& table, std::string_view keyword, std::string_view values,
                std::vector<char>& term, std::string& error) {
    const size_t natom = static_cast<size_t>(table.natom);
    std::vector<char> named(natom, 0);
    for (std::string_view value : split_plus(values)) {
        if (value.empty()) {
            error = std::string("an empty value after '").append(keyword).append("'");
            return false;
        }
        if (keyword == "chain") {
            for (size_t i = 0; i < natom; ++i) named[i] |= chain_of(table, i) == value;
        } else if (keyword == "resn") {
            for (size_t i = 0; i < natom; ++i) named[i] |= residue_name_of(table, i) == value;
        } else if (keyword == "resi") {
            int first = 0, last = 0;
            if (!residue_range(value, first, last)) {
                error = std::string("'").append(value).append(
                    "' is no residue number or range (10, 10-50)");
                return false;
            }
            for (size_t i = 0; i < natom; ++i) {
                named[i] |= table.residue_number[i] >= first && table.residue_number[i] <= last;
            }
        } else {
            error = std::string("'").append(keyword).append("' is not one of chain, resi, resn");
            return false;
        }
    }
    for (size_t i = 0; i < natom; ++i) term[i] &= named[i];
    return true;
}

}  // namespace

std::optional<std::vector<char>> select_part(const AtomTable& table, std::string_view selection,
                                             std::string& error) {
    const std::vector<std::string_view> words = words_of(selection);
    const size_t natom = static_cast<size_t>(table.natom);
    std::vector<char> chosen(natom, 0);
    std::vector<char> term(natom, 1);
    size_t at = 0;
    if (words.empty()) {
        error = "it names nothing";
        return std::nullopt;
    }
    for (;;) {
        if (at + 1 >= words.size()) {
            error = std::string("'").append(words[at]).append(
                "' wants a keyword and its values (chain A, resi 10-50, resn HEM)");
            return std::nullopt;
        }
        if (!apply_term(table, words[at], words[at + 1], term, error)) return std::nullopt;
        at += 2;
        if (at == words.size()) break;
        if (words[at] == "or") {
            for (size_t i = 0; i < natom; ++i) chosen[i] |= term[i];
            term.assign(natom, 1);
        } else if (words[at] != "and") {
            error = std::string("'").append(words[at]).append("' where 'and' or 'or' was expected");
            return std::nullopt;
        }
        ++at;
        if (at == words.size()) {
            error = std::string("it ends with '").append(words[at - 1]).append("'");
            return std::nullopt;
        }
    }
    for (size_t i = 0; i < natom; ++i) chosen[i] |= term[i];
    return chosen;
}
