// The grammar's part of reading an mmCIF file: gemmi's CIF grammar, driven
// with actions of our own, reads the text around the _atom_site loop (the
// block, the entities, the cell, and the categories that describe copies)
// and hands the loop's values, and those of any loop no action needs, to the
// fast reader. The grammar's headers are slow to build: the fuzz target
// that holds the fast reader to them is the only other file that includes
// them.
#include "cif/mmcif_reader.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <gemmi/cif.hpp>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/fail.hpp"
#include "base/text.hpp"
#include "cif/atom_loop.hpp"
#include "cif/atom_rows.hpp"
#include "cif/cell.hpp"
#include "cif/copy_categories.hpp"
#include "cif/secondary_categories.hpp"
#include "cif/struct_conn.hpp"
#include "columns/fields.hpp"
#include "io/stretches.hpp"

namespace {

namespace pegtl = tao::pegtl;
namespace cif_rules = gemmi::cif::rules;

// Thrown at the first value of the _atom_site loop, and of a loop whose
// values no action needs: the fast reader goes on from there. `text` is
// what the grammar's buffer holds from that value on.
struct LoopHandoff {
    LoopStart start;
    bool atom_loop = false;
    int secondary_loop = -1;  // its values kept for that category
    std::string text;
};

struct AtomSiteReader {
    std::string name;
    LoadedStructure loaded;
    AtomRows rows;

    int blocks = 0;         // data blocks begun so far
    bool in_frame = false;  // inside a save frame, which holds no atoms
    // The tags of the block being read (outside its save frames), in lower
    // case, with their lines: a block names each item once.
    std::unordered_map<std::string, long long> block_tags;
    bool atom_rows_seen = false;
    bool atom_items_seen = false;

    // The loop being read: which item each of its columns is, and how many
    // values the grammar read of it.
    std::vector<int> loop_items;
    size_t loop_values = 0;
    // The last name-value pair's tag and line, for an item without a value.
    std::string item_tag;
    long long item_line = 0;
    bool atom_loop = false;
    size_t column = 0;  // of the next value

    // Items given as name-value pairs outside a loop: a file of one atom.
    int pair_item = kNoItem;
    std::array<bool, kItems> pair_given{};
    std::array<std::string, kItems> pair_text;  // as written
    std::array<long long, kItems> pair_line{};

    // The entities (_entity.id, _entity.type) that are not polymers: their
    // rows are HETATM records where group_PDB does not say.
    std::vector<std::string> ligand_entities;
    int entity_column = kNoItem;  // in the loop being read: 0 id, 1 type
    std::array<int, 2> entity_columns{kNoItem, kNoItem};
    std::array<std::string, 2> entity_values;

    int cell_item = kNoItem;  // of the name-value pair being read
    MmcifCell cell;

    // The categories that describe copies (kCopyCategories), read into
    // copy records at the end.
    bool keep_header = false;
    int header_loop = -1;  // the category of the loop being read
    int header_pair = -1;  // of a name-value pair waiting for its value
    std::array<CifRows, kCopyCategories.size()> copy_rows;
    // The bonds (_struct_conn) for the viewer output, read into links at
    // the end.
    bool keep_bonds = false;
    bool bond_loop = false;
    bool bond_pair = false;  // a name-value pair of theirs waits for its value
    CifRows bond_rows;
    // An action keeps the values of the loop being read: the header's, the
    // bonds', a secondary structure's that the grammar reads.
    bool keeps_values = false;

    std::array<CifRows, 3> secondary;
    int secondary_loop = -1;
    int secondary_pair = -1;

