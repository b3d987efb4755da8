// The _atom_site items that the mmCIF reader takes and the writer writes:
// each item, its tag, and the label_ twin that an auth_ item falls back to
// where a file lacks it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

enum class AtomSiteItem {
    group_pdb,
    type_symbol,
    auth_atom_id,
    label_atom_id,
    label_alt_id,
    auth_comp_id,
    label_comp_id,
    auth_asym_id,
    label_asym_id,
    auth_seq_id,
    label_seq_id,
    cartn_x,
    cartn_y,
    cartn_z,
    occupancy,
    b_iso_or_equiv,
    label_entity_id,
    pdbx_pdb_ins_code,
    pdbx_formal_charge,
    pdbx_pdb_model_num,
    id,  // written only: the reader numbers the atoms itself
    none,
};

// The items the reader takes: those before `id`.
constexpr int kItems = static_cast<int>(AtomSiteItem::id);
constexpr int kNoItem = -1;

constexpr size_t index_of(AtomSiteItem item) {
    return static_cast<size_t>(item);
}

struct AtomSiteItemInfo {
    AtomSiteItem item;
    std::string_view tag;  // after "_atom_site.", as the archive spells it
    AtomSiteItem twin;     // read where the item is missing, or none
};

constexpr std::string_view kAtomSite = "_atom_site.";

constexpr std::array<AtomSiteItemInfo, index_of(AtomSiteItem::none)> kAtomSiteItems = {{
    {AtomSiteItem::group_pdb, "group_PDB", AtomSiteItem::none},
    {AtomSiteItem::type_symbol, "type_symbol", AtomSiteItem::none},
    {AtomSiteItem::auth_atom_id, "auth_atom_id", AtomSiteItem::label_atom_id},
    {AtomSiteItem::label_atom_id, "label_atom_id", AtomSiteItem::none},
    {AtomSiteItem::label_alt_id, "label_alt_id", AtomSiteItem::none},
    {AtomSiteItem::auth_comp_id, "auth_comp_id", AtomSiteItem::label_comp_id},
    {AtomSiteItem::label_comp_id, "label_comp_id", AtomSiteItem::none},
    {AtomSiteItem::auth_asym_id, "auth_asym_id", AtomSiteItem::label_asym_id},
    {AtomSiteItem::label_asym_id, "label_asym_id", AtomSiteItem::none},
    {AtomSiteItem::auth_seq_id, "auth_seq_id", AtomSiteItem::label_seq_id},
    {AtomSiteItem::label_seq_id, "label_seq_id", AtomSiteItem::none},
    {AtomSiteItem::cartn_x, "Cartn_x", AtomSiteItem::none},
    {AtomSiteItem::cartn_y, "Cartn_y", AtomSiteItem::none},
    {AtomSiteItem::cartn_z, "Cartn_z", AtomSiteItem::none},
    {AtomSiteItem::occupancy, "occupancy", AtomSiteItem::none},
    {AtomSiteItem::b_iso_or_equiv, "B_iso_or_equiv", AtomSiteItem::none},
    {AtomSiteItem::label_entity_id, "label_entity_id", AtomSiteItem::none},
    {AtomSiteItem::pdbx_pdb_ins_code, "pdbx_PDB_ins_code", AtomSiteItem::none},
    {AtomSiteItem::pdbx_formal_charge, "pdbx_formal_charge", AtomSiteItem::none},
    {AtomSiteItem::pdbx_pdb_model_num, "pdbx_PDB_model_num", AtomSiteItem::none},
    {AtomSiteItem::id, "id", AtomSiteItem::none},
}};

constexpr const AtomSiteItemInfo& info_of(AtomSiteItem item) {
    return kAtomSiteItems[index_of(item)];
}

// The table is in the enum's order.
static_assert([] {
    for (size_t k = 0; k < kAtomSiteItems.size(); ++k) {
        if (index_of(kAtomSiteItems[k].item) != k) return false;
    }
    return true;
}());

// The item that `tag`, a tag of _atom_site in any case, names among those
// the reader takes, or kNoItem.
int item_of_tag(std::string_view tag);
