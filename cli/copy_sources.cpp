#include "cli/copy_sources.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "base/fail.hpp"
#include "coords/fields.hpp"
#include "formats/mmcif_writer.hpp"

bool uses_header(const CliOptions& options) {
    return !options.assembly.empty() || options.crystal || options.around > 0 ||
           options.around_given || options.ncs || options.list;
}

std::optional<std::vector<Copy>> choose_copies(const CliOptions& options,
                                               const LoadedStructure& loaded,
                                               const HeaderRecords* records,
                                               const std::vector<Operator>* file_operators,
                                               const std::string& name) {
    if (file_operators) return operator_file_copies(*file_operators, options.kind == 2);
    if (!records) return std::nullopt;
    if (!options.assembly.empty()) return assembly_copies(*records, loaded, options.assembly, name);
    if (options.crystal) return crystal_copies(*records, loaded, name);
    if (options.around_given) return neighbour_copies(*records, loaded, options.around, name);
    if (options.ncs) return ncs_copies(*records, name);
    return std::nullopt;
}

namespace {

std::string number_text(double value, int decimals) {
    char text[32];
    format_real_field(value, 16, decimals, text);
    std::string_view view(text, 16);
    size_t first = view.find_first_not_of(' ');
    return std::string(view.substr(first == std::string_view::npos ? 0 : first));
}

std::string shortest(double value) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string joined_with(const std::vector<std::string>& items, char separator) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += separator;
        text += item;
    }
    return text;
}

std::string joined(const std::vector<std::string>& items) {
    return joined_with(items, ',');
}

}  // namespace

std::string describe_structure(const HeaderRecords& records) {
    std::string text;
    if (records.assemblies.empty()) text += "assemblies: none\n";
    for (const Assembly& assembly : records.assemblies) {
        text += "assembly " + assembly.id;
        if (!assembly.details.empty()) text += "\t" + assembly.details;
        text += "\toligomeric count " + std::to_string(assembly.oligomeric_count);
        for (size_t g = 0; g < assembly.generators.size(); ++g) {
            const AssemblyGenerator& gen = assembly.generators[g];
            text += "\tgenerator " + std::to_string(g + 1) + ": " +
                    std::to_string(gen.operators.size()) +
                    (gen.operators.size() == 1 ? " operator (" : " operators (") + gen.expression +
                    ") on " + (records.chains_are_labels ? "label chains " : "chains ") +
                    joined(gen.chains);
        }
        text += "\n";
    }
    if (records.has_cell) {
        text +=
            "space group " + (records.space_group.empty() ? "?" : records.space_group) + "\tcell";
        for (int k = 0; k < 6; ++k) {
            text += ' ';
            text += number_text(records.cell[k], k < 3 ? 3 : 2);
        }
        if (!records.space_group_ops.empty()) {
            const size_t count = records.space_group_ops.size();
            text += "\t" + std::to_string(count) + (count == 1 ? " operation" : " operations");
        } else if (!records.smtry.empty()) {
            text +=
                "\tsymbol not known; " + std::to_string(records.smtry.size()) + " SMTRY operators";
        } else {
            text += "\tsymbol not known";
        }
        text += "\n";
    } else {
        text += "cell: none\n";
    }
    size_t given = 0;
    for (const NcsOperator& op : records.ncs) given += op.given ? 1 : 0;
    text += "NCS operators: " + std::to_string(records.ncs.size());
    if (!records.ncs.empty()) {
        text += " (" + std::to_string(given) + " given, " +
                std::to_string(records.ncs.size() - given) + " to generate)";
    }
    text += "\n";
    return text;
}

std::string operator_file_text(const std::vector<Copy>& copies, const AtomTable& table,
                               const std::string& name) {
    for (const Copy& copy : copies) {
        for (int i = 0; i < table.natom; ++i) {
            if (!is_selected(copy.selection, table, static_cast<size_t>(i))) {
                fail_run(name, "cannot write its operators as an operator file: " + copy.made_by +
                                   " moves only some chains, and an operator file moves them all");
            }
        }
    }
    std::string text = std::to_string(copies.size()) + "\n";
    for (const Copy& copy : copies) {
        for (int i = 0; i < 3; ++i) {
            text += shortest(copy.op.rot[i][0]) + " " + shortest(copy.op.rot[i][1]) + " " +
                    shortest(copy.op.rot[i][2]) + " " +
                    shortest(copy.translate ? copy.op.trn[i] : 0.0);
            text += i == 0 ? "  " + copy.made_by + "\n" : "\n";
        }
    }
    return text;
}

