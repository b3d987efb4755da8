// The _atom_site items: a tag names its item in any case, and the items the
// writer alone writes are not taken from a file.
#include "cif/atom_site.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AtomSiteItems, a_tag_names_its_item_in_any_case) {
    struct Case {
        const char* tag;
        int item;
    };
    const Case cases[] = {
        {"_atom_site.Cartn_x", static_cast<int>(AtomSiteItem::cartn_x)},
        {"_ATOM_SITE.CARTN_X", static_cast<int>(AtomSiteItem::cartn_x)},
        {"_atom_site.b_iso_or_equiv", static_cast<int>(AtomSiteItem::b_iso_or_equiv)},
        {"_atom_site.pdbx_PDB_model_num", static_cast<int>(AtomSiteItem::pdbx_pdb_model_num)},
        {"_atom_site.auth_atom_id", static_cast<int>(AtomSiteItem::auth_atom_id)},
        {"_atom_site.id", kNoItem},  // the reader numbers the atoms itself
        {"_atom_site.Cartn_x_esd", kNoItem},
        {"_atom_site.Cartn", kNoItem},
    };
    for (const Case& c : cases) EXPECT_EQ(item_of_tag(c.tag), c.item) << c.tag;
}

TEST(AtomSiteItems, only_auth_items_fall_back_to_their_label_twins) {
    for (const AtomSiteItemInfo& info : kAtomSiteItems) {
        const bool auth = info.tag.substr(0, 5) == "auth_";
        EXPECT_EQ(info.twin != AtomSiteItem::none, auth) << info.tag;
        if (auth) {
            EXPECT_EQ("label_" + std::string(info.tag.substr(5)), info_of(info.twin).tag);
        }
    }
}

}  // namespace
