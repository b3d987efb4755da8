// The check shared by the loader's fuzz targets: bytes, behind a prefix
// that picks the input form, are loaded and written to a memory buffer;
// every line is an atom line of 76 bytes or a TER line of 26, serials count
// up from 1, and the segment number rises at every TER line. Loaded for
// talven-cli's own output too, the text fields hold no control byte (the
// dialogue's copy any byte). A failure must be a report with status 1 or 2.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "load/loader.hpp"
#include "pdb/classic_lines.hpp"

inline void check_written_copy(const OutputBuffer& out, const AtomTable& table, int nseg) {
    int serial = 0;
    int segment = 1;
    int ter_lines = 0;
    for (size_t at = 0; at < out.memory.size();) {
        size_t end = out.memory.find('\n', at);
        FUZZ_CHECK(end != std::string::npos);
        std::string line = out.memory.substr(at, end - at);
        ++serial;
        FUZZ_CHECK(serial > 99999 || std::atoi(line.substr(6, 5).c_str()) == serial);
        if (line.compare(0, 6, "TER   ") == 0) {
            FUZZ_CHECK(line.size() == 26);
            ++segment;
            ++ter_lines;
        } else {
            FUZZ_CHECK(line.size() == 76);
            FUZZ_CHECK(segment > 999 || std::atoi(line.substr(73, 3).c_str()) == segment);
        }
        at = end + 1;
    }
    FUZZ_CHECK(serial == (table.natom == 0 ? 0 : table.natom + ter_lines));
    FUZZ_CHECK(nseg == 1 + (table.natom == 0 ? 1 : ter_lines));
}

// The text fields of talven-cli's own output hold no control byte: its
// readers refuse a record with one, where the dialogue copies it.
inline void check_text_fields(const AtomTable& table) {
    auto printable = [](const char* text, size_t n) {
        for (size_t k = 0; k < n; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[k]);
            if (c < 0x20 || c == 0x7f) return false;
        }
        return true;
    };
    for (const std::string& text : table.long_texts) {
        FUZZ_CHECK(text.size() > 4 && printable(text.data(), text.size()));
    }
    for (int i = 0; i < table.natom; ++i) {
        const size_t k = static_cast<size_t>(i);
        // A long name's field holds the mark and its index.
        if (!has_long_atom_name(table, k)) FUZZ_CHECK(printable(table.atom_name[i].data(), 4));
        FUZZ_CHECK(printable(table.residue_name[i].data(), 3));
        if (!has_long_chain(table, k)) {
            FUZZ_CHECK(printable(&table.chain[i], 1));
            FUZZ_CHECK(printable(table.chain_tail[i].data(), 3));
        }
        FUZZ_CHECK(printable(table.residue_name_tail[i].data(), 2));
        FUZZ_CHECK(printable(&table.icode[i], 1));
    }
}

inline int load_and_check(std::string_view prefix, const uint8_t* data, size_t size) {
    int fd = ::memfd_create("input", 0);
    if (fd < 0) return 0;
    bool written = ::write(fd, prefix.data(), prefix.size()) == static_cast<ssize_t>(prefix.size());
    if (size > 0) written = written && ::write(fd, data, size) == static_cast<ssize_t>(size);
    if (!written) {
        ::close(fd);
        return 0;
    }
    ::lseek(fd, 0, SEEK_SET);
    try {
        // A small buffer puts lines across its end and lines longer than it.
        AtomTable table = load_atoms(fd, "input", 128);
        OutputBuffer out = open_output_buffer(-1, "memory", 0, 4096);
        int nseg = 1;
        write_copy(out, table, nseg);
        check_written_copy(out, table, nseg);
    } catch (const RunFailure& failure) {
        FUZZ_CHECK(failure.status == 2 || failure.status == 1);
    }
    ::lseek(fd, 0, SEEK_SET);
    try {
        LoadOptions options;
        options.extras = true;
        options.buffer_size = 128;
        options.parts = 1;
        LoadedStructure loaded = load_structure(fd, "input", options);
        check_text_fields(loaded.table);
    } catch (const RunFailure& failure) {
        FUZZ_CHECK(failure.status == 2 || failure.status == 1);
    }
    ::close(fd);
    return 0;
}
