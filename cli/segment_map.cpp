/*
 * Names the segments of an output and lays them out as a tab-separated table. segment_id and
 * segment_chain work from a segment's first atom, its copy number and the naming chosen;
 * segment_map_text calls both for each row, then adds residues, atom counts and bonds. Copies are
 * numbered from 1 in MappedSegment but from 0 in the copies vector and the bond keys, hence the "-
 * 1" at each lookup.
 */
#include "cli/segment_map.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "lines/segment_labels.hpp"

std::string segment_id(const MappedSegment& mapped, const AtomTable& table, SegmentNaming naming) {
    const size_t first = mapped.segment.first;
    const int copy = static_cast<int>(mapped.copy);
    // The input's identifier is looked up at the segment's first atom only; where that has none,
    // the name is made from the chain as without keep_segids.
    if (naming.keep_segids && has_input_segid(table, first)) {
        return copy_name(input_segid_of(table, first), copy);
    }
    std::string id;
    if (naming.mmcif) {
        id = mmcif_segment_id(mmcif_copy_chain(chain_of(table, first), copy), mapped.segment.nseg);
    } else {
        // The copy number plays no part here: in PDB output segments of one chain differ by nseg
        // alone.
        id = viewer_segment_id(table.chain[first], mapped.segment.nseg);
    }
    // A blank chain: PyMOL reads the identifier without its blanks.
    return std::string(trimmed_spaces(id));
}

std::string segment_chain(const MappedSegment& mapped, const AtomTable& table,
                          SegmentNaming naming) {
    const std::string chain = chain_of(table, mapped.segment.first);
    return naming.mmcif ? mmcif_copy_chain(chain, static_cast<int>(mapped.copy)) : chain;
}

std::string segment_map_text(const std::vector<MappedSegment>& segments, const AtomTable& table,
                             const std::vector<Copy>* copies, SegmentNaming naming,
                             const SegmentBonds& bonds) {
    std::string text =
        "segment\tchain\tmodel\tcopy\tmade by\tresidue of first atom\tresidue of last atom\tatoms\t"
        "input segment\twritten once\tbonds\tbonds to other copies\n";
    for (const MappedSegment& mapped : segments) {
        const WrittenSegment& s = mapped.segment;
        const std::string segment = segment_id(mapped, table, naming);
        // The insertion code follows the number directly: residue 52 with code A reads "52A", with
        // a blank code "52".
        auto residue = [&](size_t i) {
            std::string r = std::to_string(table.residue_number[i]);
            if (table.icode[i] != ' ') r += table.icode[i];
            return r;
        };
        std::string made_by = copies ? (*copies)[mapped.copy - 1].made_by : "as read";
        // Its atoms that stand for later copies placing them at the same spot.
        long long written_once = 0;
        if (copies) {
            const std::vector<RaisedOccupancy>& raised =
                (*copies)[mapped.copy - 1].selection.raised;
            // The binary search needs `raised` sorted by entry.
            auto by_entry = [](const RaisedOccupancy& r, size_t i) { return r.entry < i; };
            // Counts the raised entries from s.first to s.last, both included. With entries 3, 7
            // and 9 and a segment from 4 to 9, the bounds are 3 and 1, so 2.
            written_once = std::lower_bound(raised.begin(), raised.end(), s.last + 1, by_entry) -
                           std::lower_bound(raised.begin(), raised.end(), s.first, by_entry);
        }
        text += segment + "\t" + segment_chain(mapped, table, naming) + "\t" +
                std::to_string(mapped.model) + "\t" + std::to_string(mapped.copy) + "\t" + made_by +
                "\t" + residue(s.first) + "\t" + residue(s.last) + "\t" + std::to_string(s.atoms) +
                "\t" + input_segid_of(table, s.first) + "\t" + std::to_string(written_once);
        // The key holds no model, so the rows of a segment in different models show the same
        // bonds. A segment without an entry has none and shows two zeros.
        auto counted = bonds.find({mapped.copy - 1, s.nseg});
        const std::array<long long, 2> held =
            counted == bonds.end() ? std::array<long long, 2>{0, 0} : counted->second;
        for (long long count : held) {
            text += '\t';
            text += std::to_string(count);
        }
        text += '\n';
    }
    return text;
}
