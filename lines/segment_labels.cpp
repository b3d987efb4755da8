/*
 * Turns segment and copy numbers into the names that output lines carry. The label functions fill
 * a buffer of the caller's and add no terminating zero. mmcif_segment_id and copy_name reserve the
 * longest possible result, let the matching put function write it, then cut the string to the
 * length returned.
 */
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
    // The blanks must come first: to_chars writes only the digits, and put_mmcif_segment_id ends
    // the label at the first blank.
    std::memset(segl, ' ', kSegmentLabel);
    std::to_chars(segl, segl + kSegmentLabel, nseg);
}

std::string viewer_segment_id(char chain, int nseg) {
    char label[3];
    viewer_segment_label(nseg, label);
    // Blanks behind the label stay, so the result is four characters: chain A, segment 7 gives "A7
    // ".
    return std::string(1, chain) + std::string(label, 3);
}

std::string mmcif_segment_id(const std::string& chain, int nseg) {
    char segl[kSegmentLabel];
    mmcif_segment_label(nseg, segl);
    std::string id(chain.size() + 1 + kSegmentLabel, ' ');
    // For chain "L50" and segment 1, 5 of the 15 bytes stay.
    id.resize(put_mmcif_segment_id(id.data(), chain, segl));
    return id;
}

size_t put_copy_name(char* out, std::string_view name, int copy) {
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!name.empty()) std::memcpy(out, name.data(), name.size());
    if (copy <= 1) return name.size();
    out[name.size()] = '-';
    char* end = std::to_chars(out + name.size() + 1, out + name.size() + kCopySuffix, copy).ptr;
    return static_cast<size_t>(end - out);
}

std::string copy_name(std::string_view name, int copy) {
    std::string named(name.size() + kCopySuffix, ' ');
    named.resize(put_copy_name(named.data(), name, copy));
    return named;
}

std::string mmcif_copy_chain(const std::string& chain, int copy) {
    if (copy <= 1) return chain;
    return copy_name(chain == " " ? std::string_view() : std::string_view(chain), copy);
}