    // The text being parsed: its line 1 is this many lines into the file,
    // and its first byte the file's byte `text_offset` (-1 when unknown).
    long long lines_before = 0;
    long long text_offset = 0;
    // Whether loops that no action needs go to the fast reader: in a small
    // file the grammar reads them sooner than the text is handed over.
    bool skip_loops = false;
};

// Hands the loop whose first value `in` is to the fast reader.
template <typename Input>
[[noreturn]] void hand_loop_over(const Input& in, AtomSiteReader& reader, bool atom_loop) {
    LoopHandoff handoff;
    handoff.atom_loop = atom_loop;
    handoff.secondary_loop = reader.secondary_loop;
    handoff.start.line = static_cast<long long>(in.iterator().line) + reader.lines_before;
    handoff.start.line_start = in.iterator().column == 1;
    if (reader.text_offset >= 0) {
        handoff.start.offset = reader.text_offset + static_cast<long long>(in.iterator().byte);
    }
    handoff.start.items = reader.loop_items;
    // Nothing is read by asking for no more bytes: the buffer's end.
    const char* end = const_cast<typename Input::input_t&>(in.input()).end(0);
    handoff.text.assign(in.begin(), end);
    throw handoff;
}

bool in_first_block(const AtomSiteReader& reader) {
    return reader.blocks == 1 && !reader.in_frame;
}

bool is_atom_site_tag(std::string_view tag) {
    return starts_with_lower(tag, "_atom_site.");
}

bool is_bond_tag(const AtomSiteReader& reader, std::string_view tag) {
    return reader.keep_bonds && in_first_block(reader) && is_struct_conn_tag(tag);
}

// Which category that describes copies a tag of the first block belongs to,
// where the run makes copies; -1 for none.
int copy_category(const AtomSiteReader& reader, std::string_view tag) {
    if (!reader.keep_header || !in_first_block(reader)) return -1;
    return copy_category_of(tag);
}

// Which secondary-structure category a tag of the first block belongs to,
// for the viewer output; -1 for none.
int secondary_category(const AtomSiteReader& reader, std::string_view tag) {
    if (!reader.keep_bonds || !in_first_block(reader)) return -1;
    return secondary_category_of(tag);
}

// A tag's item name, after the category's dot, in lower case.
std::string item_name(std::string_view tag) {
    std::string name(tag.substr(tag.find('.') + 1));
    for (char& c : name) c = to_lower(c);
    return name;
}

// A value of a category kept as rows (the secondary structure's, the bonds').
void take_kept_value(CifRows& rows, std::string_view raw) {
    RowValue value = value_of_token(raw, 0);
    rows.values.emplace_back(value.text);
    rows.null.push_back(value.null);
}

// An entity's type makes its rows HETATM records unless it is a polymer.
void note_entity(AtomSiteReader& reader, std::string_view id, std::string_view type) {
    if (is_ligand_entity_type(type)) reader.ligand_entities.emplace_back(id);
}

// A value's text the way CIF reads it.
std::string value_text(std::string_view raw) {
    return std::string(value_of_token(raw, 0).text);
}

template <typename Input>
long long line_of(const Input& in) {
    return static_cast<long long>(in.iterator().line);
}

// A tag named a second time in its block would give an item two values,
// or a loop two columns of one item: which one holds is anyone's guess.
template <typename Input>
void note_tag(const Input& in, AtomSiteReader& reader, std::string_view tag) {
    if (reader.in_frame) return;
    std::string lower(tag);
    for (char& c : lower) c = to_lower(c);
    const long long line = line_of(in) + reader.lines_before;
    auto [at, added] = reader.block_tags.emplace(std::move(lower), line);
    if (added) return;
    fail_at_line(reader.name, line,
                 "the item " + printable(tag) +
                     " is given twice in its data block (first on line " +
                     std::to_string(at->second) + "); keep one of them");
}

template <typename Rule>
struct AtomSiteAction : pegtl::nothing<Rule> {};

template <>
struct AtomSiteAction<cif_rules::datablockname> {
    template <typename Input>
    static void apply(const Input&, AtomSiteReader& reader) {
        ++reader.blocks;
        reader.block_tags.clear();
    }
};

// A global block counts as a data block.
template <>
struct AtomSiteAction<cif_rules::str_global> : AtomSiteAction<cif_rules::datablockname> {};

template <>
struct AtomSiteAction<cif_rules::framename> {
    template <typename Input>
    static void apply(const Input&, AtomSiteReader& reader) {
        reader.in_frame = true;
    }
};

template <>
struct AtomSiteAction<cif_rules::endframe> {
    template <typename Input>
    static void apply(const Input&, AtomSiteReader& reader) {
        reader.in_frame = false;
    }
};

template <>
struct AtomSiteAction<cif_rules::str_loop> {
    template <typename Input>
    static void apply(const Input&, AtomSiteReader& reader) {
        reader.loop_items.clear();
        reader.loop_values = 0;
        reader.header_loop = -1;
        reader.bond_loop = false;
        reader.keeps_values = false;
        reader.secondary_loop = -1;
        reader.atom_loop = false;
        reader.column = 0;
        reader.entity_columns = {kNoItem, kNoItem};
    }
};

// 0 for _entity.id, 1 for _entity.type, else kNoItem.
int entity_item_of_tag(std::string_view tag) {
    if (starts_with_lower(tag, "_entity.")) {
        std::string_view rest = tag.substr(8);
        if (rest.size() == 2 && starts_with_lower(rest, "id")) return 0;
        if (rest.size() == 4 && starts_with_lower(rest, "type")) return 1;
    }
    return kNoItem;
}

template <>
struct AtomSiteAction<cif_rules::loop_tag> {
    template <typename Input>
    static void apply(const Input& in, AtomSiteReader& reader) {
        std::string_view tag(in.begin(), in.size());
        note_tag(in, reader, tag);
        if (const int category = copy_category(reader, tag); category >= 0) {
            reader.header_loop = category;
            reader.copy_rows[static_cast<size_t>(category)].items.push_back(item_name(tag));
        }
        if (const int category = secondary_category(reader, tag); category >= 0) {
            reader.secondary_loop = category;
            reader.secondary[static_cast<size_t>(category)].items.push_back(item_name(tag));
        }
        if (is_bond_tag(reader, tag)) {
            reader.bond_loop = true;
            reader.bond_rows.items.push_back(item_name(tag));
        }
        if (in_first_block(reader)) {
            int entity_item = entity_item_of_tag(tag);
            if (entity_item != kNoItem) {
                reader.entity_columns[static_cast<size_t>(entity_item)] =
                    static_cast<int>(reader.loop_items.size());
            }
        }
        reader.keeps_values = reader.header_loop >= 0 || reader.bond_loop ||
                              (reader.secondary_loop >= 0 && !reader.skip_loops);
        int item = kNoItem;
        if (in_first_block(reader) && is_atom_site_tag(tag) && !reader.atom_items_seen) {
            reader.atom_loop = true;
            item = item_of_tag(tag);
        }
        reader.loop_items.push_back(item);
    }
};

void take_entity_value(AtomSiteReader& reader, std::string_view raw) {
    size_t width = reader.loop_items.size();
    for (size_t k = 0; k < 2; ++k) {
        if (static_cast<size_t>(reader.entity_columns[k]) == reader.column) {
            reader.entity_values[k] = value_text(raw);
        }
    }
    if (++reader.column == width) {
        reader.column = 0;
        note_entity(reader, reader.entity_values[0], reader.entity_values[1]);
    }
}

// A value that an action keeps, out of the grammar's loop over values.
[[gnu::noinline]] void keep_value(AtomSiteReader& reader, std::string_view value) {
    if (reader.header_loop >= 0) {
        take_kept_value(reader.copy_rows[static_cast<size_t>(reader.header_loop)], value);
    }
    if (reader.bond_loop) take_kept_value(reader.bond_rows, value);
    if (reader.secondary_loop >= 0) {
        take_kept_value(reader.secondary[static_cast<size_t>(reader.secondary_loop)], value);
    }
}

template <>
struct AtomSiteAction<cif_rules::loop_value> {
    template <typename Input>
    static void apply(const Input& in, AtomSiteReader& reader) {
        ++reader.loop_values;
        if (!reader.atom_loop) {
            if (reader.keeps_values) keep_value(reader, std::string_view(in.begin(), in.size()));
            const bool entities =
                reader.entity_columns[0] != kNoItem && reader.entity_columns[1] != kNoItem;
            if (entities && !reader.atom_items_seen) {
                take_entity_value(reader, std::string_view(in.begin(), in.size()));
            } else if (reader.skip_loops && !reader.keeps_values && !reader.in_frame &&
                       reader.column == 0) {
                // The fast reader keeps a secondary structure's values too.
                hand_loop_over(in, reader, false);
            }
            return;
        }
        // The first value: the loop's columns are known now, and the fast
        // reader takes the rows from here.
        reader.rows.has.fill(false);
        for (int item : reader.loop_items) {
            if (item != kNoItem) reader.rows.has[static_cast<size_t>(item)] = true;
        }
        require_coordinates(reader.rows);
        reader.atom_rows_seen = true;
        hand_loop_over(in, reader, true);
    }
};

// A loop the grammar read whole: CIF readers refuse one without values or
// one that ends inside a row.
template <>
struct AtomSiteAction<cif_rules::loop> {
    template <typename Input>
    static void apply(const Input& in, AtomSiteReader& reader) {
        const size_t columns = reader.loop_items.size();
        if (reader.loop_values == 0) {
            fail_at_line(reader.name, line_of(in) + reader.lines_before,
                         "not valid mmCIF: a loop without values (" + std::to_string(columns) +
                             (columns == 1 ? " item" : " items") + ", no row)");
        }
        if (reader.loop_values % columns != 0) fail_torn_loop(in, reader);
        if (!reader.atom_loop) return;
        reader.atom_items_seen = true;
        reader.atom_loop = false;
    }

