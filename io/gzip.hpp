// Decompression of gzip files, members one after another read as one
// stream, as gzip itself reads them. Only io/ sees zlib.
#pragma once

#include <cstddef>
#include <string_view>

#include "io/input_bytes.hpp"

// The two magic bytes that open every gzip member.
bool has_gzip_magic(const unsigned char* bytes, size_t size);

GzipStream* open_gzip_stream(int fd, std::string_view name);
void close_gzip_stream(GzipStream* stream);

// Up to `capacity` bytes of decompressed text; 0 at the end of the last
// member. Corrupt or truncated data ends the run with a report.
size_t read_gzip(GzipStream& stream, char* out, size_t capacity);

// Starts again from the first compressed byte.
void rewind_gzip(GzipStream& stream);

// Compression of an output file into one gzip member.
struct GzipWriter;
GzipWriter* open_gzip_writer(int fd, std::string_view name);
void close_gzip_writer(GzipWriter* writer);

// Compresses and writes; a refused write ends the run with a report.
void write_gzip(GzipWriter& writer, const char* bytes, size_t size);

// Ends the member: the rest of the compressed data and its trailer.
void finish_gzip(GzipWriter& writer);
