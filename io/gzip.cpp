#include "io/gzip.hpp"

#include <isa-l/igzip_lib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/fail.hpp"
#include "base/write_all.hpp"

// Inflated by ISA-L's igzip, about three times as fast as zlib on the
// archive's files (zlib compresses the output).
struct GzipStream {
    int fd = -1;
    std::string name;
    inflate_state z{};
    std::unique_ptr<unsigned char[]> input;
    size_t input_capacity = 0;
    bool file_ended = false;    // the compressed file has been read to its end
    bool member_ended = false;  // between members: the last one ended cleanly
    bool flags_read = false;    // the member's header flags have been checked
    bool finished = false;      // nothing follows the last member
};

namespace {

constexpr size_t kCompressedChunk = size_t{256} << 10;

[[noreturn]] void fail_corrupt(const GzipStream& stream) {
    fail_run(stream.name, "compressed data is corrupt");
}

[[noreturn]] void fail_truncated(const GzipStream& stream) {
    fail_run(stream.name, "ends before the end of its compressed data");
}

// More compressed bytes behind what inflate has not used yet; false at the
// end of the file.
bool refill(GzipStream& stream) {
    if (stream.file_ended) return false;
    if (stream.z.avail_in > 0) {
        std::memmove(stream.input.get(), stream.z.next_in, stream.z.avail_in);
    }
    stream.z.next_in = stream.input.get();
    for (;;) {
        ssize_t n = ::read(stream.fd, stream.input.get() + stream.z.avail_in,
                           stream.input_capacity - stream.z.avail_in);
        if (n > 0) {
            stream.z.avail_in += static_cast<uint32_t>(n);
            return true;
        }
        if (n == 0) {
            stream.file_ended = true;
            return false;
        }
        if (errno == EINTR) continue;
        fail_run(stream.name, cannot_read(errno));
    }
}

// Gzip members only, not raw deflate or zlib streams: the header read and
// the trailer's checksum and length checked.
void start_member(GzipStream& stream) {
    isal_inflate_reset(&stream.z);
    stream.z.crc_flag = ISAL_GZIP;
    stream.flags_read = false;
}

// igzip passes over the flags that the format reserves; they mean a header
// this reader does not know, as gzip itself says.
void refuse_reserved_flags(GzipStream& stream) {
    constexpr size_t kFlagsAt = 3;
    while (stream.z.avail_in <= kFlagsAt) {
        if (!refill(stream)) return;  // the member ends in its header
    }
    if (stream.z.next_in[kFlagsAt] & 0xe0) fail_corrupt(stream);
    stream.flags_read = true;
}

// After a member: another member, or the end. Zero bytes after the last
// member (padding that some writers add) are no member.
bool next_member_follows(GzipStream& stream) {
    for (;;) {
        while (stream.z.avail_in > 0 && *stream.z.next_in == 0) {
            ++stream.z.next_in;
            --stream.z.avail_in;
        }
        // A byte other than zero counts as the start of a member. If it starts none, inflate
        // rejects the header and the run ends with the report of corrupt data.
        if (stream.z.avail_in > 0) return true;
        if (!refill(stream)) return false;
    }
}

}  // namespace

