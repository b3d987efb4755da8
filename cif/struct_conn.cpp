/*
 * Turns the rows of _struct_conn into link records, one for each complete row. The columns are
 * first matched to kStructConnItems, and each partner is then read from its own run of
 * kPartnerItems items. A row with an unreadable partner still gives a record, marked as not named.
 */
#include "cif/struct_conn.hpp"

#include <charconv>
#include <string>

#include "base/text.hpp"
#include "columns/symmetry_code.hpp"

namespace {

// The partner of a row whose items `text` gives from `at` on; false where
// it is not named or its symmetry code does not read.
template <class Text>
bool read_partner(const Text& text, size_t at, bool label, LinkPartner& partner) {
    const std::string chain = label ? text(at) : text(at + 1);
    std::string residue = text(at + 3);
    // The item at `at` + 2 stands in only where the one at `at` + 3 is empty.
    if (residue.empty()) residue = text(at + 2);
    long long number = 0;
    const std::string icode = text(at + 4);
    const std::string atom = text(at + 5);
    const std::string altloc = text(at + 6);
    if (chain.empty() || atom.empty() ||
        std::from_chars(residue.data(), residue.data() + residue.size(), number).ec !=
            std::errc() ||
        icode.size() > 1 || altloc.size() > 1) {
        return false;
    }
    partner.chain = chain;
    partner.residue = number;
    partner.icode = icode.empty() ? ' ' : icode[0];
    partner.atom = atom;
    partner.altloc = altloc.empty() ? ' ' : altloc[0];
    // The partner is filled by now, so a code that does not read leaves it set; the caller clears
    // it. An empty code leaves operation and cell as they were.
    const std::string code = text(at + 7);
    return code.empty() || read_symmetry_code(code, partner.operation, partner.cell);
}

}  // namespace

bool is_struct_conn_tag(std::string_view tag) {
    return starts_with_lower(tag, "_struct_conn.");
}

std::vector<LinkRecord> links_of_struct_conn(const CifRows& rows) {
    std::vector<LinkRecord> links;
    const size_t width = rows.items.size();
    bool has_id = false;
    std::array<size_t, kStructConnItems.size()> column;
    // `width` marks an item that the rows do not have.
    column.fill(width);
    for (size_t c = 0; c < width; ++c) {
        has_id = has_id || rows.items[c] == "id";
        for (size_t k = 0; k < kStructConnItems.size(); ++k) {
            if (rows.items[c] == kStructConnItems[k]) column[k] = c;
        }
    }
    // This also keeps a width of 0 from the loop below, which would then never advance.
    if (!has_id) return links;
    for (size_t first = 0; first + width <= rows.values.size(); first += width) {
        // An item not given, or null, reads as empty.
        auto text = [&](size_t k) {
            const size_t c = column[k];
            return c == width || rows.null[first + c] ? std::string() : rows.values[first + c];
        };
        LinkRecord& link = links.emplace_back();
        link.kind = text(0);
        link.order = text(1);
        // The label chain is used only where both partners have one, so the two are named alike.
        link.by_label = !text(2).empty() && !text(2 + kPartnerItems).empty();
        for (size_t p = 0; p < 2; ++p) {
            // Both partners are read, as each is named apart.
            if (!read_partner(text, 2 + kPartnerItems * p, link.by_label, link.partners[p])) {
                link.named = false;
            }
        }
        // One failed partner empties both, so no half-read link remains.
        if (!link.named) link.partners = {};
    }
    return links;
}
