/*
 * Evaluates a selection over an atom table into one char per entry, 1 or 0. The text is cut into
 * words, which a recursive-descent parser reads from left to right: expression, term and factor
 * each fill a vector given by their caller, and `or` and `and` merge two such vectors entry by
 * entry. No syntax tree is built, so the word position is the state that the steps share, and a
 * step that succeeds leaves it just past what it read. The first error is kept while false travels
 * up to the top, where it becomes std::nullopt.
 */
#include "copies/part_selection.hpp"

#include <charconv>
#include <climits>
#include <initializer_list>

#include "base/fail.hpp"
#include "base/text.hpp"

namespace {

// The selection's words: runs of other bytes between blanks, and each of
// ( ) ! & | on its own.
std::vector<std::string_view> words_of(std::string_view text) {
    // The words are views into `text`, so the selection's characters must outlive them. "!(chain
    // A|resi 5)" gives "!", "(", "chain", "A", "|", "resi", "5" and ")".
    std::vector<std::string_view> words;
    auto single = [](char c) { return c == '(' || c == ')' || c == '!' || c == '&' || c == '|'; };
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        if (at == text.size()) break;
        size_t end = at + 1;
        if (!single(text[at])) {
            while (end < text.size() && text[end] != ' ' && text[end] != '\t' &&
                   !single(text[end])) {
                ++end;
            }
        }
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// Empty pieces are kept, so "ALA+" gives "ALA" and ""; the callers skip the empty ones. A text
// without '+' comes back as one piece.
std::vector<std::string_view> split_plus(std::string_view values) {
    std::vector<std::string_view> parts;
    size_t at = 0;
    for (size_t plus; (plus = values.find('+', at)) != std::string_view::npos; at = plus + 1) {
        parts.push_back(values.substr(at, plus - at));
    }
    parts.push_back(values.substr(at));
    return parts;
}

// `text` against `pattern`, where '*' stands for any run of characters;
// `fold` compares without regard to case.
bool matches(std::string_view pattern, std::string_view text, bool fold) {
    const size_t star = pattern.find('*');
    auto same = [fold](std::string_view a, std::string_view b) {
        return fold ? equal_without_case(a, b) : a == b;
    };
    if (star == std::string_view::npos) return same(pattern, text);
    const std::string_view head = pattern.substr(0, star);
    if (text.size() < head.size() || !same(head, text.substr(0, head.size()))) return false;
    const std::string_view rest = pattern.substr(star + 1);
    // Each length of the run that '*' stands for is tried, from none up to the rest of the text,
    // and the remaining pattern is matched there. The bound is <= so that an empty remainder can
    // meet the text's end: "C*" on "CA" fails at 1, where "A" is left, and holds at 2.
    for (size_t from = head.size(); from <= text.size(); ++from) {
        if (matches(rest, text.substr(from), fold)) return true;
    }
    return false;
}

// std::from_chars takes a leading '-' but not a '+', hence the skip. The whole text must be used
// up, so "10A" gives std::nullopt, as does a number too large for an int.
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

// One value of resi as PyMOL reads it: 10, 10A (that insertion code only),
// \-5 (a negative number), 10-50 or 10:50, -3-1 (from -3), -50 (up to 50)
// and 10- (from 10).
struct ResidueValue {
    int first = INT_MIN;
    int last = INT_MAX;
    char icode = 0;  // 0: any; else the one insertion code (upper case)
};

// A number whose minus sign may be written \- (as PyMOL reads a negative
// residue number where a bare - would start a range).
std::optional<int> residue_number(std::string_view text) {
    if (text.size() > 1 && text[0] == '\\' && text[1] == '-') text.remove_prefix(1);
    return whole_number(text);
}

// Tries a single number, then a number with an insertion code, then a range; `text` must not be
// empty. A bare "-50" does read as a number but is passed on to the range step, where it means up
// to 50, while "\-50" is taken here as the number -50.
bool residue_value(std::string_view text, ResidueValue& value) {
    if (auto one = residue_number(text)) {
        if (text[0] != '-') {
            value.first = value.last = *one;
            return true;
        }
    } else if (text.size() > 1 && is_letter(text.back())) {
        if (auto number = residue_number(text.substr(0, text.size() - 1))) {
            value.first = value.last = *number;
            value.icode = to_upper(text.back());
            return true;
        }
    }
    // The range's cut: a ':', or a '-' after the first number's own sign.
    size_t cut = text.find(':');
    if (cut == std::string_view::npos) {
        // Steps over the first number's own sign, so that its '-' is not taken for the cut. In
        // "-3-1" the search starts at 1 and cuts at 2, giving -3 to 1; in "\-5-\-1" it starts at 2
        // and cuts at 3, giving -5 to -1.
        size_t from = text[0] == '-' || text[0] == '\\' ? 1 : 0;
        while (from < text.size() && (text[from] == '-' || text[from] == '\\')) ++from;
        cut = text.find('-', from);
        if (cut != std::string_view::npos && cut > 0 && text[cut - 1] == '\\') {
            cut = text.find('-', cut + 1);
        }
        if (cut == std::string_view::npos && text[0] == '-') cut = 0;  // -50: up to 50
    }
    if (cut == std::string_view::npos) return false;
    const std::string_view a = text.substr(0, cut);
    const std::string_view b = text.substr(cut + 1);
    // A missing end is open: "10-" runs from 10 to INT_MAX. A cut with nothing on either side, as
    // in "-" or ":", is refused. A reversed range such as 50-10 is accepted and matches no
    // residue.
    const std::optional<int> from = a.empty() ? std::optional<int>(INT_MIN) : residue_number(a);
    const std::optional<int> to = b.empty() ? std::optional<int>(INT_MAX) : residue_number(b);
    if (!from || !to || (a.empty() && b.empty())) return false;
    value.first = *from;
    value.last = *to;
    return true;
}

// PyMOL's polymer residues (of ATOM records) and solvent.
bool is_polymer_name(std::string_view name) {
    for (std::string_view polymer :
         {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE", "LEU", "LYS",
          "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL", "MSE", "HID", "HIE", "HIP",
          "CYX", "A",   "C",   "G",   "U",   "I",   "DA",  "DC",  "DG",  "DT",  "DI"}) {
        if (name == polymer) return true;
    }
    return false;
}

bool is_solvent_name(std::string_view name) {
    for (std::string_view water : {"HOH", "WAT", "H2O", "DOD", "SOL", "TIP", "TIP2", "TIP3", "TIP4",
                                   "TIP5", "T3P", "T4P", "SPC", "SPCE"}) {
        if (name == water) return true;
    }
    return false;
}

std::string trimmed_text(const char* text, size_t size) {
    return std::string(trimmed(std::string_view(text, size)));
}

// Shown in the error for an unknown word. It is kept by hand, so a word added to factor() has to
// be added here too.
constexpr const char* kWords =
    "resn, name, chain, segi, resi, hetatm, polymer, solvent, all, none, and, or, not, "
    "parentheses";

struct Parser {
    const AtomTable& table;
    std::vector<std::string_view> words;
    size_t at = 0;
    std::string error;

    size_t natom() const { return static_cast<size_t>(table.natom); }
    // PyMOL also takes a HETATM residue of one oxygen (and hydrogens) for
    // water, whatever its name (D2O).
    bool lone_oxygen(size_t i) const {
        // Works only on tables with the extra fields, and on HETATM entries. The residue is the
        // unbroken run of entries around i with the same chain, number, insertion code and name,
        // found by walking both ways from i.
        if (!table.extras || !table.hetatm[i]) return false;
        auto same_residue = [&](size_t j) {
            return table.chain[j] == table.chain[i] &&
                   table.residue_number[j] == table.residue_number[i] &&
                   table.icode[j] == table.icode[i] &&
                   table.residue_name[j] == table.residue_name[i];
        };
        size_t first = i, end = i + 1;
        while (first > 0 && same_residue(first - 1)) --first;
        while (end < natom() && same_residue(end)) ++end;
        int oxygens = 0;
        for (size_t j = first; j < end; ++j) {
            const auto& e = table.element[j];
            // Element symbols are compared right-justified in two columns, so oxygen is " O". Any
            // other element ends the test, a blank one included: O, D, D counts one oxygen and
            // passes, a sulfate fails at its sulfur, and two oxygens fail the final count.
            const bool hydrogen = e[0] == ' ' && (e[1] == 'H' || e[1] == 'D');
            if (e[0] == ' ' && e[1] == 'O') {
                ++oxygens;
            } else if (!hydrogen) {
                return false;
            }
        }
        return oxygens == 1;
    }
    // Only looks at the word; the caller moves `at` past it. At the end of the words it is false,
    // which ends the loops in term() and expression().
    bool next_is(std::initializer_list<std::string_view> forms) const {
        if (at == words.size()) return false;
        for (std::string_view form : forms) {
            if (equal_without_case(words[at], form)) return true;
        }
        return false;
    }
    // Keeps the first message, the one nearest the cause, and returns false so that a caller can
    // report and leave in one statement.
    bool fail(std::string text) {
        if (error.empty()) error = std::move(text);
        return false;
    }

    // Marks the entries whose `field` one of the '+'-joined values matches.
    template <class Field>
    bool mark_values(std::string_view values, bool fold, const Field& field,
                     std::vector<char>& out) {
        for (std::string_view value : split_plus(values)) {
            if (value.empty()) continue;  // PyMOL reads "ALA+" as ALA
            for (size_t i = 0; i < natom(); ++i) out[i] |= matches(value, field(i), fold);
        }
        return true;
    }

    // Expects the full keyword that factor()'s alias table supplies, never a short form such as
    // "r.", and `out` already set to zeros, since every value is added with |=. The values are one
    // word, so "ALA+GLY" must be written without blanks.
    bool property(std::string_view keyword, std::vector<char>& out) {
        if (at == words.size() || words[at] == "(" || words[at] == ")") {
            std::string text = "'";
            text.append(keyword).append("' wants its values, as in ").append(keyword);
            text += keyword == "resi" ? " 10-50" : keyword == "chain" ? " A" : " HEM";
            return fail(text);
        }
        const std::string_view values = words[at++];
        if (keyword == "resn") {
            return mark_values(
                values, true, [&](size_t i) { return residue_name_of(table, i); }, out);
        }
        if (keyword == "name") {
            return mark_values(
                values, true, [&](size_t i) { return trimmed_text(table.atom_name[i].data(), 4); },
                out);
        }
        if (keyword == "chain") {
            return mark_values(
                values, false, [&](size_t i) { return chain_of(table, i); }, out);
        }
        if (keyword == "segi") {
            // Without the extra fields each segment name is empty, so only a pattern that matches
            // empty text, such as "*", selects anything.
            return mark_values(
                values, false,
                [&](size_t i) { return table.extras ? input_segid_of(table, i) : std::string(); },
                out);
        }
        for (std::string_view text : split_plus(values)) {
            if (text.empty()) continue;
            ResidueValue value;
            if (!residue_value(text, value)) {
                return fail(in_quotes(text) +
                            " is no residue number or range (10, 10A, 10-50, 10:50)");
            }
            for (size_t i = 0; i < natom(); ++i) {
                const int number = table.residue_number[i];
                // A table without the extra fields is read as having blank insertion codes, so
                // there "10" still matches and "10A" matches nothing.
                const char icode = table.extras ? to_upper(table.icode[i]) : ' ';
                // A single number without a code takes only the residue with a blank code: "10"
                // leaves out 10A. A range takes every code between its ends, so "10-50" includes
                // 10A. With a code given, number and code must both match, in either case of
                // letter.
                out[i] |= number >= value.first && number <= value.last &&
                          (value.icode == 0 ? value.first != value.last || icode == ' '
                                            : icode == value.icode);
            }
        }
        return true;
    }

    // factor: not factor | ( expression ) | keyword values | a class
    bool factor(std::vector<char>& out) {
        if (at == words.size()) return fail("it ends where a selection word was expected");
        const std::string_view word = words[at++];
        out.assign(natom(), 0);
        if (word == "!" || equal_without_case(word, "not")) {
            // `not` takes just the next factor, so "not chain A and resi 5" means (not chain A)
            // and resi 5. The inner call clears and fills `out` itself before it is flipped.
            if (!factor(out)) return false;
            for (char& c : out) c = !c;
            return true;
        }
        if (word == "(") {
            if (!expression(out)) return false;
            if (at == words.size() || words[at] != ")") return fail("a '(' without its ')'");
            ++at;
            return true;
        }
        struct Alias {
            std::string_view word, keyword;
        };
        for (const Alias& alias :
             {Alias{"resn", "resn"}, Alias{"r.", "resn"}, Alias{"name", "name"},
              Alias{"n.", "name"}, Alias{"chain", "chain"}, Alias{"c.", "chain"},
              Alias{"segi", "segi"}, Alias{"s.", "segi"}, Alias{"resi", "resi"},
              Alias{"i.", "resi"}}) {
            if (equal_without_case(word, alias.word)) return property(alias.keyword, out);
        }
        // An unknown word passes through this loop without marking anything; the list after it
        // decides whether the word is known. That keeps the verdict independent of the entries, so
        // it holds for an empty table too. "none" needs no branch, as `out` is already all zeros.
        for (size_t i = 0; i < natom(); ++i) {
            const bool atom = !table.hetatm[i];
            if (equal_without_case(word, "hetatm")) {
                out[i] = !atom;
            } else if (equal_without_case(word, "polymer")) {
                out[i] = atom && is_polymer_name(residue_name_of(table, i));
            } else if (equal_without_case(word, "solvent")) {
                out[i] = is_solvent_name(residue_name_of(table, i)) || lone_oxygen(i);
            } else if (equal_without_case(word, "all")) {
                out[i] = 1;
            }
        }
        for (std::string_view known : {"hetatm", "polymer", "solvent", "all", "none"}) {
            if (equal_without_case(word, known)) return true;
        }
        if (word == ")") return fail("a ')' without its '('");
        std::string text = in_quotes(word);
        text.append(" is no selection word; the words are (").append(kWords).append(")");
        return fail(text);
    }

    // term: factor (and factor)*
    bool term(std::vector<char>& out) {
        if (!factor(out)) return false;
        std::vector<char> more;
        while (next_is({"and", "&"})) {
            ++at;
            if (!factor(more)) return false;
            // The right side is parsed even where `out` has no entry left, because its words must
            // be consumed and checked. `more` can be reused, since factor() resets it each time.
            for (size_t i = 0; i < natom(); ++i) out[i] &= more[i];
        }
        return true;
    }

    // expression: term (or term)*
    bool expression(std::vector<char>& out) {
        // Each side of `or` is a whole term, which makes `and` bind tighter: "chain A or chain B
        // and resi 5" selects all of chain A, and residue 5 of chain B.
        if (!term(out)) return false;
        std::vector<char> more;
        while (next_is({"or", "|"})) {
            ++at;
            if (!term(more)) return false;
            for (size_t i = 0; i < natom(); ++i) out[i] |= more[i];
        }
        return true;
    }
};

}  // namespace

std::optional<std::vector<char>> select_part(const AtomTable& table, std::string_view selection,
                                             std::string& error) {
    Parser parser{table, words_of(selection), 0, {}};
    if (parser.words.empty()) {
        error = "it names nothing";
        return std::nullopt;
    }
    std::vector<char> chosen;
    if (!parser.expression(chosen)) {
        error = parser.error;
        return std::nullopt;
    }
    // The parser stops at the first word it cannot join on, so words left over are an error:
    // "chain A resi 5" stops at "resi", and "chain A)" at the unmatched ')'.
    if (parser.at < parser.words.size()) {
        const std::string word(parser.words[parser.at]);
        error = word == ")" ? "a ')' without its '('"
                            : "'" + word + "' where 'and' or 'or' was expected";
        return std::nullopt;
    }
    return chosen;
}

// Runs the full parse on a default-constructed table and drops the marks, so a selection is judged
// here by the same rules and messages as in select_part.
bool check_selection(std::string_view selection, std::string& error) {
    AtomTable none;
    return select_part(none, selection, error).has_value();
}