bool has_gzip_magic(const unsigned char* bytes, size_t size) {
    return size >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

GzipStream* open_gzip_stream(int fd, std::string_view name) {
    auto stream = std::make_unique<GzipStream>();
    stream->fd = fd;
    stream->name = std::string(name);
    stream->input_capacity = kCompressedChunk;
    stream->input.reset(new unsigned char[kCompressedChunk]);
    start_member(*stream);
    return stream.release();
}

void close_gzip_stream(GzipStream* stream) {
    delete stream;
}

size_t read_gzip(GzipStream& stream, char* out, size_t capacity) {
    size_t produced = 0;
    while (produced < capacity && !stream.finished) {
        if (stream.member_ended) {
            if (!next_member_follows(stream)) {
                stream.finished = true;
                break;
            }
            start_member(stream);
            stream.member_ended = false;
        }
        if (stream.z.avail_in == 0 && !refill(stream)) fail_truncated(stream);
        if (!stream.flags_read) refuse_reserved_flags(stream);
        const size_t room = std::min<size_t>(capacity - produced, UINT32_MAX);
        stream.z.next_out = reinterpret_cast<uint8_t*>(out + produced);
        stream.z.avail_out = static_cast<uint32_t>(room);
        const uint32_t had_in = stream.z.avail_in;
        const int status = isal_inflate(&stream.z);
        if (status < 0) fail_corrupt(stream);
        const size_t made = room - stream.z.avail_out;
        produced += made;
        if (stream.z.block_state == ISAL_BLOCK_FINISH) {
            stream.member_ended = true;
        } else if (made == 0 && stream.z.avail_in == had_in && !refill(stream)) {
            // No progress possible: more input is needed.
            fail_truncated(stream);
        }
    }
    return produced;
}

void rewind_gzip(GzipStream& stream) {
    if (::lseek(stream.fd, 0, SEEK_SET) != 0) fail_run(stream.name, cannot_read_again(errno));
    start_member(stream);
    stream.z.avail_in = 0;
    stream.z.next_in = stream.input.get();
    stream.file_ended = false;
    stream.member_ended = false;
    stream.finished = false;
}

struct GzipWriter {
    int fd = -1;
    std::string name;
    z_stream z{};
    std::unique_ptr<unsigned char[]> output;
};

namespace {

constexpr size_t kCompressedBlock = size_t{256} << 10;

// Calls deflate until it has taken all pending input, writing out each block. Space left in the
// block shows that nothing more is waiting; under Z_FINISH only Z_STREAM_END does. Z_BUF_ERROR is
// no failure: it comes when the last block was filled exactly and one more call finds nothing to
// do, which leaves avail_out untouched and ends the loop.
void deflate_all(GzipWriter& writer, int flush) {
    for (;;) {
        writer.z.next_out = writer.output.get();
        writer.z.avail_out = static_cast<uInt>(kCompressedBlock);
        int status = deflate(&writer.z, flush);
        if (status == Z_STREAM_ERROR) fail_run(writer.name, "cannot compress the output");
        size_t produced = kCompressedBlock - writer.z.avail_out;
        int refused =
            write_all(writer.fd, reinterpret_cast<const char*>(writer.output.get()), produced);
        if (refused != 0) fail_run(writer.name, cannot_write(refused));
        if (flush == Z_FINISH ? status == Z_STREAM_END : writer.z.avail_out != 0) return;
    }
}

}  // namespace

GzipWriter* open_gzip_writer(int fd, std::string_view name) {
    auto writer = std::make_unique<GzipWriter>();
    writer->fd = fd;
    writer->name = std::string(name);
    writer->output.reset(new unsigned char[kCompressedBlock]);
    // The 16 added to the window bits makes deflate write a gzip header and trailer in place of
    // the zlib ones.
    int status = deflateInit2(&writer->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                              Z_DEFAULT_STRATEGY);
    if (status != Z_OK) throw std::bad_alloc();
    return writer.release();
}

// Writes nothing: whatever deflate still holds is discarded, so a complete file needs finish_gzip
// first.
void close_gzip_writer(GzipWriter* writer) {
    if (!writer) return;
    deflateEnd(&writer->z);
    delete writer;
}

// All of `bytes` has been consumed on return, so the caller may reuse them, though part of their
// compressed form may still wait inside zlib. The cast only fits zlib's type; deflate does not
// write to its input.
void write_gzip(GzipWriter& writer, const char* bytes, size_t size) {
    writer.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    writer.z.avail_in = static_cast<uInt>(size);
    deflate_all(writer, Z_NO_FLUSH);
}

// After this the stream takes no more text: deflate would answer a later write_gzip with
// Z_STREAM_ERROR, which ends the run.
void finish_gzip(GzipWriter& writer) {
    writer.z.next_in = nullptr;
    writer.z.avail_in = 0;
    deflate_all(writer, Z_FINISH);
}
