#include "io/line_reader.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Appends what the file gives to the buffer; false at the end of the file.
bool fill_buffer(LineReader& reader) {
    size_t n = read_input_bytes(reader.input, reader.buffer.get() + reader.end,
                                reader.capacity - reader.end);
    reader.end += n;
    if (n == 0) reader.at_eof = true;
    return n > 0;
}

// Drops bytes up to and including the next line feed.
void skip_rest_of_line(LineReader& reader) {
    for (;;) {
        const char* start = reader.buffer.get() + reader.begin;
        const void* feed = std::memchr(start, '\n', reader.end - reader.begin);
        if (feed) {
            reader.begin =
                static_cast<size_t>(static_cast<const char*>(feed) - reader.buffer.get()) + 1;
            reader.skipping = false;
            return;
        }
        reader.begin = reader.end = 0;
        reader.holds_start = false;
        if (reader.at_eof || !fill_buffer(reader)) {
            reader.skipping = false;
            return;
        }
    }
}

LineReader reader_of(InputBytes input, size_t capacity) {
    LineReader reader;
    reader.input = std::move(input);
    reader.name = reader.input.name;
    // Never fewer bytes than the columns an atom record is read by.
    reader.capacity = std::max(capacity, kShortestLineBuffer);
    if (reader.input.line_ends == LineEnds::unknown) {
        decide_line_ends(reader.input, reader.capacity);
    }
    if (reader.input.line_ends == LineEnds::feeds && reader.input.mapped) {
        reader.mapped = mapped_bytes(reader.input);
    } else {
        reader.buffer = std::unique_ptr<char[]>(new char[reader.capacity]);
    }
    return reader;
}

// Bit k set where bytes[k] is a line feed, for k from 0 to 63.
uint64_t feeds_in_64(const char* bytes) {
#ifdef __SSE2__
    const __m128i feed = _mm_set1_epi8('\n');
    uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
        bits |= static_cast<uint64_t>(
                    static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, feed))))
                << (16 * k);
    }
    return bits;
#else
    uint64_t bits = 0;
    for (int k = 0; k < 64; ++k) bits |= static_cast<uint64_t>(bytes[k] == '\n') << k;
    return bits;
#endif
}

// The offset in the mapped text of the next line feed at or after
// reader.at, or the text's size where none follows.
size_t next_mapped_feed(LineReader& reader) {
    const std::string_view text = reader.mapped;
    for (;;) {
        if (reader.feeds != 0) {
            const size_t feed =
                reader.scanned - 64 + static_cast<size_t>(__builtin_ctzll(reader.feeds));
            reader.feeds &= reader.feeds - 1;
            return feed;
        }
        if (text.size() - reader.scanned < 64) break;
        reader.feeds = feeds_in_64(text.data() + reader.scanned);
        reader.scanned += 64;
    }
    // The last bytes, fewer than 64.
    const size_t from = std::max(reader.at, reader.scanned);
    const void* feed = std::memchr(text.data() + from, '\n', text.size() - from);
    return feed ? static_cast<size_t>(static_cast<const char*>(feed) - text.data()) : text.size();
}

// next_line on a mapped file: a line as the buffer would give it, cut at
// its length where the line is as long or longer.
bool next_mapped_line(LineReader& reader, std::string_view& line) {
    if (reader.at == reader.mapped.size()) return false;
    const char* start = reader.mapped.data() + reader.at;
    const size_t offset = static_cast<size_t>(reader.input.range_begin) + reader.at;
    walk_mapped_to(*reader.input.mapped, reader.walk, offset);
    const size_t feed = next_mapped_feed(reader);
    size_t length = feed - reader.at;
    reader.at = feed == reader.mapped.size() ? feed : feed + 1;
    ++reader.line_number;
    if (length >= reader.capacity) {
        length = reader.capacity;
    } else if (length > 0 && start[length - 1] == '\r') {
        --length;
    }
    line = std::string_view(start, length);
    return true;
}

}  // namespace

LineReader open_line_reader(InputBytes input, size_t capacity) {
    return reader_of(std::move(input), capacity);
}

LineReader open_line_range(const InputBytes& file, long long range_begin, long long range_end,
                           size_t capacity) {
    return reader_of(open_input_range(file, range_begin, range_end), capacity);
}

bool next_line(LineReader& reader, std::string_view& line) {
    if (reader.mapped.data()) return next_mapped_line(reader, line);
    if (reader.skipping) skip_rest_of_line(reader);
    for (;;) {
        const char* start = reader.buffer.get() + reader.begin;
        size_t available = reader.end - reader.begin;
        const void* feed = std::memchr(start, '\n', available);
        size_t length;
        if (feed) {
            length = static_cast<size_t>(static_cast<const char*>(feed) - start);
            reader.begin += length + 1;
        } else if (reader.at_eof) {
            if (available == 0) return false;
            length = available;  // the last line needs no line feed
            reader.begin = reader.end;
        } else if (reader.begin == 0 && reader.end == reader.capacity) {
            length = available;  // a line longer than the buffer: keep its start
            reader.begin = reader.end;
            reader.skipping = true;
        } else {
            if (reader.begin > 0) {
                std::memmove(reader.buffer.get(), start, available);
                reader.end = available;
                reader.begin = 0;
                reader.holds_start = false;
            }
            fill_buffer(reader);
            continue;
        }
        ++reader.line_number;
        if (length > 0 && start[length - 1] == '\r' && !reader.skipping) --length;
        line = std::string_view(start, length);
        return true;
    }
}

void rewind_lines(LineReader& reader) {
    reader.begin = 0;
    reader.skipping = false;
    reader.line_number = 0;
    reader.at = 0;
    reader.scanned = 0;
    reader.feeds = 0;
    if (reader.mapped.data()) return;
    // The input goes on where the buffer ends, and lines are read from the
    // buffer's start again.
    if (reader.holds_start) return;
    rewind_input_bytes(reader.input);
    reader.end = 0;
    reader.at_eof = false;
    reader.holds_start = true;
}

void release_walked_pages(LineReader& reader) {
    if (!reader.mapped.data()) return;
    release_mapped_bytes(*reader.input.mapped, reader.walk.released_to, reader.walk.mapped_to);
    reader.walk = MappedWalk{};
}
