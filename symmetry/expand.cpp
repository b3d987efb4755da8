/*
 * Reads symmetry operators from a file one at a time and writes a moved copy of the atom table for
 * each. expand_by_symmetry keeps a single Operator, which read_operator updates in place, and
 * gives write_copy a callback that fills the moved coordinates through transform_entries.
 * transform_coordinates does that for a whole table at once, and compose merges two operators; the
 * expansion itself calls neither.
 */
#include "symmetry/expand.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "coords/parts.hpp"
#include "coords/writer.hpp"
#include "run/free_format.hpp"

// "row 2 of operator 17", for the report of a failed read; built in place,
// since an expansion reads three rows for each of up to 2^31 operators.
std::string_view row_name(char (&text)[48], int row, int number) {
    // The longest name for a row from 1 to 3, "row 3 of operator 2147483647", takes 28 of the 48
    // bytes. The view points into `text`, which must outlive it.
    char* p = text;
    std::memcpy(p, "row ", 4);
    p = std::to_chars(p + 4, text + sizeof text, row).ptr;
    std::memcpy(p, " of operator ", 13);
    p = std::to_chars(p + 13, text + sizeof text, number).ptr;
    return std::string_view(text, static_cast<size_t>(p - text));
}

Operator compose(const Operator& a, const Operator& b) {
    Operator p;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            p.rot[i][j] =
                a.rot[i][0] * b.rot[0][j] + a.rot[i][1] * b.rot[1][j] + a.rot[i][2] * b.rot[2][j];
        }
        // b's shift is turned by a before a's own is added: if a maps x to 5 - x and b maps x to x
        // + 2, the result is -2 + 5 = 3, so x goes to 3 - x.
        p.trn[i] =
            a.rot[i][0] * b.trn[0] + a.rot[i][1] * b.trn[1] + a.rot[i][2] * b.trn[2] + a.trn[i];
    }
    return p;
}

void transform_coordinates(AtomTable& table, const Operator& op, bool translate) {
    // Entries are independent: a large table is moved on every core (a
    // smaller one is moved faster than a thread starts).
    const size_t natom = static_cast<size_t>(table.natom);
    const size_t parts = natom < (size_t{1} << 17) ? 1 : usable_cores();
    run_parts(parts, [&](size_t k) {
        // Each part ends where the next begins, so no entry is missed or moved twice: 200000
        // entries in 3 parts split at 66666 and 133333.
        transform_entries(table, op, translate, natom * k / parts, natom * (k + 1) / parts);
    });
}

void transform_entries(AtomTable& table, const Operator& op, bool translate, size_t begin,
                       size_t end) {
    // The source coordinates are only read, so every operator starts from the original structure
    // and not from the previous copy.
    const double* xat = table.xat.get();
    const double* yat = table.yat.get();
    const double* zat = table.zat.get();
    double* xr = table.xr.get();
    double* yr = table.yr.get();
    double* zr = table.zr.get();
    const auto& r = op.rot;
    for (size_t n = begin; n < end; ++n) {
        xr[n] = (r[0][0] * xat[n] + r[0][1] * yat[n]) + r[0][2] * zat[n];
        yr[n] = (r[1][0] * xat[n] + r[1][1] * yat[n]) + r[1][2] * zat[n];
        zr[n] = (r[2][0] * xat[n] + r[2][1] * yat[n]) + r[2][2] * zat[n];
    }
    if (!translate) return;
    for (size_t n = begin; n < end; ++n) {
        xr[n] = op.trn[0] + xr[n];
        yr[n] = op.trn[1] + yr[n];
        zr[n] = op.trn[2] + zr[n];
    }
}

bool read_operator(Source& source, int values_per_row, int number, Operator& op) {
    char what[48];
    bool more_values = false;
    for (int i = 0; i < 3; ++i) {
        double row[4] = {op.rot[i][0], op.rot[i][1], op.rot[i][2], op.trn[i]};
        bool more = false;
        // `more` starts false for each row and is gathered in more_values, so a long first row
        // still counts after two short ones.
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
    // A count of zero or below writes no copy.
    for (int number = 1; number <= nsym; ++number) {
        read_operator(source, values_per_row, number, op);
        // The callback refers to `op` itself, so the next operator may be read only after this
        // copy is done.
        write_copy(output, table, CoordinateSet::transformed, nseg, [&](size_t begin, size_t end) {
            transform_entries(table, op, translate, begin, end);
        });
    }
    ::close(file.fd);
}
