#include "cli/segment_map.hpp"

#include "formats/mmcif_writer.hpp"
#include "formats/viewer_writer.hpp"

std::string segment_id(const MappedSegment& mapped, const AtomTable& table, SegmentNaming naming) {
    if (naming == SegmentNaming::mmcif) {
        return mmcif_segment_id(chain_of(table, mapped.segment.first), mapped.segment.nseg);
    }
    char label[3];
    viewer_segment_label(mapped.segment.nseg, label);
    std::string id(1, table.cid[mapped.segment.first]);
    id.append(label, 3);
    while (!id.empty() && id.back() == ' ') id.pop_back();
    return id;
}

std::string segment_map_text(const std::vector<MappedSegment>& segments, const AtomTable& table,
                             const std::vector<Copy>* copies, SegmentNaming naming) {
    std::string text = "segment\tchain\tmodel\tcopy\tmade by\tfirst residue\tlast residue\tatoms\n";
    for (const MappedSegment& mapped : segments) {
        const WrittenSegment& s = mapped.segment;
        const std::string segment = segment_id(mapped, table, naming);
        auto residue = [&](size_t i) {
            std::string r = std::to_string(table.ires[i]);
            if (table.icode[i] != ' ') r += table.icode[i];
            return r;
        };
        std::string made_by = copies ? (*copies)[mapped.copy - 1].made_by : "as read";
        text += segment + "\t" + chain_of(table, s.first) + "\t" + std::to_string(mapped.model) +
                "\t" + std::to_string(mapped.copy) + "\t" + made_by + "\t" + residue(s.first) +
                "\t" + residue(s.last) + "\t" + std::to_string(s.atoms) + "\n";
    }
    return text;
}
