// The MessagePack container of a BinaryCIF file: its first data block's
// categories and their columns, each a view of the file's bytes and the
// encodings that made it. A plain file is mapped, so that the columns no
// one reads (the anisotropic factors, which take most of a large file) are
// never brought into memory; a compressed one is inflated whole.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cif/bcif/columns.hpp"
#include "io/input_bytes.hpp"

struct BcifColumn {
    std::string_view name;
    BcifData data;
    bool masked = false;
    BcifData mask;  // 0 a value, 1 "." (not given), 2 "?" (not known)
};

struct BcifCategory {
    std::string_view name;  // "_atom_site"
    long long rows = 0;
    std::vector<BcifColumn> columns;
};

struct BcifBytes;
struct BcifBytesDeleter {
    void operator()(BcifBytes* bytes) const;
};

struct BcifFile {
    std::unique_ptr<BcifBytes, BcifBytesDeleter> bytes;  // what the views show
    size_t size = 0;                                     // of the file's text
    std::vector<BcifCategory> categories;                // of the first data block
};

// Whether the input (plain or compressed) starts as a BinaryCIF file does:
// a MessagePack map whose first key is a string. Only its first bytes are
// looked at; nothing is read past them.
bool starts_as_binary_cif(InputBytes& input);

// The container of `input`, a regular file not yet read. A container that is
// cut short, is no MessagePack, or lacks what BinaryCIF gives (data blocks,
// categories with a row count, columns with data and encodings) ends the
// run with a report naming `name`.
BcifFile read_bcif_file(InputBytes& input);

// Gives back the memory of the mapped bytes read so far; the views stay
// valid (a mapped page is read again from the file when next looked at).
void release_read_bytes(BcifFile& file);
