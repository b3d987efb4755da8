#include "cif/tokens.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "base/text.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// After a value: a blank, a comment or the end of the text.
bool ends_value(const LoopScan& scan, const char* at) {
    if (at == scan.end) return scan.at_end;
    return ends_cif_value(static_cast<unsigned char>(*at));
}

// The end of a run of '!' to '~', eight bytes at a time.
const char* end_of_run(const char* p, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr unsigned long long kOnes = 0x0101010101010101ULL;
        constexpr unsigned long long kHigh = 0x8080808080808080ULL;
        while (end - p >= 8) {
            unsigned long long word;
            std::memcpy(&word, p, 8);
            // A byte below '!' borrows, one from 0x80 up has its high bit,
            // 0x7f carries into it. A borrow or carry only reaches bytes
            // after such a byte: the lowest byte marked is the first.
            unsigned long long stop = ((word - kOnes * 0x21) | word | (word + kOnes)) & kHigh;
            if (stop != 0) return p + (std::countr_zero(stop) >> 3);
            p += 8;
        }
    }
    while (p < end && is_cif_nonblank(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// What no unquoted value starts with: a tag's, a frame reference's and a
// comment's marks, the quotes, a text field's mark.
constexpr std::string_view kMarks = "_$#'\";";

// Bytes that start an unquoted value whatever follows them: not a mark,
// not the first letter of a reserved word.
constexpr auto kPlainStart = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x21; c < 0x7f; ++c) plain[static_cast<size_t>(c)] = true;
    for (char c : kMarks) plain[static_cast<unsigned char>(c)] = false;
    for (char c : std::string_view("dlgsDLGS")) plain[static_cast<unsigned char>(c)] = false;
    return plain;
}();

}  // namespace

bool starts_reserved_word(const char* p, const char* end) {
    switch (*p | 0x20) {
        case 'd':
            return starts_with_lower(std::string_view(p, static_cast<size_t>(end - p)), "data_");
        case 'l':
            return starts_with_lower(std::string_view(p, static_cast<size_t>(end - p)), "loop_");
        case 'g':
            return starts_with_lower(std::string_view(p, static_cast<size_t>(end - p)), "global_");
        case 's':
            return starts_with_lower(std::string_view(p, static_cast<size_t>(end - p)), "save_") ||
                   starts_with_lower(std::string_view(p, static_cast<size_t>(end - p)), "stop_");
        default:
            return false;
    }
}

bool reads_as_plain_value(std::string_view text) {
    if (text.empty() || text == "." || text == "?") return false;
    if (kMarks.find(text[0]) != std::string_view::npos || text[0] == '[' || text[0] == ']') {
        return false;
    }
    for (char c : text) {
        if (!is_cif_nonblank(static_cast<unsigned char>(c))) return false;
    }
    return !starts_reserved_word(text.data(), text.data() + text.size());
}

void skip_blanks(LoopScan& scan) {
    const char* p = scan.p;
    const char* end = scan.end;
    while (p < end) {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++p;
            scan.line_start = false;
        } else if (c == '\n') {
            ++p;
            ++scan.line;
            scan.line_start = true;
        } else if (c == '#') {
            const void* feed = std::memchr(p, '\n', static_cast<size_t>(end - p));
            if (!feed) {
                p = end;
                scan.line_start = false;
                break;
            }
            p = static_cast<const char*>(feed) + 1;
            ++scan.line;
            scan.line_start = true;
        } else {
            break;
        }
    }
    scan.p = p;
}

namespace {

// Whether a plain value of a row may start at p and run to `after`.
bool starts_plain_value(const char* p, const char* after) {
    if (after - p > 4096) return false;  // value by value, which refuses one too long
    const unsigned char c = static_cast<unsigned char>(*p);
    return kPlainStart[c] || (is_cif_nonblank(c) && kMarks.find(*p) == std::string_view::npos &&
                              !starts_reserved_word(p, after));
}

// The line after a row taken at once.
bool row_taken(LoopScan& scan, const char* feed, size_t n, size_t count) {
    if (n != count) return false;
    scan.p = feed + 1;
    ++scan.line;
    scan.line_start = true;
    skip_blanks(scan);
    return true;
}

bool take_plain_row_by_bytes(LoopScan& scan, std::string_view* values, size_t count) {
    const char* p = scan.p;
    const char* const end = scan.end;
    size_t n = 0;
    for (;;) {
        const char* after = end_of_run(p + 1, end);
        if (after == end || n == count || !starts_plain_value(p, after)) return false;
        if (values) values[n] = std::string_view(p, static_cast<size_t>(after - p));
        ++n;
        p = after;
        while (p < end && *p == ' ') ++p;
        if (p == end) return false;
        // Past anything else (a tab, a carriage return) no value starts.
        if (*p == '\n') break;
    }
    return row_taken(scan, p, n, count);
}

}  // namespace

#if defined(__SSE2__)
// std::popcount calls a library function where the build does not assume
// the instruction: the sum of 16 bits by hand.
inline size_t bits_set(unsigned x) {
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0f0fu;
    return (x + (x >> 8)) & 0x1fu;
}

// The bytes that a plain value may not start with whatever follows: the
// marks, and the first letters of the reserved words.
unsigned unusual_starts(__m128i bytes) {
    const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    __m128i found = _mm_setzero_si128();
    for (char c : std::string_view("dlgs")) {
        found = _mm_or_si128(found, _mm_cmpeq_epi8(lower, _mm_set1_epi8(c)));
    }
    for (char c : kMarks) found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)));
    return static_cast<unsigned>(_mm_movemask_epi8(found));
}

