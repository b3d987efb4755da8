#include "formats/mmcif_atom_loop.hpp"

#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "base/fail.hpp"
#include "base/parts.hpp"
#include "formats/mmcif_tokens.hpp"

namespace {

constexpr size_t kBlock = size_t{1} << 20;
// The grammar read through a buffer of this size: a longer value was
// refused, and still is.
constexpr size_t kLongestValue = size_t{8} << 20;
// A shorter loop is read before extra threads would pay for their start.
constexpr long long kSmallLoop = 4LL << 20;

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
                fail_run(name, "line " + std::to_string(scan.line) +
                                   ": not readable: a value longer than " +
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
    fail_run(name, "line " + std::to_string(line) + ": not valid mmCIF: " + std::string(what));
}

// Rows from the window on. A stretch (`torn` set) may end inside a row:
// that is no failure, only a stretch to read again with the ones before.
RowsResult read_rows(Window& w, LoopScan& scan, AtomRows* rows, std::string_view name,
                     const std::vector<int>& items, bool stretch, bool first_is_value,
                     const std::atomic<size_t>* first_end, size_t index) {
    RowValues row{};
    size_t column = 0;
    const size_t columns = items.size();
    const char* row_start = scan.p;
    long long last_value_line = 0;
    bool any_value = false;
    RowsResult result;
    for (;;) {
        LoopToken token;
        LoopStep step = next_loop_value(scan, token);
        if (step == LoopStep::value) {
            if (token.size > kLongestValue) {
                fail_run(name, "line " + std::to_string(token.line) +
                                   ": not readable: a value longer than " +
                                   std::to_string(kLongestValue >> 20) + " MiB");
            }
            any_value = true;
            if (!rows) continue;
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
                if (first_end && first_end->load(std::memory_order_relaxed) < index) {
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
        if (column != 0) {
            fail_run(name, "line " + std::to_string(last_value_line) +
                               ": the atom records (_atom_site) end inside a row: " +
                               std::to_string(column) + " of its " + std::to_string(columns) +
                               " values");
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

void note_end(std::atomic<size_t>& first, size_t index) {
    size_t seen = first.load();
    while (index < seen && !first.compare_exchange_weak(seen, index)) {
    }
}

// The line start at or after `from` whose line does not open with ';' (it
// might close a text field).
long long row_cut(int fd, std::string_view name, long long from, long long size) {
    long long cut = line_start_after(fd, name, from, size);
    for (int tries = 0; tries < 64 && cut < size; ++tries) {
        InputBytes probe = open_input_range(fd, name, cut, cut + 1);
        char first = 0;
        if (read_input_bytes(probe, &first, 1) == 1 && first != ';') break;
        cut = line_start_after(fd, name, cut, size);
    }
    return cut;
}

// Whether the line at `start` holds `columns` values: the rows of a loop
// as most files write them, a row a line.
bool line_has_columns(int fd, std::string_view name, long long start, size_t columns) {
    char text[4096];
    InputBytes probe =
        open_input_range(fd, name, start, start + static_cast<long long>(sizeof text));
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
long long likely_loop_end(int fd, std::string_view name, long long begin, long long size,
                          size_t columns) {
    long long low = begin;
    long long high = size;
    while (high - low > (64 << 10)) {
        long long middle = low + (high - low) / 2;
        long long start = line_start_after(fd, name, middle, size);
        if (start < size && line_has_columns(fd, name, start, columns)) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return high;
}

struct Stretch {
    long long begin = 0;
    long long end = LLONG_MAX;
    RowsResult result;
    std::exception_ptr failure;
};

void read_stretch(Stretch& stretch, AtomRows* rows, std::string_view name, const LoopStart& start,
                  int fd, bool last, bool first, long long line,
                  const std::atomic<size_t>* first_end, size_t index) {
    ByteFeed feed;
    feed.input = open_input_range(fd, name, stretch.begin, stretch.end);
    LoopScan scan;
    scan.line = line;
    scan.line_start = first ? start.line_start : true;
    Window w = open_window(feed, scan, name);
    stretch.result = read_rows(w, scan, rows, name, start.items, !last, first, first_end, index);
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
    if (count < 2 || size - start.offset < kSmallLoop) return false;
    const long long loop_end =
        likely_loop_end(input.fd, input.name, start.offset, size, start.items.size());
    if (loop_end - start.offset < kSmallLoop) return false;
    std::vector<Stretch> stretches(count);
    long long begin = start.offset;
    for (size_t k = 0; k < count; ++k) {
        stretches[k].begin = begin;
        if (k + 1 < count) {
            long long share = (loop_end - start.offset) / static_cast<long long>(count);
            long long cut = start.offset + share * static_cast<long long>(k + 1);
            stretches[k].end = cut <= begin ? begin : row_cut(input.fd, input.name, cut - 1, size);
            begin = stretches[k].end;
        }
    }
    std::vector<AtomRows> parts;
    for (size_t k = 0; rows && k < count; ++k) {
        parts.push_back(rows_like(*rows));
        // A row takes some 40 bytes at least, mostly 80 and more: room for
        // the rows of a stretch of short rows from the start.
        long long bytes = (k + 1 < count ? stretches[k].end : loop_end) - stretches[k].begin;
        reserve_entries(parts[k].table, parts[k].capacity, static_cast<size_t>(bytes / 40) + 1,
                        input.name);
    }
    std::atomic<size_t> first_end{count};
    run_parts(count, [&](size_t k) {
        try {
            read_stretch(stretches[k], rows ? &parts[k] : nullptr, input.name, start, input.fd,
                         k + 1 == count, k == 0, k == 0 ? start.line : 1, &first_end, k);
            if (stretches[k].result.how == RowsEnd::loop_end) note_end(first_end, k);
        } catch (...) {
            stretches[k].failure = std::current_exception();
            note_end(first_end, k);
        }
    });
    // In file order: each stretch counts only if the one before ended
    // after a whole row.
    long long line = start.line;  // at the stretch's start
    for (size_t k = 0; k < count; ++k) {
        Stretch& stretch = stretches[k];
        const long long first_line = k == 0 ? 1 : line;
        if (stretch.failure) {
            if (k > 0) {
                // Its reports count lines from its start: read it again
                // knowing where that is.
                AtomRows again = rows ? rows_like(*rows) : AtomRows();
                Stretch copy = stretch;
                read_stretch(copy, rows ? &again : nullptr, input.name, start, input.fd,
                             k + 1 == count, false, line, nullptr, k);
            }
            std::rethrow_exception(stretch.failure);
        }
        const RowsResult& result = stretch.result;
        if (result.how == RowsEnd::torn_end || result.how == RowsEnd::abandoned) return false;
        const long long at = result.line + first_line - 1;
        if (result.how == RowsEnd::clean_end) {
            line = at;
            continue;
        }
        parts.resize(k + 1);
        if (rows) {
            join_atom_rows(parts);
            *rows = std::move(parts[0]);
        }
        const long long offset = stretch.begin + result.offset;
        InputBytes rest = open_input_range(input.fd, input.name, offset, LLONG_MAX);
        feed.input = std::move(rest);
        feed.pending.clear();
        feed.pending_used = 0;
        if (!result.line_start) feed.pending.push_back(' ');
        end.line = at;
        end.offset = offset - static_cast<long long>(feed.pending.size());
        return true;
    }
    return false;
}

}  // namespace

LoopEnd read_loop(ByteFeed& feed, const LoopStart& start, AtomRows* rows) {
    LoopEnd end;
    if (read_in_stretches(feed, start, rows, end)) return end;
    LoopScan scan;
    scan.line = start.line;
    scan.line_start = start.line_start;
    const std::string name = feed.input.name;
    Window w = open_window(feed, scan, name);
    RowsResult result = read_rows(w, scan, rows, name, start.items, false, true, nullptr, 0);
    std::string pending = result.line_start ? "" : " ";
    pending.append(scan.p, static_cast<size_t>(w.data.get() + w.filled - scan.p));
    pending.append(feed.pending, feed.pending_used, std::string::npos);
    feed.pending = std::move(pending);
    feed.pending_used = 0;
    end.line = result.line;
    if (start.offset >= 0) end.offset = start.offset + result.offset - (result.line_start ? 0 : 1);
    return end;
}
