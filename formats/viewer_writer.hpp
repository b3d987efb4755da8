// The output made for PyMOL (the command line's default): atom lines of 80
// columns with the insertion code, element and charge; serial, residue and
// segment numbers in hybrid-36 where decimal runs out, so that every
// segment keeps an identifier of its own; MODEL, CRYST1 and END records.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "coords/atom_table.hpp"
#include "formats/writer.hpp"
#include "io/output_buffer.hpp"

// The numbering of one model: serials and segments start afresh in each,
// so that every model has the same identifiers and PyMOL loads the models
// as states of one object.
// A segment as written, for the segment map.
struct WrittenSegment {
    int nseg;
    size_t first;  // its first and last entries
    size_t last;
    long long atoms;
};

struct ViewerNumbering {
    int nser = 0;                                     // serial of the last line written
    int nseg = 1;                                     // segment of the next atom line
    std::vector<WrittenSegment>* segments = nullptr;  // where given, every segment written
};

// Which entries a copy holds: all, or those whose chain (or, for mmCIF
// assemblies, label_asym_id) is marked in `keys`.
struct EntrySelection {
    bool by_asym = false;
    std::vector<char> keys;  // empty: every entry
};

inline bool is_selected(const EntrySelection& selection, const AtomTable& table, size_t i) {
    if (selection.keys.empty()) return true;
    size_t key = selection.by_asym ? static_cast<size_t>(table.asym[i])
                                   : static_cast<unsigned char>(table.cid[i]);
    return key < selection.keys.size() && selection.keys[key] != 0;
}

// The selected entries of [begin, end) of a table that holds the extra
// fields: an atom line each, a TER line at every change of chain and after
// the last. A moved copy's coordinates may be computed by `prepare` as the
// entries are written.
void write_entries_for_viewer(OutputBuffer& output, const AtomTable& table, size_t begin,
                              size_t end, CoordinateSet coordinates, ViewerNumbering& numbering,
                              const EntrySelection& selection = {},
                              const PrepareEntries& prepare = {});

// One line as given (a CRYST1 record, "END").
void write_record(OutputBuffer& output, std::string_view text);

// "MODEL" with the model number in columns 11-14, and "ENDMDL".
void write_model_start(OutputBuffer& output, int model);
void write_model_end(OutputBuffer& output);

// The segment label of columns 74-76: the segment number left-adjusted,
// in hybrid-36 from 1000 ("A00") on.
void viewer_segment_label(int nseg, char* segl);
