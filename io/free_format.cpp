/*
 * Turns bytes from a descriptor or from memory into names, integers and reals. Each read function
 * starts a fresh scan, takes items from it until its destinations are served, then drops the rest
 * of the line. next_item deals with separators, commas and slashes and leaves the characters of a
 * value to scan_value, whose text stays in the scan so that a repeat count can hand it out again.
 * The source carries the position, line number and end state from one read to the next.
 */
#include "io/free_format.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

#include "base/decimal.hpp"
#include "base/fail.hpp"
#include "base/text.hpp"

namespace {

constexpr int kEnd = -1;
// A number longer than this is refused rather than held whatever its size;
// a name is cut at 70 characters anyway.
constexpr size_t kMaxNumberText = 4096;

enum class ValueKind { name, integer, real };

// Shows the next byte without taking it, refilling the buffer once it is used up. The byte passes
// through unsigned char, so 0xff comes back as 255 and is not mistaken for kEnd.
int peek(Source& source) {
    while (source.pos == source.len) {
        if (source.at_eof || source.fd < 0) return kEnd;
        ssize_t n = ::read(source.fd, source.buffer.get(), source.capacity);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail_at_line(source.name, source.line_number, cannot_read(errno));
        }
        if (n == 0) {
            // The end is remembered so that later calls do not read again; a terminal could
            // otherwise deliver more input after an end-of-file key.
            source.at_eof = true;
            return kEnd;
        }
        source.pos = 0;
        source.len = static_cast<size_t>(n);
    }
    return static_cast<unsigned char>(source.buffer[source.pos]);
}

// Takes the byte that peek has just shown. It does not refill, so it must not follow a kEnd.
void advance(Source& source) {
    if (source.buffer[source.pos++] == '\n') ++source.line_number;
}

// The end of the source is no failure here, so a last line without a line feed is accepted.
void drop_rest_of_line(Source& source) {
    for (int c; (c = peek(source)) != kEnd;) {
        advance(source);
        if (c == '\n') return;
    }
}

// Blanks, tabs and, outside quotes, carriage returns.
bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The ending character stays in the source for the caller: after 1/ the slash is still there for
// next_item to end the read.
bool ends_value(int c, ValueKind kind) {
    return c == kEnd || is_blank(c) || c == '\n' || c == ',' ||
           (c == '/' && kind != ValueKind::name);
}

// One read: the state between the values it hands to its destinations.
struct Scan {
    Source& source;
    ValueKind kind;
    std::string_view what;
    bool after_comma = true;  // a comma now stands for a null value
    bool ended = false;       // a slash ended the read
    // How many more times next_item gives the last item without reading the source.
    int repeats_left = 0;
    bool repeat_null = false;
    std::string text;          // the current value
    long long value_line = 0;  // the line it stands on
};

Scan start_scan(Source& source, ValueKind kind, std::string_view what) {
    return Scan{source, kind, what, true, false, 0, false, {}, source.line_number};
}

enum class Item { value, null, end };

[[noreturn]] void fail_scan(const Scan& scan, const std::string& cause) {
    fail_at_line(scan.source.name, scan.value_line, cause + " (" + std::string(scan.what) + ")");
}

[[noreturn]] void fail_end(const Scan& scan) {
    const char* ending = scan.source.fd == 0 ? "end of input" : "end of file";
    fail_run(scan.source.name, std::string(ending) + " while reading " + std::string(scan.what));
}

// Cutting a name here keeps read_name's copy inside its field. A number cannot be cut without
// changing its value, so it fails instead.
void keep_char(Scan& scan, char c) {
    if (scan.kind == ValueKind::name) {
        if (scan.text.size() < NameField{}.size()) scan.text += c;
    } else {
        if (scan.text.size() == kMaxNumberText) {
            fail_scan(scan,
                      "a value of more than " + std::to_string(kMaxNumberText) + " characters");
        }
        scan.text += c;
    }
}

