/*
 * Collects bonds from CONECT, SSBOND and LINK lines into BondRecords. read_bond_record cuts the
 * line and picks a parser by its first six characters. CONECT gives serial pairs one by one,
 * whereas a link is built in a local record and stored once both partners and both symmetry codes
 * have been read, so a failed line adds no half-filled link.
 */
#include "pdb/link_records.hpp"

#include <optional>
#include <string>

#include "base/text.hpp"
#include "columns/fields.hpp"
#include "columns/symmetry_code.hpp"

namespace {

void read_conect(std::string_view line, BondRecords& records) {
    std::optional<int> from = read_serial_field(line, 7);
    if (!from) return;
    // Up to four partners start at columns 12, 17, 22 and 27. A line of 21 characters ends the
    // loop at 22, and a field that does not read is skipped without ending it.
    for (int col = 12; col <= 27; col += 5) {
        if (static_cast<size_t>(col) > line.size()) break;
        if (std::optional<int> to = read_serial_field(line, col)) {
            records.conect.push_back({*from, *to});
        }
    }
}

// A partner's chain, residue number (4 columns) and insertion code, by
// their columns counted from 1; false where the number does not read.
bool read_partner(std::string_view line, int chain, int residue, int icode, LinkPartner& partner) {
    // The line is indexed directly below, so it must reach these columns; read_link's length test
    // ensures that.
    std::optional<int> number = read_int_field(line, residue, 4);
    if (!number) return false;
    partner.chain = std::string(1, line[static_cast<size_t>(chain - 1)]);
    partner.residue = *number;
    partner.icode = line[static_cast<size_t>(icode - 1)];
    return true;
}

void read_link(std::string_view line, bool disulfide, BondRecords& records) {
    // Column 72 ends the second symmetry code, the furthest column used here.
    if (line.size() < 72) return;
    LinkRecord link;
    link.kind = disulfide ? "disulf" : "covale";
    for (size_t p = 0; p < 2; ++p) {
        LinkPartner& partner = link.partners[p];
        if (!read_symmetry_code(trimmed(line.substr(p == 0 ? 59 : 66, 6)), partner.operation,
                                partner.cell)) {
            return;
        }
    }
    LinkPartner* partners = link.partners.data();
    if (disulfide) {
        if (!read_partner(line, 16, 18, 22, partners[0]) ||
            !read_partner(line, 30, 32, 36, partners[1])) {
            return;
        }
        // SSBOND has no atom columns, so both partners get the cysteine sulfur's name.
        partners[0].atom = partners[1].atom = "SG";
    } else {
        if (!read_partner(line, 22, 23, 27, partners[0]) ||
            !read_partner(line, 52, 53, 57, partners[1])) {
            return;
        }
        // Atom names keep their four columns with the blanks, unlike the trimmed symmetry codes.
        partners[0].atom = std::string(line.substr(12, 4));
        partners[0].altloc = line[16];
        partners[1].atom = std::string(line.substr(42, 4));
        partners[1].altloc = line[46];
    }
    records.links.push_back(std::move(link));
}

}  // namespace

bool is_bond_record(std::string_view line) {
    for (std::string_view name : {"CONECT", "SSBOND", "LINK  "}) {
        if (line.substr(0, name.size()) == name) return true;
    }
    return false;
}

void read_bond_record(std::string_view line, BondRecords& records) {
    line = line.substr(0, 80);
    if (line.substr(0, 6) == "CONECT") {
        read_conect(line, records);
    } else if (line.substr(0, 6) == "SSBOND") {
        read_link(line, true, records);
    } else if (line.substr(0, 6) == "LINK  ") {
        read_link(line, false, records);
    }
}
