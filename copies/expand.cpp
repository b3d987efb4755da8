#include "copies/expand.hpp"

#include "coords/operator.hpp"
#include "copies/operator_file.hpp"
#include "pdb/classic_lines.hpp"

void expand_by_symmetry(std::string_view symfil, int symkind, const AtomTable& table,
                        OutputBuffer& output, int& nseg,
                        std::initializer_list<const OpenedFile*> open) {
    OperatorReader reader = open_operator_reader(symfil, symkind, open);
    const bool translate = symkind == 2;
    Operator op;
    while (next_operator(reader, op)) write_copy(output, table, nseg, Motion{&op, translate});
    close_operator_reader(reader);
}
