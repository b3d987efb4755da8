// Arbitrary bytes as an operator file of either kind, and its copies of a
// small structure as talven-cli checks them before writing: every operator
// read is finite, the count bounds them, and a copy let through moves every
// atom to a finite place.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "copies/copies.hpp"
#include "copies/operator_file.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

// Coordinates at the edges of the PDB columns.
AtomTable small_structure() {
    const double xyz[][3] = {{1, 2, 3}, {9999.999, -999.999, 0}, {-0.001, 5e-3, 1234.5}};
    AtomTable table = create_table(3, "structure");
    for (int i = 0; i < 3; ++i) {
        table.x[i] = xyz[i][0];
        table.y[i] = xyz[i][1];
        table.z[i] = xyz[i][2];
    }
    return table;
}

bool is_finite(const Operator& op) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (!std::isfinite(op.rot[i][j])) return false;
        }
        if (!std::isfinite(op.trn[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const AtomTable table = small_structure();
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (int kind : {1, 2}) {
        std::vector<Operator> operators;
        try {
            OperatorReader reader = memory_operator_reader(bytes, "ops", kind);
            require_operators(reader);
            FUZZ_CHECK(reader.count >= 1);
            Operator op;
            // A large count with few rows ends at the file's end; the
            // operators are bounded so that a run stays short.
            while (operators.size() < 256 && next_operator(reader, op)) {
                FUZZ_CHECK(is_finite(op));
                FUZZ_CHECK(kind == 2 || (op.trn[0] == 0 && op.trn[1] == 0 && op.trn[2] == 0));
                operators.push_back(op);
                FUZZ_CHECK(reader.number == static_cast<int>(operators.size()));
            }
            FUZZ_CHECK(static_cast<int>(operators.size()) <= reader.count);
        } catch (const RunFailure& failure) {
            FUZZ_CHECK(failure.status == 2 && failure.file == "ops");
        }
        if (operators.empty()) continue;
        std::vector<Copy> copies = operator_file_copies(operators, kind == 2);
        try {
            refuse_moves_past_numbers(table, copies, "ops");
            for (const Copy& copy : copies) {
                for (int i = 0; i < table.natom; ++i) {
                    const double in[3] = {table.x[i], table.y[i], table.z[i]};
                    double out[3];
                    apply(copy.op, copy.translate, in, out);
                    for (double v : out) FUZZ_CHECK(std::isfinite(v));
                }
            }
        } catch (const RunFailure& failure) {
            FUZZ_CHECK(failure.status == 2 && failure.file == "ops");
        }
    }
    return 0;
}
