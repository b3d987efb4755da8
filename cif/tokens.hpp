// The values of an mmCIF loop read at the speed of the bytes: the same
// values, and the same place where the loop ends, as gemmi's CIF grammar
// gives, without matching it rule by rule.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

// The grammar's sorts of characters, which the writer follows too, so that
// every value it writes reads back.
// A blank: space, tab or line end.
inline bool is_cif_blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// '!' to '~': what an unquoted value is made of.
inline bool is_cif_nonblank(unsigned char c) {
    return static_cast<unsigned char>(c - 0x21) < 0x5e;
}

// What ends a value: a blank or a comment. A quote followed by one of these
// closes a quoted value, whatever comes after.
inline bool ends_cif_value(unsigned char c) {
    return is_cif_blank(c) || c == '#';
}

// data_, loop_, global_, save_ or stop_, in any case, at p: no value starts
// there.
bool starts_reserved_word(const char* p, const char* end);

// A value that every reader takes as it stands, wherever it stands: '!' to
// '~' only, no quote, tag, comment or text-field mark first (nor CIF 2's
// list brackets), not "." or "?" (which mean no value), not a reserved
// word. What the writer writes unquoted.
bool reads_as_plain_value(std::string_view text);

// A quoted value ends at the quote that a blank or a comment follows, and
// never takes a line end in.
inline bool can_quote(std::string_view text, char quote) {
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\n') return false;
        if (text[k] == quote && k + 1 < text.size() &&
            ends_cif_value(static_cast<unsigned char>(text[k + 1]))) {
            return false;
        }
    }
    return text.empty() || text.back() != quote;
}

inline char* put_text(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// `text` as a value that reads back as it is: plain, in the quote that
// can hold it, or else as a text field, on lines of its own (no value ends
// it, as no line of `text` starts with ';'). The longest form: text + 5.
inline char* put_value(char* out, std::string_view text) {
    if (reads_as_plain_value(text)) return put_text(out, text);
    for (char quote : {'\'', '"'}) {
        if (can_quote(text, quote)) {
            *out++ = quote;
            out = put_text(out, text);
            *out++ = quote;
            return out;
        }
    }
    out = put_text(out, "\n;");
    out = put_text(out, text);
    return put_text(out, "\n;\n");
}

// A CIF value for `text`: as it is where the grammar reads it so, else in
// quotes (or as a text field where no quote can hold it); "." for nothing.
std::string cif_value(std::string_view text);

// A window of the text: [p, end). It ends just past a line feed, or at the
// end of what is read (`at_end`: the file's or the stretch's), so that
// only a text field can run past it.
struct LoopScan {
    const char* p = nullptr;
    const char* end = nullptr;
    bool at_end = false;
    bool line_start = true;  // p starts a line
    long long line = 1;      // of p
};

enum class LoopStep {
    value,                // `token` is the next value; p is past it and the blanks after it
    loop_end,             // no value starts at p: the loop ends there
    more,                 // p is the window's end, or a text field runs past it from p
    unterminated_single,  // a quoted value or text field without its end
    unterminated_double,
    unterminated_text,
};

struct LoopToken {
    const char* begin = nullptr;  // as written: quotes and text-field marks included
    size_t size = 0;
    long long line = 0;
};

// The value at p, after any blanks and comments there (a window may start
// with them: a row indented, a text field closed at the window's end). On an
// unterminated value, `token.line` is the line the grammar reports: that
// of a quote, the last one of a text field.
LoopStep next_loop_value(LoopScan& scan, LoopToken& token);

// Where the line at p, at a row's start, holds `count` unquoted values
// and nothing else, each one the grammar reads as a plain value of the
// loop, with blanks between them: the row as most files write it. Puts
// them in `values` (without it, only counts them) and passes over the line
// and the blanks after it, as next_loop_value would value by value; else
// false, and `scan` as it was.
bool take_plain_row(LoopScan& scan, std::string_view* values, size_t count);

// Passes over blanks, line ends and comments from p.
void skip_blanks(LoopScan& scan);
