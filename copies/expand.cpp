#include "copies/expand.hpp"

#include <array>
#include <exception>

#include "coords/operator.hpp"
#include "copies/operator_file.hpp"
#include "pdb/classic_lines.hpp"

namespace {

// Operators read ahead of their copies: enough that the cores write many
// copies in one pass, few enough that the operators' memory stays small.
constexpr size_t kOperatorsAtOnce = 64;

}  // namespace

void expand_by_symmetry(std::string_view symfil, int symkind, const AtomTable& table,
                        OutputBuffer& output, int& nseg,
                        std::initializer_list<const OpenedFile*> open) {
    OperatorReader reader = open_operator_reader(symfil, symkind, open);
    const bool translate = symkind == 2;
    std::array<Operator, kOperatorsAtOnce> ops;
    std::array<Motion, kOperatorsAtOnce> motions;
    for (bool more = true; more;) {
        size_t count = 0;
        // A failure in the file comes after the copies of the operators
        // before it, as when each copy is written before the next is read.
        std::exception_ptr failure;
        try {
            while (count < kOperatorsAtOnce && (more = next_operator(reader, ops[count]))) {
                motions[count] = Motion{&ops[count], translate};
                ++count;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        write_copies(output, table, nseg, motions.data(), count);
        if (failure) std::rethrow_exception(failure);
    }
    close_operator_reader(reader);
}
