// Arbitrary bytes as a PDB file (its header records) or as an mmCIF file,
// for --list and the copies made from them: a report, never a crash.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/copy_sources.hpp"
#include "cli/structure_text.hpp"
#include "fuzz/fuzz_support.hpp"
#include "load/loader.hpp"

namespace {

// The bytes as an input file (behind `prefix`), through the loader, which
// keeps the records that describe copies.
LoadedStructure load_with_header(std::string_view prefix, const uint8_t* data, size_t size) {
    int fd = ::memfd_create("input", 0);
    std::string text = std::string(prefix) + std::string(reinterpret_cast<const char*>(data), size);
    LoadedStructure loaded;
    if (fd < 0) return loaded;
    if (::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
        ::lseek(fd, 0, SEEK_SET);
        LoadOptions options;
        options.extras = true;
        options.header = true;
        options.buffer_size = 128;
        try {
            loaded = load_structure(fd, "input", options);
        } catch (const RunFailure& failure) {
            FUZZ_CHECK(failure.status == 1 || failure.status == 2);
        }
    }
    ::close(fd);
    return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    LoadedStructure loaded =
        load_with_header((data[0] & 1) ? "data_fuzz\n" : "", data + 1, size - 1);
    try {
        HeaderRecords records = read_header_records(loaded, "input");
        (void)describe_structure(records);
        for (const Assembly& assembly : records.assemblies) {
            try {
                (void)assembly_copies(records, loaded, assembly.id, "input");
            } catch (const RunFailure& failure) {
                FUZZ_CHECK(failure.status == 2);
            }
        }
        try {
            // The cell that copies are made through closes a cell: their
            // operators are finite.
            for (const Copy& copy : crystal_copies(records, loaded, "input")) {
                for (int i = 0; i < 3; ++i) {
                    for (int j = 0; j < 3; ++j) FUZZ_CHECK(std::isfinite(copy.op.rot[i][j]));
                    FUZZ_CHECK(std::isfinite(copy.op.trn[i]));
                }
            }
        } catch (const RunFailure& failure) {
            FUZZ_CHECK(failure.status == 2);
        }
        try {
            (void)ncs_copies(records, "input");
        } catch (const RunFailure& failure) {
            FUZZ_CHECK(failure.status == 2);
        }
    } catch (const RunFailure& failure) {
        FUZZ_CHECK(failure.status == 1 || failure.status == 2);
    }
    return 0;
}
