// The bytes of an input file as the loaders see them: the file itself, or,
// when it starts with the gzip magic bytes, the text it decompresses to.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct GzipStream;  // inflate state and its compressed-input buffer
struct GzipStreamDeleter {
    void operator()(GzipStream* stream) const;
};

struct InputBytes {
    int fd = -1;
    std::string name;                                     // as the reports show it
    std::unique_ptr<GzipStream, GzipStreamDeleter> gzip;  // null for a plain file
};

// Looks at the first bytes of `fd` (a regular file, at its start) to choose
// between plain and compressed reading.
InputBytes open_input_bytes(int fd, std::string_view name);

bool is_compressed(const InputBytes& input);

// Up to `capacity` bytes of text; fewer only at the end, 0 after it. A read
// error or corrupt compressed data ends the run with a report naming the file.
size_t read_input_bytes(InputBytes& input, char* out, size_t capacity);

// Back to the first byte of the text; a file that cannot go back ends the run.
void rewind_input_bytes(InputBytes& input);
