// The bonds of the output: CONECT records after the atoms of a PDB output,
// a _struct_conn loop after those of an mmCIF one, each partner named as
// the output names it. Every copy holds the bonds within it; a bond to a
// symmetry image joins two copies where the image is written.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "coords/atom_table.hpp"
#include "coords/segments.hpp"
#include "io/output_buffer.hpp"

// An atom that a copy leaves out, as the copy that writes it for it
// (EntrySelection::written_by) numbers it: a bond to it reaches that one.
// serial 0: not written in the first model.
struct StandIn {
    size_t copy = 0;
    size_t entry = 0;  // the entry that copy writes there
    long long serial = 0;
    long long nseg = 0;
};

// One copy of the first model as its lines number it: the serial before
// its first line and its first segment's number; beside its selection's
// left_out, the atoms that stand in for them.
struct BondCopy {
    const EntrySelection* selection = nullptr;
    long long nser = 0;
    long long nseg = 1;
    std::vector<StandIn> stand_ins;
};

// Where the entries of one copy are written: an entry's line within the
// copy, from 1 (0: the copy does not write it, and a bond to it is left
// out), and its segment within the copy, from 0; the copy's lines and
// segments in all.
struct CopyPlaces {
    std::vector<int> line;
    std::vector<int> segment;
    long long lines = 0;
    long long segments = 0;
};

// The places of entries [0, end) (the first model) in a copy of `selection`.
void place_entries(const AtomTable& table, const EntrySelection& selection, size_t end,
                   CopyPlaces& places);

// The copies of the first model of [0, end), `selections` one per copy
// (null: one copy of every entry), numbered as the writers number them;
// `first`, where given, gets the first copy's places, and `lines` the
// lines of all.
std::vector<BondCopy> number_copies(const AtomTable& table,
                                    const std::vector<const EntrySelection*>& selections,
                                    size_t end, CopyPlaces* first = nullptr,
                                    long long* lines = nullptr);

// Per segment (its copy from 0, its number), the bonds written from an
// atom of it, within its copy and to another one.
using SegmentBonds = std::map<std::pair<size_t, long long>, std::array<long long, 2>>;

struct BondCounts {
    long long within = 0;   // bonds written inside a copy, summed over the copies
    long long between = 0;  // bonds written from one copy to another
    SegmentBonds segments;  // with BondPlan::per_segment
};

// What the bonds are written through: the copies, and for each copy and
// image of Bonds::images the copy that holds that image of it (-1: none),
// copy by copy.
struct BondPlan {
    const AtomTable* table = nullptr;
    const Bonds* bonds = nullptr;
    size_t end = 0;  // the first model's entries
    std::vector<BondCopy> copies;
    CopyPlaces first_places;  // of copies[0], which walks of the bonds start from
    long long lines = 0;      // of every copy
    std::vector<int> image_copies;
    bool keep_segids = false;
    bool per_segment = false;  // count the bonds of each segment too
};

// The largest serial number a CONECT record of the plan names, or where
// every serial fits the columns, at least that (the lines of all copies).
long long largest_bonded_serial(const BondPlan& plan);

// CONECT records, but for hydrogen bonds; the serials fit their five
// columns (largest_bonded_serial).
BondCounts write_conect_records(OutputBuffer& output, const BondPlan& plan);

// A _struct_conn loop, where there is a bond to write: the links between
// residues (those of CONECT records within a residue are left to the
// reader's chemistry, as the archive leaves them).
BondCounts write_struct_conn(OutputBuffer& output, const BondPlan& plan);
