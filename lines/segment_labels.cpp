#include "lines/segment_labels.hpp"

#include <charconv>
#include <cstring>

#include "columns/fields.hpp"

void classic_segment_label(int nseg, char* segl) {
    format_int_field(nseg, 3, segl);
    left_adjust(segl, 3);
}

void viewer_segment_label(int nseg, char* segl) {
    format_hybrid36_field(nseg, 3, segl);
    left_adjust(segl, 3);
}

void mmcif_segment_label(int nseg, char* segl) {
    std::memset(segl, ' ', kSegmentLabel);
    std::to_chars(segl, segl + kSegmentLabel, nseg);
}

std::string viewer_segment_id(char chain, int nseg) {
    char label[3];
    viewer_segment_label(nseg, label);
    return std::string(1, chain) + std::string(label, 3);
}

std::string mmcif_segment_id(const std::string& chain, int nseg) {
    char segl[kSegmentLabel];
    mmcif_segment_label(nseg, segl);
    std::string id(chain.size() + 1 + kSegmentLabel, ' ');
    id.resize(put_mmcif_segment_id(id.data(), chain, segl));
    return id;
}