// A quoted text ends at the next single mark; a doubled mark is one mark of
// the text, and a line end inside the quotes adds nothing.
void scan_quoted(Scan& scan) {
    Source& source = scan.source;
    int mark = peek(source);
    advance(source);
    for (;;) {
        int c = peek(source);
        if (c == kEnd) fail_end(scan);
        advance(source);
        if (c == '\n') continue;
        // Drops the carriage return of a CR LF pair; the next turn drops the line feed. A carriage
        // return alone stays in the text.
        if (c == '\r' && peek(source) == '\n') continue;
        if (c == mark) {
            if (peek(source) != mark) break;
            advance(source);
        }
        keep_char(scan, static_cast<char>(c));
    }
    // Whatever follows the closing mark up to the next separator is dropped.
    while (!ends_value(peek(source), scan.kind)) advance(source);
}

bool starts_quote(int c) {
    return c == '\'' || c == '"';
}

// Reads one value (which may carry a repeat count) into scan.text.
Item scan_value(Scan& scan) {
    Source& source = scan.source;
    scan.text.clear();
    scan.value_line = source.line_number;
    if (scan.kind == ValueKind::name && starts_quote(peek(source))) {
        scan_quoted(scan);
        return Item::value;
    }
    long long count = 0;   // the value so far, read as a repeat count
    int count_digits = 0;  // its digits; -1 once it can no longer be one
    for (int c; !ends_value(c = peek(source), scan.kind);) {
        advance(source);
        // A star marks a repeat only behind plain digits. In -3*2 the sign has already set
        // count_digits to -1, so the star joins the text and to_int refuses it.
        if (c == '*' && count_digits > 0) {
            // r*v stands for r copies of v, r* for r null values.
            if (count == 0) fail_scan(scan, "a repeat count of 0");
            count_digits = -1;
            // For 3*0 this call returns the first 0, so 2 copies remain. The text is then cleared
            // because the digits kept so far were the count, not the value.
            scan.repeats_left = static_cast<int>(count) - 1;
            scan.text.clear();
            if (ends_value(peek(source), scan.kind)) {
                scan.repeat_null = true;
                return Item::null;
            }
            if (scan.kind == ValueKind::name && starts_quote(peek(source))) {
                scan_quoted(scan);
                return Item::value;
            }
            continue;
        }
        if (count_digits >= 0 && is_digit(static_cast<char>(c))) {
            // Holding the count at INT_MAX keeps the product within long long and the later cast
            // to int in range, however many digits come.
            count = std::min<long long>(count * 10 + (c - '0'), INT_MAX);
            ++count_digits;
        } else {
            count_digits = -1;
        }
        keep_char(scan, static_cast<char>(c));
    }
    return Item::value;
}

// The next value, null value or end of the read.
Item next_item(Scan& scan) {
    if (scan.repeats_left > 0) {
        --scan.repeats_left;
        return scan.repeat_null ? Item::null : Item::value;
    }
    if (scan.ended) return Item::end;
    Source& source = scan.source;
    for (;;) {
        int c = peek(source);
        if (c == kEnd) fail_end(scan);
        if (is_blank(c) || c == '\n') {
            advance(source);
        } else if (c == ',') {
            advance(source);
            // In 1,,2 the first comma follows a value and only sets after_comma; the second finds
            // it set and gives the null. The flag stays set, so yet another comma gives another
            // null.
            if (scan.after_comma) return Item::null;
            scan.after_comma = true;
        } else if (c == '/' && scan.kind != ValueKind::name) {
            advance(source);
            scan.ended = true;
            return Item::end;
        } else {
            scan.after_comma = false;
            // An earlier r* may have left this set; scan_value sets it again when the new item is
            // null.
            scan.repeat_null = false;
            return scan_value(scan);
        }
    }
}

int to_int(const Scan& scan) {
    std::string_view text = scan.text;
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) fail_scan(scan, in_quotes(text) + " is not an integer");
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!is_digit(text[i])) fail_scan(scan, in_quotes(text) + " is not an integer");
        value = value * 10 + (text[i] - '0');
        // Stopping past 2147483648 prevents overflow, while that magnitude itself goes on to the
        // range check, since its negative is INT_MIN.
        if (value > 2147483648LL) break;
    }
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) {
        fail_scan(scan, in_quotes(text) + " is outside the integer range");
    }
    return static_cast<int>(value);
}

