#include "cli/pymol_script.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <utility>

#include "base/fail.hpp"
#include "base/text.hpp"
#include "cli/segment_map.hpp"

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

// A word of PyMOL's selection language for any identifier: a blank or a
// sign would end the word or mean an operator, unless escaped.
std::string selection_word(std::string_view id) {
    std::string word;
    for (char c : id) {
        if (!is_letter(c) && !is_digit(c) && c != '_') word += '\\';
        word += c;
    }
    return word;
}

}  // namespace

std::string pymol_object_name(const std::string& input, const std::string& output) {
    const std::string& file = input != "-" ? input : output;
    size_t slash = file.rfind('/');
    std::string name =
        file == "-" ? "talven" : file.substr(slash == std::string::npos ? 0 : slash + 1);
    name = name.substr(0, name.find('.'));
    for (char& c : name) {
        if (!is_letter(c) && !is_digit(c)) c = '_';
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
    text +=
        "    if _re.fullmatch(_re.escape(_talven) + '_(copy[0-9]+|chain[A-Za-z0-9]+)', _old):\n";
    text += "        cmd.delete(_old)\n";
    text += "cmd.load(" + python_literal(output) + ", _talven)\n";
    for (size_t copy = 1; copy <= copies; ++copy) {
        std::vector<std::string> ids;
        for (const MappedSegment& mapped : segments) {
            if (mapped.copy != copy) continue;
            std::string id = selection_word(segment_id(mapped, table, naming));
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
        if (ids.empty()) continue;
        std::string copy_name = python_literal("_copy" + std::to_string(copy));
        std::string colour = copy_colour(copy);
        // One copy is the whole object, which a list of its segments
        // would select more slowly.
        text += "cmd.select(_talven + " + copy_name + ", _talven" +
                (copies == 1 ? std::string()
                             : " + " + python_literal(" and segi " + joined_with(ids, '+'))) +
                ", enable=0)\n";
        text += "cmd.color(" + python_literal(colour) + ", _talven + " + copy_name +
                " + ' and elem C')\n";
    }
    // With one copy the chains are as easily selected by name as by a
    // selection of their own, which would cost a pass over every atom each
    // (a capsid of 240 chains).
    if (copies == 1) {
        text += "del _talven\npython end\n";
        return text;
    }
    // A chain's selection holds it in every copy: in the mmCIF output each
    // copy names it apart ("A", "A-2", ...).
    std::vector<std::string> chains;
    std::vector<std::vector<std::string>> names;
    for (size_t i = 0; i < static_cast<size_t>(table.natom); ++i) {
        std::string chain = chain_of(table, i);
        if (std::find(chains.begin(), chains.end(), chain) != chains.end()) continue;
        chains.push_back(chain);
        names.push_back({selection_word(chain)});
    }
    if (naming.mmcif) {
        std::set<std::pair<size_t, size_t>> named;  // (chain, copy)
        for (const MappedSegment& mapped : segments) {
            if (mapped.copy == 1) continue;
            const std::string chain = chain_of(table, mapped.segment.first);
            const size_t k = static_cast<size_t>(std::find(chains.begin(), chains.end(), chain) -
                                                 chains.begin());
            if (k == chains.size() || !named.insert({k, mapped.copy}).second) continue;
            names[k].push_back(selection_word(segment_chain(mapped, table, naming)));
        }
    }
    for (size_t k = 0; k < chains.size(); ++k) {
        const std::string& chain = chains[k];
        // A selection's name takes letters and digits only; PyMOL reads a
        // blank chain as none.
        bool plain = std::all_of(chain.begin(), chain.end(),
                                 [](char c) { return is_letter(c) || is_digit(c); });
        if (!plain) continue;
        text += "cmd.select(_talven + " + python_literal("_chain" + chain) + ", _talven + " +
                python_literal(" and chain " + joined_with(names[k], '+')) + ", enable=0)\n";
    }
    text += "del _talven\npython end\n";
    return text;
}
