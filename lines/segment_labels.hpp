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

// A name (a chain, an input's segment identifier) as copy `copy` (from 1)
// writes it where copies are told apart by name: the first copy keeps it,
// copy k adds "-k" ("A-2", "PROA-2"), as the archive's assembly files name
// their copies' chains. Written at `out`, which holds name.size() +
// kCopySuffix bytes; returns the length.
constexpr size_t kCopySuffix = 12;
size_t put_copy_name(char* out, std::string_view name, int copy);
std::string copy_name(std::string_view name, int copy);

// The mmCIF output's chain (auth_asym_id) of copy `copy` for a chain as the
// table holds it (chain_of): the first copy's as it is, blank included;
// copy k's without blanks, "-k" behind ("A-2"; "-2" for a blank chain).
std::string mmcif_copy_chain(const std::string& chain, int copy);
