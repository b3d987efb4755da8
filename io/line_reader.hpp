// Lines of a file through one fixed buffer: no allocation per line, any
// bytes, any line length. A line longer than the buffer is cut to the
// buffer's length (at least 128 bytes), beyond the columns that a
// coordinate record uses. A mapped file's lines are views of its pages, cut
// alike, without the buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/input_bytes.hpp"

// The fewest bytes a line reader's buffer holds.
inline constexpr size_t kShortestLineBuffer = 128;

struct LineReader {
    InputBytes input;  // the file, or the text it decompresses to
    std::string name;
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
    size_t begin = 0;  // first byte not yet handed out
    size_t end = 0;    // one past the last byte read
    bool at_eof = false;
    bool skipping = false;    // dropping the rest of a line cut at capacity
    bool holds_start = true;  // the buffer begins with the first byte of the input
    long long line_number = 0;
    // A mapped file whose lines end in line feeds: its text and the next
    // line's offset in it.
    std::string_view mapped;
    size_t at = 0;
    MappedWalk walk;
    // The line feeds among the 64 bytes before `scanned` not yet handed
    // out, a bit each: found 64 bytes at a time, far cheaper than a search
    // for every line.
    size_t scanned = 0;
    uint64_t feeds = 0;
};

// Reads `input` from its first byte (any bytes looked at first included).
LineReader open_line_reader(InputBytes input, size_t capacity = 1 << 20);

// Reads bytes range_begin up to range_end of `file`, a plain regular file,
// by offset: readers of stretches of one file may run on several threads. The
// range should start at a line's start; line numbers count from 1 there.
LineReader open_line_range(const InputBytes& file, long long range_begin, long long range_end,
                           size_t capacity = 1 << 20);

// The next line without its line feed, and without a carriage return just
// before it; false at the end of the file. The view lives until the next
// call. A read error ends the run with a report naming the file.
bool next_line(LineReader& reader, std::string_view& line);

// Back to the first line (of a range: its first line), numbered 1 again; a
// file that cannot go back ends the run. While the buffer still holds the
// input's start, the file is not read again for it: a small file is read
// once for both passes, and a look at its first lines costs no second read.
void rewind_lines(LineReader& reader);

// Gives back the pages of a mapped file that the reader holds mapped ahead
// and behind, once it has read what it will: the file's pages then do not
// stay in memory beside the table while other readers go on.
void release_walked_pages(LineReader& reader);
