#include "copies/expand.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/parts.hpp"
#include "formats/writer.hpp"
#include "io/free_format.hpp"

// "row 2 of operator 17", for the report of a failed read; built in place,
// since an expansion reads three rows for each of up to 2^31 operators.
std::string_view row_name(char (&text)[48], int row, int number) {
    char* p = text;
    std::memcpy(p, "row ", 4);
    p = std::to_chars(p + 4, text + sizeof text, row).ptr;
    std::memcpy(p, " of operator ", 13);
    p = std::to_chars(p + 13, text + sizeof text, number).ptr;
    return std::string_view(text, static_cast<size_t>(p - text));
}

bool read_operator(Source& source, int values_per_row, int number, Operator& op) {
    char what[48];
    bool more_values = false;
    for (int i = 0; i < 3; ++i) {
        double row[4] = {op.rot[i][0], op.rot[i][1], op.rot[i][2], op.trn[i]};
        bool more = false;
        read_values(source, values_per_row, row, row_name(what, i + 1, number), &more);
        more_values = more_values || more;
        op.rot[i][0] = row[0];
        op.rot[i][1] = row[1];
        op.rot[i][2] = row[2];
        op.trn[i] = row[3];
    }
    return more_values;
}

void expand_by_symmetry(std::string_view symfil, int symkind, AtomTable& table,
                        OutputBuffer& output, int& nseg,
                        std::initializer_list<const OpenedFile*> open) {
    OpenedFile file = open_operator_file(symfil, open);
    Source source = open_source(file.fd, symfil);

    int nsym = 0;
    read_int(source, nsym, "the number of operators");
    const bool translate = symkind == 2;
    const int values_per_row = translate ? 4 : 3;

    // Elements that a null value or a slash leaves unfilled keep the value
    // of the operator before.
    Operator op;
    for (int number = 1; number <= nsym; ++number) {
        read_operator(source, values_per_row, number, op);
        write_copy(output, table, nseg, Motion{&op, translate});
    }
    ::close(file.fd);
}