namespace {

// The segment's identifier as the output writes it, without blanks.
std::string segment_id(const MappedSegment& mapped, const AtomTable& table, SegmentNaming naming) {
    if (naming == SegmentNaming::mmcif) {
        return mmcif_segment_id(table.cid[mapped.segment.first], mapped.segment.nseg);
    }
    char label[3];
    viewer_segment_label(mapped.segment.nseg, label);
    std::string id(1, table.cid[mapped.segment.first]);
    id.append(label, 3);
    while (!id.empty() && id.back() == ' ') id.pop_back();
    return id;
}

}  // namespace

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
        text += segment + "\t" + std::string(1, table.cid[s.first]) + "\t" +
                std::to_string(mapped.model) + "\t" + std::to_string(mapped.copy) + "\t" + made_by +
                "\t" + residue(s.first) + "\t" + residue(s.last) + "\t" + std::to_string(s.atoms) +
                "\n";
    }
    return text;
}

namespace {

// A Python string literal of any bytes.
std::string python_literal(std::string_view text) {
    std::string out = "'";
    for (unsigned char c : text) {
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            append_hex_escape(out, c);
        }
    }
    return out + "'";
}

// A colour of its own for copy `copy` (1, 2, ...): hues a golden angle
// apart, so that neighbouring numbers differ clearly, for any number of
// copies. Components rounded half to even, as Python rounds them.
std::string copy_colour(size_t copy) {
    double h = std::fmod(static_cast<double>(copy - 1) * 0.381966, 1.0);
    const double s = 0.55, v = 0.95;
    int sector = static_cast<int>(h * 6.0);
    double f = h * 6.0 - sector;
    double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
    double rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string colour = "0x";
    for (double component : rgb[sector % 6]) {
        int byte = static_cast<int>(std::nearbyint(component * 255.0));
        colour += kHex[byte >> 4];
        colour += kHex[byte & 15];
    }
    return colour;
}

}  // namespace

std::string pymol_object_name(const std::string& input, const std::string& output) {
    const std::string& file = input != "-" ? input : output;
    size_t slash = file.rfind('/');
    std::string name =
        file == "-" ? "talven" : file.substr(slash == std::string::npos ? 0 : slash + 1);
    name = name.substr(0, name.find('.'));
    for (char& c : name) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!plain) c = '_';
    }
    return name.empty() ? "talven" : name;
}

std::string pymol_script_text(const std::vector<MappedSegment>& segments, const AtomTable& table,
                              size_t copies, const std::string& output, const std::string& object,
                              SegmentNaming naming) {
    // PyMOL renames an object named like one of its keywords ("around",
    // "all"): the script asks it for the name it takes. Loading into an
    // object that exists would add a state: the old one goes first.
    std::string text = "python\n";
    text += "_talven = cmd.get_legal_name(" + python_literal(object) + ")\n";
    text += "cmd.delete(_talven)\n";
    text += "import re as _re\n";
    text += "for _old in cmd.get_names('selections'):\n";
    text += "    if _re.fullmatch(_re.escape(_talven) + '_(copy[0-9]+|chain[A-Za-z0-9])', _old):\n";
    text += "        cmd.delete(_old)\n";
    text += "cmd.load(" + python_literal(output) + ", _talven)\n";
    for (size_t copy = 1; copy <= copies; ++copy) {
        std::vector<std::string> ids;
        for (const MappedSegment& mapped : segments) {
            if (mapped.copy != copy) continue;
            std::string id = segment_id(mapped, table, naming);
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
        if (ids.empty()) continue;
        std::string copy_name = python_literal("_copy" + std::to_string(copy));
        std::string colour = copy_colour(copy);
        text += "cmd.select(_talven + " + copy_name + ", _talven + " +
                python_literal(" and segi " + joined_with(ids, '+')) + ", enable=0)\n";
        text += "cmd.color(" + python_literal(colour) + ", _talven + " + copy_name +
                " + ' and elem C')\n";
    }
    std::string chains;
    for (int i = 0; i < table.natom; ++i) {
        char chain = table.cid[i];
        if (chains.find(chain) != std::string::npos) continue;
        chains += chain;
        bool plain = (chain >= 'A' && chain <= 'Z') || (chain >= 'a' && chain <= 'z') ||
                     (chain >= '0' && chain <= '9');
        if (!plain) continue;  // a blank or a sign names no chain in a selection
        text += "cmd.select(_talven + " + python_literal(std::string("_chain") + chain) +
                ", _talven + " + python_literal(std::string(" and chain ") + chain) +
                ", enable=0)\n";
    }
    text += "del _talven\npython end\n";
    return text;
}