    template <typename Input>
    [[noreturn]] static void fail_torn_loop(const Input& in, const AtomSiteReader& reader) {
        const size_t columns = reader.loop_items.size();
        fail_at_line(reader.name, line_of(in) + reader.lines_before,
                     "not valid mmCIF: a loop ends inside a row (" +
                         std::to_string(reader.loop_values % columns) + " of its " +
                         std::to_string(columns) + " values)");
    }
};

// A name-value pair whose value is missing (a tag at the end of the file,
// or before another tag): CIF readers refuse it.
template <>
struct AtomSiteAction<cif_rules::missing_value> {
    template <typename Input>
    static void apply(const Input&, AtomSiteReader& reader) {
        fail_at_line(reader.name, reader.item_line,
                     "not valid mmCIF: the item " + printable(reader.item_tag) +
                         " has no value; give it one (? for unknown)");
    }
};

template <>
struct AtomSiteAction<cif_rules::item_tag> {
    template <typename Input>
    static void apply(const Input& in, AtomSiteReader& reader) {
        std::string_view tag(in.begin(), in.size());
        note_tag(in, reader, tag);
        reader.item_tag = tag;
        reader.item_line = line_of(in) + reader.lines_before;
        reader.pair_item = kNoItem;
        reader.header_pair = copy_category(reader, tag);
        if (reader.header_pair >= 0) {
            reader.copy_rows[static_cast<size_t>(reader.header_pair)].items.push_back(
                item_name(tag));
        }
        reader.bond_pair = is_bond_tag(reader, tag);
        if (reader.bond_pair) reader.bond_rows.items.push_back(item_name(tag));
        reader.secondary_pair = secondary_category(reader, tag);
        if (reader.secondary_pair >= 0) {
            reader.secondary[static_cast<size_t>(reader.secondary_pair)].items.push_back(
                item_name(tag));
        }
        reader.entity_column = in_first_block(reader) ? entity_item_of_tag(tag) : kNoItem;
        reader.cell_item = kNoItem;
        for (size_t k = 0; k < kCellTags.size() && in_first_block(reader); ++k) {
            if (tag.size() == kCellTags[k].size() && starts_with_lower(tag, kCellTags[k])) {
                reader.cell_item = static_cast<int>(k);
            }
        }
        if (!in_first_block(reader) || !is_atom_site_tag(tag) || reader.atom_items_seen) return;
        reader.pair_item = item_of_tag(tag);
    }
};

template <>
struct AtomSiteAction<cif_rules::item_value> {
    template <typename Input>
    static void apply(const Input& in, AtomSiteReader& reader) {
        if (reader.entity_column != kNoItem) {
            // One entity given as pairs: its type comes after its id.
            reader.entity_values[static_cast<size_t>(reader.entity_column)] =
                value_text(std::string_view(in.begin(), in.size()));
            if (reader.entity_column == 1) {
                note_entity(reader, reader.entity_values[0], reader.entity_values[1]);
            }
            reader.entity_column = kNoItem;
        }
        if (reader.header_pair >= 0) {
            take_kept_value(reader.copy_rows[static_cast<size_t>(reader.header_pair)],
                            std::string_view(in.begin(), in.size()));
            reader.header_pair = -1;
        }
        if (reader.secondary_pair >= 0) {
            take_kept_value(reader.secondary[static_cast<size_t>(reader.secondary_pair)],
                            std::string_view(in.begin(), in.size()));
            reader.secondary_pair = -1;
        }
        if (reader.bond_pair) {
            take_kept_value(reader.bond_rows, std::string_view(in.begin(), in.size()));
            reader.bond_pair = false;
        }
        if (reader.cell_item != kNoItem) {
            RowValue value = value_of_token(std::string_view(in.begin(), in.size()), 0);
            if (!value.null) {
                reader.cell[static_cast<size_t>(reader.cell_item)] = std::string(value.text);
            }
            reader.cell_item = kNoItem;
        }
        if (reader.pair_item == kNoItem) return;
        size_t item = static_cast<size_t>(reader.pair_item);
        reader.pair_text[item].assign(in.begin(), in.size());
        reader.pair_line[item] = line_of(in);
        reader.pair_given[item] = true;
        reader.pair_item = kNoItem;
    }
};

// A file of one atom may give its _atom_site items as name-value pairs.
void take_pair_row(AtomSiteReader& reader) {
    bool any = false;
    RowValues row{};
    for (size_t item = 0; item < kItems; ++item) {
        reader.rows.has[item] = reader.pair_given[item];
        any = any || reader.pair_given[item];
        if (reader.pair_given[item]) {
            row[item] = value_of_token(reader.pair_text[item], reader.pair_line[item]);
        }
    }
    if (!any) return;
    require_coordinates(reader.rows);
    reader.atom_rows_seen = true;
    take_row(reader.rows, row);
}

// The text of the input for the grammar's buffer, as much as it asks for.
// The grammar asks for a few dozen bytes at a time: they come from a large
// block read at once.
struct TextBlock {
    ByteFeed* feed = nullptr;
    std::unique_ptr<char[]> block;
    size_t begin = 0;
    size_t end = 0;
};

struct TextReader {
    TextBlock* text;
    size_t operator()(char* buffer, size_t length) {
        TextBlock& t = *text;
        size_t given = 0;
        while (given < length) {
            if (t.begin == t.end) {
                constexpr size_t kBlock = size_t{1} << 20;
                if (!t.block) t.block.reset(new char[kBlock]);
                t.begin = 0;
                t.end = read_feed(*t.feed, t.block.get(), kBlock);
                if (t.end == 0) break;
            }
            size_t n = std::min(length - given, t.end - t.begin);
            std::memcpy(buffer + given, t.block.get() + t.begin, n);
            t.begin += n;
            given += n;
        }
        return given;
    }
};

// The grammar keeps everything since the last value it finished in this
// buffer; only a longer value than this (a text field of megabytes) fails.
constexpr size_t kLongestValue = size_t{8} << 20;

// From these sizes on, a file's loops are worth handing over to the fast
// reader: a plain file's, as from this size on it reads them in stretches.
constexpr long long kLargePlain = kStretchedFrom;
constexpr long long kLargeCompressed = 1LL << 20;

// What follows the _atom_site loop: the rest of its block (as the grammar
// goes on after a loop), further blocks, the end. The text starts where
// the loop ends, with a blank in front where that is inside a line.
struct RestOfFile
    : pegtl::seq<pegtl::opt<cif_rules::whitespace>, cif_rules::loop_end,
                 pegtl::star<pegtl::sor<cif_rules::dataitem, cif_rules::loop, cif_rules::frame>>,
                 pegtl::star<cif_rules::datablock>, pegtl::must<pegtl::eof>> {};

// Parses `text` by `Rule`.
template <class Rule, class Text>
void parse_text(Text& text, AtomSiteReader& reader) {
    const long long lines_before = reader.lines_before;
    try {
        pegtl::parse<Rule, AtomSiteAction, gemmi::cif::Errors>(text, reader);
    } catch (const pegtl::parse_error& error) {
        long long line =
            error.positions().empty()
                ? 0
                : static_cast<long long>(error.positions().front().line) + lines_before;
        fail_at_line(reader.name, line, "not valid mmCIF: " + std::string(error.message()));
    } catch (const std::overflow_error&) {
        fail_at_line(
            reader.name, static_cast<long long>(text.line()) + lines_before,
            "not readable: a value longer than " + std::to_string(kLongestValue >> 20) + " MiB");
    }
}

}  // namespace

