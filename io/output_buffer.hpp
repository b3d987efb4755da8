// The output coordinate file: lines are formatted into one large buffer and
// written in big blocks. What the file held before is cut off behind the
// first block written, and at the end of a complete run behind the last.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct GzipWriter;
struct GzipWriterDeleter {
    void operator()(GzipWriter* writer) const;
};

struct OutputBuffer {
    int fd = -1;  // below 0: the bytes are collected in `memory` instead
    std::string name;
    int refused_errno = 0;  // why the file could not be opened for writing, if so
    bool regular = false;   // a regular file, whose length can be cut
    // Written where the user sees it, not into a temporary file: a refused
    // write or an interrupt cuts it back to its last whole line.
    bool in_place = false;
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
    size_t used = 0;
    long long written = 0;  // bytes handed to the file so far
    std::string memory;
    std::unique_ptr<GzipWriter, GzipWriterDeleter> gzip;  // compressing, when set
    // Threads that format a copy: 0 by the table's size and the cores, 1 the
    // calling thread alone, line by line.
    int parts = 0;
    std::vector<std::unique_ptr<char[]>> part_buffers;  // kept for the next copy
};

// refused_errno: 0 when fd is open for writing, else the reason it is not.
OutputBuffer open_output_buffer(int fd, std::string_view name, int refused_errno,
                                size_t capacity = 1 << 16);

// Marks `out` as written in place; `report` begins the line an interrupt
// writes ("talven: out.pdb: ").
void write_in_place(OutputBuffer& out, std::string_view report);

// From now on the bytes are written compressed, as one gzip member, to a
// fresh file (whose length is then not cut).
void compress_output(OutputBuffer& out);

// Hands bytes to the file behind those already written, past the buffer
// (which must be flushed first); a refused write ends the run.
void write_output_bytes(OutputBuffer& out, const char* bytes, size_t size);

// Before bytes are written at offsets past the buffer (pwrite).
void begin_writing_at_offsets(OutputBuffer& out);

// Counts `bytes` that were written at the end of the file by pwrite, past
// the buffer, and moves the file position behind them.
void advance_output(OutputBuffer& out, long long bytes);

// The file holds whole lines up to `length`, written at offsets before they
// are counted: where an interrupt cuts a file written in place.
void note_whole_lines_at_offsets(const OutputBuffer& out, long long length);

// Ends the run for a write at offsets refused: a file written in place is
// cut back to `whole`, the length up to which it holds whole lines.
[[noreturn]] void fail_output_write(OutputBuffer& out, int reason, long long whole);

// Lines of up to n bytes from now on: a buffer that holds fewer is flushed
// and made that large (rows with names of any length).
void hold_lines_of(OutputBuffer& out, size_t n);

// Room for n more bytes (n at most the capacity); the caller fills them all.
inline char* reserve_output(OutputBuffer& out, size_t n);

// Text of any length, in pieces the buffer holds (a name in it may be of
// any length).
void put_output_text(OutputBuffer& out, std::string_view text);

// Hands the buffered lines to the file; a refused write ends the run.
void flush_output(OutputBuffer& out);

// Flushes, leaves the file holding exactly the bytes written by this run,
// and closes it.
void finish_output(OutputBuffer& out);

inline char* reserve_output(OutputBuffer& out, size_t n) {
    if (out.used + n > out.capacity) flush_output(out);
    char* p = out.buffer.get() + out.used;
    out.used += n;
    return p;
}
