#include "cif/atom_loop.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "base/fail.hpp"
#include "base/parts.hpp"
#include "cif/tokens.hpp"
#include "io/stretches.hpp"

namespace {

constexpr size_t kBlock = size_t{1} << 20;
// The grammar read through a buffer of this size: a longer value was
// refused, and still is.
constexpr size_t kLongestValue = size_t{8} << 20;

}  // namespace

size_t read_feed(ByteFeed& feed, char* out, size_t capacity) {
    if (feed.pending_used < feed.pending.size()) {
        size_t n = std::min(capacity, feed.pending.size() - feed.pending_used);
        std::memcpy(out, feed.pending.data() + feed.pending_used, n);
        feed.pending_used += n;
        return n;
    }
    return read_input_bytes(feed.input, out, capacity);
}

namespace {

// The text being read: whole lines, and more of them on demand.
struct Window {
    ByteFeed* feed = nullptr;
    std::unique_ptr<char[]> data;
    size_t capacity = 0;
    size_t filled = 0;
    bool ended = false;
    long long dropped = 0;  // bytes of the feed before data[0]
};

// Keeps the bytes from `keep` on and reads until a line feed comes past
// scan.end, or the end: `scan` then covers what is there. Returns how far
// the kept bytes moved back in memory.
std::ptrdiff_t read_more(Window& w, LoopScan& scan, const char* keep, std::string_view name) {
    char* old_base = w.data.get();
    const size_t drop = static_cast<size_t>(keep - old_base);
    const size_t scanned = static_cast<size_t>(scan.end - keep);
    const size_t at = static_cast<size_t>(scan.p - keep);
    std::memmove(old_base, keep, w.filled - drop);
    w.filled -= drop;
    w.dropped += static_cast<long long>(drop);
    size_t limit = 0;
    for (;;) {
        if (w.filled == w.capacity) {
            if (w.capacity > 2 * kLongestValue) {
                fail_at_line(name, scan.line,
                             "not readable: a value longer than " +
                                 std::to_string(kLongestValue >> 20) + " MiB");
            }
            std::unique_ptr<char[]> grown(new char[2 * w.capacity]);
            std::memcpy(grown.get(), w.data.get(), w.filled);
            w.data = std::move(grown);
            w.capacity *= 2;
        }
        size_t n = read_feed(*w.feed, w.data.get() + w.filled, w.capacity - w.filled);
        if (n == 0) {
            w.ended = true;
            limit = w.filled;
            break;
        }
        w.filled += n;
        const void* feed = ::memrchr(w.data.get() + scanned, '\n', w.filled - scanned);
        if (feed) {
            limit = static_cast<size_t>(static_cast<const char*>(feed) - w.data.get()) + 1;
            break;
        }
    }
    scan.p = w.data.get() + at;
    scan.end = w.data.get() + limit;
    scan.at_end = w.ended && limit == w.filled;
    return (old_base + drop) - w.data.get();
}

Window open_window(ByteFeed& feed, LoopScan& scan, std::string_view name) {
    Window w;
    w.feed = &feed;
    w.capacity = kBlock;
    w.data.reset(new char[kBlock]);
    scan.p = scan.end = w.data.get();
    read_more(w, scan, w.data.get(), name);
    return w;
}

enum class RowsEnd {
    loop_end,   // a value does not follow
    clean_end,  // a stretch ended after a whole row
    torn_end,   // a stretch ended inside a row or a text field
    abandoned,  // an earlier stretch ended the loop
};

struct RowsResult {
    RowsEnd how = RowsEnd::loop_end;
    long long offset = 0;  // of the loop's end, in the feed
    long long line = 0;    // of the loop's or stretch's end
    bool line_start = false;
};

[[noreturn]] void fail_grammar(std::string_view name, long long line, std::string_view what) {
    fail_at_line(name, line, "not valid mmCIF: " + std::string(what));
}

// A row a line, taken at once where the line holds one of plain values
// (take_plain_row): into `rows`, or without them only passed over.
bool take_line_row(LoopScan& scan, AtomRows* rows, RowValues& row, const std::vector<int>& items,
                   std::vector<std::string_view>& line_values) {
    const long long line = scan.line;
    if (!take_plain_row(scan, rows ? line_values.data() : nullptr, items.size())) return false;
    if (!rows) return true;
    for (size_t c = 0; c < items.size(); ++c) {
        const int item = items[c];
        if (item == kNoItem) continue;
        RowValue& value = row[static_cast<size_t>(item)];
        value.text = line_values[c];
        value.null = value.text.size() == 1 && (value.text[0] == '?' || value.text[0] == '.');
        value.line = line;
    }
    take_row(*rows, row);
    return true;
}

// Rows from the window on. A stretch (`torn` set) may end inside a row:
// that is no failure, only a stretch to read again with the ones before.
RowsResult read_rows(Window& w, LoopScan& scan, AtomRows* rows, std::string_view name,
                     const std::vector<int>& items, bool stretch, bool first_is_value,
                     const Stretches* stretches, size_t index, LoopValues* values = nullptr) {
    RowValues row{};
    size_t column = 0;
    const size_t columns = items.size();
    const char* row_start = scan.p;
    long long last_value_line = 0;
    bool any_value = false;
    RowsResult result;
    // Rows a line, as most files write them, are taken a line at a time.
    std::vector<std::string_view> line_values(columns);
    for (;;) {
        if (!values && column == 0 && scan.line_start && scan.p != scan.end) {
            const long long line = scan.line;
            if (take_line_row(scan, rows, row, items, line_values)) {
                any_value = true;
                last_value_line = line;
                continue;
            }
        }
        LoopToken token;
        LoopStep step = next_loop_value(scan, token);
        if (step == LoopStep::value) {
            if (token.size > kLongestValue) {
                fail_at_line(name, token.line,
                             "not readable: a value longer than " +
                                 std::to_string(kLongestValue >> 20) + " MiB");
            }
            any_value = true;
            last_value_line = token.line;
            if (!rows) {
                // Counted, so that a loop that ends inside a row is refused.
                if (++column == columns) column = 0;
                if (values) {
                    RowValue value =
                        value_of_token(std::string_view(token.begin, token.size), token.line);
                    values->text.emplace_back(value.text);
                    values->null.push_back(value.null);
                }
                continue;
            }
            if (column == 0) row_start = token.begin;
            int item = items[column];
            if (item != kNoItem) {
                row[static_cast<size_t>(item)] =
                    value_of_token(std::string_view(token.begin, token.size), token.line);
            }
            last_value_line = token.line;
            if (++column == columns) {
                take_row(*rows, row);
                column = 0;
            }
            continue;
        }
        switch (step) {
            case LoopStep::more: {
                if (stretches && ended_before(*stretches, index)) {
                    result.how = RowsEnd::abandoned;
                    return result;
                }
                const char* keep = column == 0 ? scan.p : row_start;
                std::ptrdiff_t moved = read_more(w, scan, keep, name);
                row_start -= moved;
                // The row's values so far lie in the kept bytes.
                for (size_t c = 0; c < column; ++c) {
                    int item = items[c];
                    if (item == kNoItem) continue;
                    RowValue& value = row[static_cast<size_t>(item)];
                    value.text = std::string_view(value.text.data() - moved, value.text.size());
                }
                continue;
            }
            case LoopStep::unterminated_text:
                if (stretch) {
                    result.how = RowsEnd::torn_end;
                    return result;
                }
                fail_grammar(name, token.line, "unterminated text field");
            case LoopStep::unterminated_single:
                fail_grammar(name, token.line, "unterminated 'string'");
            case LoopStep::unterminated_double:
                fail_grammar(name, token.line, "unterminated \"string\"");
            default:
                break;
        }
        // The loop ends, or the stretch does.
        if (stretch && scan.p == scan.end) {
            result.how = column == 0 ? RowsEnd::clean_end : RowsEnd::torn_end;
            result.line = scan.line;
            return result;
        }
        if (first_is_value && !any_value) {
            // The value the grammar began the loop with is not followed by
            // a blank: the loop has no values at all.
            fail_grammar(name, scan.line, "parse error");
        }
        if (column != 0 && !rows) {
            fail_at_line(name, last_value_line,
                         "not valid mmCIF: a loop ends inside a row (" + std::to_string(column) +
                             " of its " + std::to_string(columns) + " values)");
        }
        if (column != 0) {
            fail_at_line(
                name, last_value_line,
                "the atom records (_atom_site) end inside a row: " + std::to_string(column) +
                    " of its " + std::to_string(columns) + " values");
        }
        result.how = RowsEnd::loop_end;
        result.offset = w.dropped + (scan.p - w.data.get());
        result.line = scan.line;
        result.line_start = scan.line_start;
        return result;
    }
}

AtomRows rows_like(const AtomRows& rows) {
    AtomRows fresh;
    fresh.name = rows.name;
    fresh.has = rows.has;
    fresh.ligand_entities = rows.ligand_entities;
    fresh.table.extras = rows.table.extras;
    fresh.every_position = rows.every_position;
    return fresh;
}

// The line start at or after `from` whose line does not open with ';' (it
// might close a text field).
long long row_cut(const InputBytes& file, long long from, long long size) {
    long long cut = line_start_after(file, from, size);
    for (int tries = 0; tries < 64 && cut < size; ++tries) {
        InputBytes probe = open_input_range(file, cut, cut + 1);
        char first = 0;
        if (read_input_bytes(probe, &first, 1) == 1 && first != ';') break;
        cut = line_start_after(file, cut, size);
    }
    return cut;
}

// Whether the line at `start` holds `columns` values: the rows of a loop
// as most files write them, a row a line.
bool line_has_columns(const InputBytes& file, long long start, size_t columns) {
    char text[4096];
    InputBytes probe = open_input_range(file, start, start + static_cast<long long>(sizeof text));
    size_t n = read_input_bytes(probe, text, sizeof text);
    const char* feed = static_cast<const char*>(std::memchr(text, '\n', n));
    if (!feed) return false;
    LoopScan scan;
    scan.p = text;
    scan.end = feed + 1;
    scan.at_end = true;
    skip_blanks(scan);
    size_t values = 0;
    LoopToken token;
    while (scan.p < scan.end && next_loop_value(scan, token) == LoopStep::value) ++values;
    return values == columns && scan.p == scan.end;
}

// Where the loop's rows seem to end, so that the stretches share them: the
// rows are taken to be a row a line, up to the first line of another form.
// Only the sharing depends on it.
long long likely_loop_end(const InputBytes& file, long long begin, long long size, size_t columns) {
    long long low = begin;
    long long high = size;
    while (high - low > (64 << 10)) {
        long long middle = low + (high - low) / 2;
        long long start = line_start_after(file, middle, size);
        if (start < size && line_has_columns(file, start, columns)) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return high;
}

// The bytes of a line at the loop's start, from its first lines, where
// there are enough of them to tell; else 0.
long long bytes_per_line(const InputBytes& file, long long begin, long long end) {
    std::vector<char> text(size_t{1} << 16);
    InputBytes probe =
        open_input_range(file, begin, std::min(end, begin + static_cast<long long>(text.size())));
    const size_t n = read_input_bytes(probe, text.data(), text.size());
    const char* const end_of_text = text.data() + n;
    long long lines = 0;
    size_t last = 0;
    const char* p = text.data();
    while (const void* feed = std::memchr(p, '\n', static_cast<size_t>(end_of_text - p))) {
        p = static_cast<const char*>(feed) + 1;
        ++lines;
        last = static_cast<size_t>(p - text.data());
    }
    return lines < 64 ? 0 : static_cast<long long>(last) / lines;
}

// One table for the entries of every stretch, each given room for its
// rows, a row a line, from the loop's first lines: the stretches' entries
// are then moved together where they are, rather than copied into a table
// of their own. A stretch with more rows puts the rest in its own table.
bool share_one_table(std::vector<AtomRows>& parts, AtomTable& shared, const Stretches& stretches,
                     const InputBytes& file, long long loop_end) {
    const long long line_bytes = bytes_per_line(file, stretches.parts[0].begin, loop_end);
    if (line_bytes == 0) return false;
    std::vector<size_t> rooms(parts.size());
    size_t all = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
        const Stretch& stretch = stretches.parts[k];
        long long bytes = (k + 1 < parts.size() ? stretch.end : loop_end) - stretch.begin;
        size_t rows = static_cast<size_t>(std::max(bytes, 0LL) / line_bytes);
        rooms[k] = rows + rows / 16 + 1024;
        all += rooms[k];
    }
    if (all > size_t{INT_MAX}) return false;
    shared.extras = parts[0].table.extras;
    size_t capacity = 0;
    reserve_entries(shared, capacity, all, file.name);
    if (capacity < all) return false;
    size_t first = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
        parts[k].shared = &shared;
        parts[k].shared_first = first;
        parts[k].shared_room = rooms[k];
        first += rooms[k];
    }
    return true;
}

