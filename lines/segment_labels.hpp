// A segment's label and identifier in each output form, and how many
// distinct labels each can give: the one rule that the writers, the
// segment map, the PyMOL script and the summary follow.
#pragma once

#include <string>
#include <string_view>

// The segment label that a line style forms from a segment number, at
// most this long.
constexpr size_t kSegmentLabel = 11;

// The dialogue's (and --classic's) label in columns 74-76: the number
// left-adjusted in three decimal columns; from 1000 on "***".
void classic_segment_label(int nseg, char* segl);
constexpr long long kClassicSegmentLabels = 999;

// The viewer PDB output's label in columns 74-76: left-adjusted, in
// hybrid-36 from 1000 ("A00") on; past the last, "***".
void viewer_segment_label(int nseg, char* segl);
constexpr long long kViewerSegmentLabels = 999 + 2 * 26 * 36 * 36;

// The mmCIF output's label: the number in decimal, left-adjusted, blanks
// behind; every number its own.
void mmcif_segment_label(int nseg, char* segl);

// The segment identifier of the viewer PDB output, columns 73-76: the
// chain, then the label.
std::string viewer_segment_id(char chain, int nseg);

// The mmCIF output's segment identifier (label_asym_id): the chain, "_"
// after a chain of several characters (so that "A1" and segment 1 never
// read as "A" and segment 11), the label without its blanks: "A1", "L50_1".
// Written at `out`, which holds chain.size() + 1 + kSegmentLabel bytes;
// returns the length.
inline size_t put_mmcif_segment_id(char* out, std::string_view chain, const char* segl) {
    size_t length = 0;
    for (char c : chain) out[length++] = c;
    if (chain.size() > 1) out[length++] = '_';
    for (size_t k = 0; k < kSegmentLabel && segl[k] != ' '; ++k) out[length++] = segl[k];
    return length;
}
std::string mmcif_segment_id(const std::string& chain, int nseg);
