// Arbitrary bytes as a BinaryCIF file (the seeds are small ones, so that
// mutations keep the container's shape): loaded and written as the dialogue
// does, and loaded as talven-cli does, with the header categories read as
// the copies read them. A table or a report, never a crash.
#include <sys/mman.h>
#include <unistd.h>

#include "copies/header_records.hpp"
#include "fuzz/load_and_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    load_and_check("", data, size);
    int fd = ::memfd_create("input", 0);
    if (fd < 0) return 0;
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    ::lseek(fd, 0, SEEK_SET);
    try {
        LoadOptions options;
        options.extras = true;
        options.header = true;
        options.every_position = true;
        LoadedStructure loaded = load_structure(fd, "input", options);
        FUZZ_CHECK(loaded.table.natom >= 0);
        read_header_records(loaded, "input");
    } catch (const RunFailure& failure) {
        FUZZ_CHECK(failure.status == 2 || failure.status == 1);
    }
    ::close(fd);
    return 0;
}
