// Any bytes as the body of an mmCIF file, read as talven-cli reads it and
// written as its mmCIF output: that output reads back, and written again
// gives the same bytes. A failure to read the input must be a report.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cif/mmcif_writer.hpp"
#include "fuzz/fuzz_support.hpp"
#include "load/loader.hpp"

namespace {

// The text as talven-cli's default reading loads it; no value on a report.
std::optional<LoadedStructure> load(std::string_view text) {
    int fd = ::memfd_create("input", 0);
    if (fd < 0) return std::nullopt;
    std::optional<LoadedStructure> loaded;
    if (::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
        ::lseek(fd, 0, SEEK_SET);
        LoadOptions options;
        options.extras = true;
        options.every_position = true;
        try {
            loaded = load_structure(fd, "input", options);
        } catch (const RunFailure& failure) {
            FUZZ_CHECK(failure.status == 2 || failure.status == 1);
        }
    }
    ::close(fd);
    return loaded;
}

// The mmCIF output of the structure as read, model by model; a small
// buffer puts rows and the block's start across its end.
std::string mmcif_of(const LoadedStructure& loaded) {
    OutputBuffer out = open_output_buffer(-1, "memory", 0, 256);
    out.parts = 1;
    write_mmcif_start(out, "fuzz", loaded.cell ? &*loaded.cell : nullptr);
    const AtomTable& table = loaded.table;
    const size_t natom = static_cast<size_t>(table.natom);
    int next_id = 0;
    for (size_t begin = 0; begin < natom;) {
        size_t end = begin + 1;
        while (end < natom && table.model[end] == table.model[begin]) ++end;
        LineNumbers numbering;
        numbering.nser = next_id;
        write_entries_for_mmcif(out, table, begin, end, numbering, {}, {}, loaded.models);
        next_id = numbering.nser;
        begin = end;
    }
    write_mmcif_end(out);
    flush_output(out);
    return out.memory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = "data_fuzz\n";
    text.append(reinterpret_cast<const char*>(data), size);
    std::optional<LoadedStructure> input = load(text);
    if (!input || input->table.natom == 0) return 0;
    const std::string written = mmcif_of(*input);
    std::optional<LoadedStructure> again = load(written);
    FUZZ_CHECK(again);
    FUZZ_CHECK(mmcif_of(*again) == written);
    return 0;
}