// Sixteen bytes at a time: the blanks, the line feed and the bytes that no
// row of plain values holds (the other controls, from 0x7f up), each a bit.
// Without `values`, the values are only counted and their first bytes
// looked at.
bool take_plain_row(LoopScan& scan, std::string_view* values, size_t count) {
    const char* const end = scan.end;
    size_t n = 0;
    const char* start = nullptr;  // of a value that goes on
    bool open = false;            // a value goes on
    for (const char* q = scan.p;; q += 16) {
        if (end - q < 16 || (!values && q - scan.p > 4096)) {
            return take_plain_row_by_bytes(scan, values, count);
        }
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const unsigned blank =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
        const unsigned feed =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        // Compared as signed bytes: from 0x80 up is below '!' too.
        const unsigned low =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8('!'))));
        const unsigned del =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7f))));
        const unsigned first_feed = feed & (0u - feed);
        const unsigned line = first_feed != 0 ? first_feed - 1 : 0xffffu;  // before the feed
        if (((low & ~blank & ~feed) | del) & line) return false;
        const unsigned word = ~(blank | feed) & line;
        const unsigned before = (word << 1) | (open ? 1u : 0u);
        open = (word >> 15) != 0;
        if (!values) {
            const unsigned starts = word & ~before;
            for (unsigned odd = starts & unusual_starts(bytes); odd != 0; odd &= odd - 1) {
                const char* at = q + std::countr_zero(odd);
                if (!starts_plain_value(at, end_of_run(at + 1, end))) return false;
            }
            n += bits_set(starts);
            if (n > count) return false;
            if (first_feed != 0) return row_taken(scan, q + std::countr_zero(first_feed), n, count);
            continue;
        }
        unsigned marks = (word & ~before) | (~word & before & (line | first_feed));
        for (; marks != 0; marks &= marks - 1) {
            const char* at = q + std::countr_zero(marks);
            if (!start) {
                start = at;
                continue;
            }
            if (n == count || !starts_plain_value(start, at)) return false;
            values[n++] = std::string_view(start, static_cast<size_t>(at - start));
            start = nullptr;
        }
        if (first_feed != 0) return row_taken(scan, q + std::countr_zero(first_feed), n, count);
    }
}
#else
bool take_plain_row(LoopScan& scan, std::string_view* values, size_t count) {
    return take_plain_row_by_bytes(scan, values, count);
}
#endif

LoopStep next_loop_value(LoopScan& scan, LoopToken& token) {
    const char* p = scan.p;
    const char* end = scan.end;
    if (p == end) return scan.at_end ? LoopStep::loop_end : LoopStep::more;
    const char c = *p;
    if (kPlainStart[static_cast<unsigned char>(c)]) {
        // Most values: a plain word, then one blank or a line end.
        const char* after = end_of_run(p + 1, end);
        if (after < end && (*after == ' ' || *after == '\n')) {
            token.begin = p;
            token.size = static_cast<size_t>(after - p);
            token.line = scan.line;
            scan.line_start = *after == '\n';
            scan.line += scan.line_start;
            scan.p = after + 1;
            if (scan.p == end || !kPlainStart[static_cast<unsigned char>(*scan.p)])
                skip_blanks(scan);
            return LoopStep::value;
        }
    }
    const char* after;
    long long lines = 0;
    token.line = scan.line;
    if (c == '\'' || c == '"') {
        // Closed by the same quote followed by a blank, '#' or the end;
        // never past the line's end.
        const char* q = p + 1;
        for (;; ++q) {
            if (q == end || *q == '\n') {
                return c == '\'' ? LoopStep::unterminated_single : LoopStep::unterminated_double;
            }
            if (*q == c && ends_value(scan, q + 1)) break;
        }
        after = q + 1;
    } else if (c == ';' && scan.line_start) {
        // A text field runs to the next ';' that starts a line.
        const char* q = p + 1;
        for (;;) {
            const void* feed = std::memchr(q, '\n', static_cast<size_t>(end - q));
            if (!feed || static_cast<const char*>(feed) + 1 == end) {
                if (!scan.at_end) return LoopStep::more;
                // The grammar reports it where the text ends.
                token.line = scan.line + lines + (feed ? 1 : 0);
                return LoopStep::unterminated_text;
            }
            q = static_cast<const char*>(feed) + 1;
            ++lines;
            if (*q == ';') break;
        }
        after = q + 1;
    } else {
        const unsigned char u = static_cast<unsigned char>(c);
        if (is_cif_blank(u) || c == '#') {
            // Only at a window's start: the window before ended at a line
            // end, and the next line opens with a blank or a comment.
            skip_blanks(scan);
            return next_loop_value(scan, token);
        }
        if (!is_cif_nonblank(u) || c == '_' || c == '$' || c == '#' ||
            starts_reserved_word(p, end)) {
            return LoopStep::loop_end;
        }
        after = end_of_run(p + 1, end);
    }
    // A value not followed by a blank or a comment is not one of the loop.
    if (!ends_value(scan, after)) return LoopStep::loop_end;
    token.begin = p;
    token.size = static_cast<size_t>(after - p);
    scan.line += lines;
    scan.p = after;
    scan.line_start = false;
    skip_blanks(scan);
    return LoopStep::value;
}

std::string cif_value(std::string_view text) {
    if (text.empty()) return ".";
    std::string value(text.size() + 6, ' ');
    value.resize(static_cast<size_t>(put_value(value.data(), text) - value.data()));
    return value;
}