// Reads one stretch as though a row began at its start, its lines counted
// from `line`: 1, but for the first, which starts where the grammar left.
RowsResult read_stretch(const Stretch& stretch, AtomRows* rows, std::string_view name,
                        const LoopStart& start, const InputBytes& file, bool last, bool first,
                        const Stretches& stretches, size_t index) {
    ByteFeed feed;
    feed.input = open_input_range(file, stretch.begin, stretch.end);
    LoopScan scan;
    scan.line = first ? start.line : 1;
    scan.line_start = first ? start.line_start : true;
    Window w = open_window(feed, scan, name);
    return read_rows(w, scan, rows, name, start.items, !last, first, &stretches, index);
}

// A plain file's loop in stretches at line starts, each read on its own
// thread as though a row began there. Whether one did is known once the
// stretch before has been read: it must end after a whole row. Where one
// does not, or the loop is short, returns false and leaves `rows` as it was.
// Without rows, the loop is only passed over.
bool read_in_stretches(ByteFeed& feed, const LoopStart& start, AtomRows* rows, LoopEnd& end) {
    InputBytes& input = feed.input;
    struct stat status;
    if (start.offset < 0 || is_compressed(input) || ::fstat(input.fd, &status) != 0 ||
        !S_ISREG(status.st_mode)) {
        return false;
    }
    const long long size = static_cast<long long>(status.st_size);
    // A range, as the text after an earlier loop read in stretches is, will
    // do where it runs to the file's end: the offsets are the file's.
    if (input.ranged && input.range_end < size) return false;
    const size_t count = usable_cores();
    if (count < 2 || size - start.offset < kStretchedFrom) return false;
    const long long loop_end = likely_loop_end(input, start.offset, size, start.items.size());
    if (loop_end - start.offset < kStretchedFrom) return false;
    Stretches stretches;
    cut_stretches(stretches, start.offset, loop_end, count,
                  [&](long long from) { return row_cut(input, from - 1, size); });
    std::vector<AtomRows> parts;
    for (size_t k = 0; rows && k < count; ++k) parts.push_back(rows_like(*rows));
    AtomTable shared;
    const bool sharing = rows && share_one_table(parts, shared, stretches, input, loop_end);
    for (size_t k = 0; rows && !sharing && k < count; ++k) {
        // A row takes some 40 bytes at least, mostly 80 and more: room for
        // the rows of a stretch of short rows from the start.
        const Stretch& stretch = stretches.parts[k];
        long long bytes = (k + 1 < count ? stretch.end : loop_end) - stretch.begin;
        reserve_entries(parts[k].table, parts[k].capacity, static_cast<size_t>(bytes / 40) + 1,
                        input.name);
    }
    std::vector<RowsResult> results(count);
    read_stretches(stretches, [&](size_t k) {
        results[k] = read_stretch(stretches.parts[k], rows ? &parts[k] : nullptr, input.name, start,
                                  input, k + 1 == count, k == 0, stretches, k);
        if (results[k].how == RowsEnd::loop_end) end_text_at(stretches, k);
    });
    // In file order: each stretch counts only if the one before ended
    // after a whole row.
    size_t last = 0;
    long long end_line = 0;
    const Joined joined = join_in_file_order(stretches, [&](size_t k, long long lines_before) {
        const RowsResult& result = results[k];
        if (result.how == RowsEnd::torn_end || result.how == RowsEnd::abandoned) {
            return JoinStep{Joined::unjoinable, 0};
        }
        if (result.how == RowsEnd::clean_end) return JoinStep{Joined::go_on, result.line - 1};
        last = k;
        end_line = lines_before + result.line;
        return JoinStep{Joined::ended, 0};
    });
    if (joined != Joined::ended) return false;
    parts.resize(last + 1);
    if (rows) {
        join_atom_rows(parts);
        *rows = std::move(parts[0]);
    }
    const RowsResult& result = results[last];
    const long long offset = stretches.parts[last].begin + result.offset;
    InputBytes rest = open_input_range(input, offset, LLONG_MAX);
    feed.input = std::move(rest);
    feed.pending.clear();
    feed.pending_used = 0;
    if (!result.line_start) feed.pending.push_back(' ');
    end.line = end_line;
    end.offset = offset - static_cast<long long>(feed.pending.size());
    return true;
}

}  // namespace

LoopEnd read_loop(ByteFeed& feed, const LoopStart& start, AtomRows* rows, LoopValues* values) {
    LoopEnd end;
    // A loop whose values are kept is small: one stretch.
    if (!values && read_in_stretches(feed, start, rows, end)) return end;
    LoopScan scan;
    scan.line = start.line;
    scan.line_start = start.line_start;
    const std::string name = feed.input.name;
    Window w = open_window(feed, scan, name);
    RowsResult result =
        read_rows(w, scan, rows, name, start.items, false, true, nullptr, 0, values);
    std::string pending = result.line_start ? "" : " ";
    pending.append(scan.p, static_cast<size_t>(w.data.get() + w.filled - scan.p));
    pending.append(feed.pending, feed.pending_used, std::string::npos);
    feed.pending = std::move(pending);
    feed.pending_used = 0;
    end.line = result.line;
    if (start.offset >= 0) end.offset = start.offset + result.offset - (result.line_start ? 0 : 1);
    return end;
}
