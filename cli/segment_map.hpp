// The segments a run wrote, as the output names them: the segment map of
// --map, and what the PyMOL script selects.
#pragma once

#include <string>
#include <vector>

#include "bonds/bond_lines.hpp"
#include "coords/atom_table.hpp"
#include "copies/copies.hpp"
#include "lines/entry_lines.hpp"

// How the output names a segment: PDB columns 73-76 (the chain, then the
// number in hybrid-36 from 1000 on) or mmCIF's label_asym_id (the chain,
// then the number in decimal); with `keep_segids`, by the input's segment
// identifier where it gives one.
struct SegmentNaming {
    bool mmcif = false;
    bool keep_segids = false;
};

// One segment of the output, for the map.
struct MappedSegment {
    WrittenSegment segment;
    int model;
    size_t copy;  // from 1
};

// The segment map: a header line, then one tab-separated line per segment,
// with the bonds written from its atoms (`bonds`, counted per segment) within
// its copy and to other copies; every model has those of the first.
std::string segment_map_text(const std::vector<MappedSegment>& segments, const AtomTable& table,
                             const std::vector<Copy>* copies, SegmentNaming naming,
                             const SegmentBonds& bonds = {});

// The segment's identifier as the output writes it and PyMOL reads it,
// without blanks around it: in the mmCIF output every copy's chains and
// segments named apart (copy k's chain A is "A-k"); with `keep_segids`
// copy k's identifier "-k" behind the input's ("PROA-2").
std::string segment_id(const MappedSegment& mapped, const AtomTable& table, SegmentNaming naming);

// The segment's chain as the output writes it: in the mmCIF output copy
// k's "A-k".
std::string segment_chain(const MappedSegment& mapped, const AtomTable& table,
                          SegmentNaming naming);
