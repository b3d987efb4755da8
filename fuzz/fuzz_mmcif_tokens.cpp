// Any bytes as the values of a loop: the fast value reader gives the values
// that gemmi's CIF grammar gives, each on its line, and ends the loop at the
// same byte; or both refuse the text, with the same report and line. So it
// does given the text in windows of a line each, wherever a window ends,
// and so with a line of plain values taken at once as a row.
#include <cstring>
#include <gemmi/cif.hpp>
#include <string>
#include <vector>

#include "cif/tokens.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

namespace pegtl = tao::pegtl;
namespace rules = gemmi::cif::rules;

struct Value {
    std::string text;
    long long line;
    size_t offset;
};

bool operator==(const Value& a, const Value& b) {
    return a.text == b.text && a.line == b.line && a.offset == b.offset;
}

struct Outcome {
    std::vector<Value> values;
    size_t end = 0;       // where the loop ends
    std::string refusal;  // with its line; empty when read
};

struct Values
    : pegtl::seq<pegtl::opt<rules::whitespace>,
                 pegtl::star<pegtl::seq<rules::loop_value, rules::ws_or_eof, pegtl::discard>>> {};

template <typename Rule>
struct Collect : pegtl::nothing<Rule> {};

template <>
struct Collect<rules::loop_value> {
    template <typename Input>
    static void apply(const Input& in, Outcome& out, const char* start) {
        out.values.push_back({in.string(), static_cast<long long>(in.iterator().line),
                              static_cast<size_t>(in.begin() - start)});
    }
};

Outcome by_grammar(const char* text, size_t size) {
    Outcome out;
    pegtl::memory_input<> in(text, size, "fuzz");
    try {
        pegtl::parse<Values, Collect, gemmi::cif::Errors>(in, out, text);
        out.end = static_cast<size_t>(in.current() - text);
        // A value that no blank follows was taken, then given back.
        while (!out.values.empty() && out.values.back().offset >= out.end) out.values.pop_back();
    } catch (const pegtl::parse_error& error) {
        out.refusal =
            std::to_string(error.positions().front().line) + ": " + std::string(error.message());
        out.values.clear();
    }
    return out;
}

// The text in one window, or (`by_lines`) in windows of a line each, as
// the loader's windows end at line feeds: the next line joins the window
// where the reader asks for more.
// With `row`, a line of that many plain values is taken at once where one
// starts, as the loader takes the rows of most files.
Outcome by_tokens(const char* text, size_t size, bool by_lines, size_t row = 0) {
    const char* const end = text + size;
    auto window_end = [&](const char* from) {
        if (!by_lines) return end;
        const void* feed = std::memchr(from, '\n', static_cast<size_t>(end - from));
        return feed ? static_cast<const char*>(feed) + 1 : end;
    };
    Outcome out;
    LoopScan scan;
    scan.p = text;
    scan.end = window_end(text);
    scan.at_end = scan.end == end;
    skip_blanks(scan);
    std::string_view row_values[4];
    for (;;) {
        const long long line = scan.line;
        const char* const row_start = scan.p;
        // Passed over without its values, the row ends where it does with them.
        LoopScan counted = scan;
        const bool passed = row > 0 && scan.line_start && scan.p != scan.end &&
                            take_plain_row(counted, nullptr, row);
        if (row > 0 && scan.line_start && scan.p != scan.end) {
            FUZZ_CHECK(take_plain_row(scan, row_values, row) == passed);
        }
        if (passed) {
            FUZZ_CHECK(counted.p == scan.p && counted.line == scan.line);
            for (size_t k = 0; k < row; ++k) {
                out.values.push_back({std::string(row_values[k]), line,
                                      static_cast<size_t>(row_values[k].data() - text)});
            }
            // Only blanks before the row's first value (a window may start
            // with the line's indent).
            for (const char* p = row_start; p < row_values[0].data(); ++p) FUZZ_CHECK(*p == ' ');
            continue;
        }
        LoopToken token;
        LoopStep step = next_loop_value(scan, token);
        if (step == LoopStep::value) {
            out.values.push_back({std::string(token.begin, token.size), token.line,
                                  static_cast<size_t>(token.begin - text)});
            continue;
        }
        if (step == LoopStep::more && !scan.at_end) {
            scan.end = window_end(scan.end);
            scan.at_end = scan.end == end;
            continue;
        }
        FUZZ_CHECK(step != LoopStep::more);
        const char* what = step == LoopStep::unterminated_single   ? "unterminated 'string'"
                           : step == LoopStep::unterminated_double ? "unterminated \"string\""
                           : step == LoopStep::unterminated_text   ? "unterminated text field"
                                                                   : nullptr;
        if (what) {
            out.refusal = std::to_string(token.line) + ": " + what;
            out.values.clear();
        } else {
            out.end = static_cast<size_t>(scan.p - text);
        }
        return out;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    Outcome grammar = by_grammar(text, size);
    for (int mode : {0, 1, 2, 3}) {
        Outcome tokens = by_tokens(text, size, mode % 2 == 1, mode >= 2 ? 1 + size % 4 : 0);
        FUZZ_CHECK(grammar.refusal == tokens.refusal);
        FUZZ_CHECK(grammar.values == tokens.values);
        if (grammar.refusal.empty()) FUZZ_CHECK(grammar.end == tokens.end);
    }
    return 0;
}
