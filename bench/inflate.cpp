// A gzip file inflated to nowhere, the floor of a compressed input's run:
// `inflate igzip FILE` through the reader's own inflater (io/gzip), `inflate
// zlib FILE` through zlib's inflate loop alone.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/fail.hpp"
#include "io/gzip.hpp"

namespace {

// Small enough for zlib's uInt byte counts, to which it is cast below.
constexpr size_t kBlock = size_t{1} << 20;

// Returns the inflated size, or -1 when zlib cannot be set up, reports an error, or the input
// stops before the stream's end.
long long inflate_with_zlib(int fd) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return -1;
    std::unique_ptr<unsigned char[]> in(new unsigned char[kBlock]);
    std::unique_ptr<unsigned char[]> out(new unsigned char[kBlock]);
    long long total = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // Reads only once the last block is used up: inflate may also return because the output
        // block is full, with input still waiting.
        if (z.avail_in == 0) {
            const ssize_t n = ::read(fd, in.get(), kBlock);
            if (n <= 0) break;
            z.next_in = in.get();
            z.avail_in = static_cast<uInt>(n);
        }
        // The same output block is overwritten each time, as only the number of bytes produced is
        // kept.
        z.next_out = out.get();
        z.avail_out = static_cast<uInt>(kBlock);
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        total += static_cast<long long>(kBlock - z.avail_out);
    }
    inflateEnd(&z);
    // A file cut short leaves the loop through the empty read with status still Z_OK, and so gives
    // -1.
    return status == Z_STREAM_END ? total : -1;
}

// Has no error value of its own, unlike the zlib path: main catches a RunFailure around both
// calls.
long long inflate_with_reader(int fd, std::string_view name) {
    std::unique_ptr<GzipStream, GzipStreamDeleter> stream(open_gzip_stream(fd, name));
    std::unique_ptr<char[]> out(new char[kBlock]);
    long long total = 0;
    for (size_t n; (n = read_gzip(*stream, out.get(), kBlock)) > 0;) {
        total += static_cast<long long>(n);
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "igzip") != 0 && std::strcmp(argv[1], "zlib") != 0)) {
        std::fprintf(stderr, "usage: inflate igzip|zlib FILE\n");
        return 2;
    }
    const int fd = ::open(argv[2], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[2]);
        return 2;
    }
    try {
        const long long total = std::strcmp(argv[1], "zlib") == 0
                                    ? inflate_with_zlib(fd)
                                    : inflate_with_reader(fd, argv[2]);
        if (total < 0) {
            std::fprintf(stderr, "%s: compressed data is corrupt\n", argv[2]);
            return 2;
        }
        std::printf("%lld\n", total);
    } catch (const RunFailure& failure) {
        report_failure("inflate", failure);
        return failure.status;
    }
    return 0;
}
