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
// without blanks around it.
std::string segment_id(const MappedSegment& mapped, const AtomTable& table, SegmentNaming naming);