LoadedStructure load_mmcif_atoms(InputBytes& input, const LoadOptions& options) {
    const bool extras = options.extras;
    AtomSiteReader reader;
    reader.loaded.mmcif = true;
    reader.keep_header = options.header;
    reader.keep_bonds = extras;
    reader.name = input.name;
    reader.rows.name = input.name;
    reader.rows.table.extras = extras;
    reader.rows.every_position = options.every_position && extras;
    reader.rows.ligand_entities = &reader.ligand_entities;
    struct stat status;
    const long long size = ::fstat(input.fd, &status) == 0 ? status.st_size : 0;
    const bool large = size >= (is_compressed(input) ? kLargeCompressed : kLargePlain);
    reader.skip_loops = large;
    ByteFeed feed;
    feed.input = std::move(input);
    TextBlock block;
    block.feed = &feed;
    // Without an offset the loop's rows are read in one stretch: a file
    // whose lines end in carriage returns has no line feeds to cut it at.
    if (is_compressed(feed.input) || feed.input.line_ends == LineEnds::returns) {
        reader.text_offset = -1;
    }
    // The grammar's buffers are kept to the end: freeing a large block
    // raises the size from which malloc maps blocks of their own, and the
    // table, growing, would then be copied rather than remapped.
    std::vector<std::unique_ptr<pegtl::buffer_input<TextReader>>> buffers;
    bool rest = false;
    for (;;) {
        buffers.push_back(std::make_unique<pegtl::buffer_input<TextReader>>(
            reader.name, kLongestValue, TextReader{&block}));
        try {
            if (rest) {
                parse_text<RestOfFile>(*buffers.back(), reader);
            } else {
                parse_text<cif_rules::file>(*buffers.back(), reader);
            }
            break;
        } catch (LoopHandoff& handoff) {
            // The loop's text on: what the grammar holds, what its reader
            // holds, what the feed holds, then the input.
            handoff.text.append(block.block.get() + block.begin, block.end - block.begin);
            block.begin = block.end = 0;
            handoff.text.append(feed.pending, feed.pending_used, std::string::npos);
            feed.pending = std::move(handoff.text);
            feed.pending_used = 0;
            if (handoff.atom_loop) {
                reader.atom_items_seen = true;
                reader.atom_loop = false;
            }
            LoopValues values;
            LoopEnd end = read_loop(feed, handoff.start, handoff.atom_loop ? &reader.rows : nullptr,
                                    handoff.secondary_loop >= 0 ? &values : nullptr);
            if (handoff.secondary_loop >= 0) {
                CifRows& rows = reader.secondary[static_cast<size_t>(handoff.secondary_loop)];
                for (size_t k = 0; k < values.text.size(); ++k) {
                    rows.values.push_back(std::move(values.text[k]));
                    rows.null.push_back(values.null[k]);
                }
            }

            reader.lines_before = end.line - 1;
            reader.text_offset = end.offset;
            rest = true;
        }
    }
    if (!reader.atom_rows_seen && !reader.atom_items_seen) take_pair_row(reader);
    if (!reader.atom_rows_seen) {
        fail_run(reader.name, "no atom records (_atom_site) in this mmCIF file");
    }
    reader.loaded.secondary = secondary_structure_of(reader.secondary);
    reader.loaded.bond_records.links = links_of_struct_conn(reader.bond_rows);
    if (reader.keep_header)
        reader.loaded.copy_records = copy_records_of(reader.copy_rows, reader.name);
    finish_cif_load(reader.loaded, reader.rows, reader.cell, extras || options.header);
    return std::move(reader.loaded);
}