// The sign is stripped only to recognise the words for infinity and NaN; parse_decimal_real gets
// the whole text.
double to_real(const Scan& scan, Reals reals) {
    std::string_view text = scan.text;
    std::string_view word = text;
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    const bool infinity = equal_without_case(word, "inf") || equal_without_case(word, "infinity");
    const bool nan = equal_without_case(word, "nan");
    bool beyond = false;
    std::optional<double> value;
    if (!infinity && !nan) value = parse_decimal_real(text, 0, 0, &beyond);
    if (reals == Reals::finite && (infinity || nan || beyond)) {
        fail_scan(scan, in_quotes(text) + " is not a finite number");
    }
    if (infinity) return negative ? -HUGE_VAL : HUGE_VAL;
    if (nan) return negative ? -NAN : NAN;
    // The value is also empty for infinity and NaN, so this test must come after their returns.
    if (!value) fail_scan(scan, in_quotes(text) + " is not a number");
    return *value;
}

}  // namespace

// Reads nothing until the first peek, and nothing here closes the descriptor.
Source open_source(int fd, std::string_view name) {
    Source source;
    source.fd = fd;
    source.name = std::string(name);
    source.capacity = 1 << 16;
    source.buffer = std::unique_ptr<char[]>(new char[source.capacity]);
    return source;
}

// Copies the bytes, so the view need not outlive the call. With fd left at -1, peek returns kEnd
// after the last byte.
Source memory_source(std::string_view bytes, std::string_view name) {
    Source source;
    source.name = std::string(name);
    source.capacity = bytes.size();
    source.buffer = std::make_unique<char[]>(bytes.size() + 1);
    std::memcpy(source.buffer.get(), bytes.data(), bytes.size());
    source.len = bytes.size();
    source.at_eof = true;
    return source;
}

void read_name(Source& source, NameField& field, std::string_view what) {
    Scan scan = start_scan(source, ValueKind::name, what);
    if (next_item(scan) == Item::value) {
        field.fill(' ');
        // The copy fits because keep_char stops at the field's size. An empty quoted text leaves
        // the field all blank, whereas a null leaves its old content.
        std::memcpy(field.data(), scan.text.data(), scan.text.size());
    }
    drop_rest_of_line(source);
}

void read_int(Source& source, int& value, std::string_view what) {
    Scan scan = start_scan(source, ValueKind::integer, what);
    if (next_item(scan) == Item::value) value = to_int(scan);
    drop_rest_of_line(source);
}

void read_values(Source& source, int k, double* values, std::string_view what, bool* more_on_line,
                 Reals reals) {
    Scan scan = start_scan(source, ValueKind::real, what);
    // Here k counts places, not values: with k = 3, 1,,3 fills values[0] and values[2], and 1/
    // fills only values[0].
    for (int i = 0; i < k; ++i) {
        Item item = next_item(scan);
        if (item == Item::end) break;
        if (item == Item::value) values[i] = to_real(scan, reals);
    }
    if (more_on_line) {
        // What follows the separators on this line looks like a number.
        int c = peek(source);
        // A line feed is not skipped, so the look stays on this line: for 1 2 3 4 with k = 3 it
        // stops at the 4 and reports more.
        while (c == ' ' || c == '\t' || c == '\r' || c == ',') {
            advance(source);
            c = peek(source);
        }
        *more_on_line = !scan.ended && c != kEnd &&
                        (is_digit(static_cast<char>(c)) || c == '+' || c == '-' || c == '.');
    }
    drop_rest_of_line(source);
}

// Blanks inside the name stay; an all-blank field gives an empty string.
std::string name_of(const NameField& field) {
    size_t length = field.size();
    while (length > 0 && field[length - 1] == ' ') --length;
    return std::string(field.data(), length);
}
