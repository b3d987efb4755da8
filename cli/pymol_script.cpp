#include "cli/pymol_script.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/fail.hpp"
#include "base/text.hpp"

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

// The steps after the load, the same as the PyMOL extension's: the
// carbons of each copy in its colour and, with several copies, a selection
// per copy and per chain, made in one pass over the atoms. Each copy's
// atoms follow each other in the file, so its place there (PyMOL's rank)
// says where PyMOL keeps it (index). Where PyMOL's atoms are not the first
// model's as listed, the copies are selected by their segments instead.
constexpr const char* kShowCopies = R"(    if len(copies) == 1:
        cmd.color(copies[0][0], name + ' and elem C')
        return
    order = [0] * sum(atoms for _, atoms, _ in copies)
    paint = []
    for colour, atoms, _ in copies:
        paint += [cmd.get_color_index(colour)] * atoms
    try:
        cmd.alter(name, "_order[rank] = index; color = _paint[rank] if elem == 'C' else color",
                  space={'_order': order, '_paint': paint})
        matched = 0 not in order
    except IndexError:
        matched = False
    chains = {}
    start = 0
    for k, (colour, atoms, segments) in enumerate(copies, 1):
        copy = name + '_copy' + str(k)
        if matched:
            cmd.select_list(copy, name, order[start:start + atoms], mode='index')
            for _, chain, count in segments:
                chains.setdefault(chain, []).extend(order[start:start + count])
                start += count
            start += atoms - sum(count for _, _, count in segments)
        elif segments:
            ids = sorted({re.sub(r'([^A-Za-z0-9_])', r'\\\1', segment)
                          for segment, _, _ in segments})
            cmd.select(copy, name + ' and segi ' + '+'.join(ids), enable=0)
            cmd.color(colour, copy + ' and elem C')
    if matched:
        cmd.recolor(name)
    if not matched or not any(segments for _, _, segments in copies):
        chains = set()
        cmd.iterate(name, '_chains.add(chain)', space={'_chains': chains})
        chains = {chain: None for chain in sorted(chains)}
    # A selection's name takes letters and digits only; PyMOL reads a
    # blank chain as none.
    for chain, indices in chains.items():
        if not re.fullmatch('[A-Za-z0-9]+', chain):
            continue
        if indices is None:
            cmd.select(name + '_chain' + chain, name + ' and chain ' + chain, enable=0)
        else:
            cmd.select_list(name + '_chain' + chain, name, indices, mode='index')
)";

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

std::string pymol_script_text(const std::vector<ReportedCopy>& copies, const std::string& output,
                              const std::string& object) {
    // PyMOL renames an object named like one of its keywords ("around",
    // "all"): the script asks it for the name it takes. Loading into an
    // object that exists would add a state: the old one goes first.
    std::string text = "python\n";
    text += "def _talven_load(cmd):\n";
    text += "    import re\n";
    text += "    name = cmd.get_legal_name(" + python_literal(object) + ")\n";
    text += "    cmd.delete(name)\n";
    text += "    for old in cmd.get_names('selections'):\n";
    text += "        if re.fullmatch(re.escape(name) + '_(copy[0-9]+|chain[A-Za-z0-9]+)', old):\n";
    text += "            cmd.delete(old)\n";
    text += "    cmd.load(" + python_literal(output) + ", name)\n";
    text += "    # Each copy: its carbons' colour, its atoms, its segments (id, chain, atoms).\n";
    text += "    copies = [\n";
    for (size_t k = 0; k < copies.size(); ++k) {
        text += "        (";
        text += python_literal(copy_colour(k + 1));
        text += ", ";
        text += std::to_string(copies[k].atoms);
        text += ", [";
        for (size_t s = 0; s < copies[k].segments.size(); ++s) {
            const ReportedSegment& segment = copies[k].segments[s];
            if (s > 0) text += ", ";
            text += '(';
            text += python_literal(segment.id);
            text += ", ";
            text += python_literal(segment.chain);
            text += ", ";
            text += std::to_string(segment.atoms);
            text += ')';
        }
        text += "]),\n";
    }
    text += "    ]\n";
    text += kShowCopies;
    text += "_talven_load(cmd)\ndel _talven_load\npython end\n";
    return text;
}
