// The two hot paths of a plain run: reading the fields of one atom record
// and writing one atom line.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string_view>

#include "columns/fields.hpp"
#include "pdb/classic_lines.hpp"

namespace {

// Columns count from 1: the serial 1234 ends in column 11 and x, 11.639, fills columns 31 to 38.
constexpr std::string_view kRecord =
    "ATOM   1234  CA ALYS A 152      11.639  -6.071  25.147  0.60 24.50           C  ";

void read_atom_record(benchmark::State& state) {
    char text[16];
    for (auto _ : state) {
        std::string_view line = kRecord;
        benchmark::DoNotOptimize(line.data());
        read_text_field(line, 1, 6, text);
        auto serial = read_int_field(line, 7, 5);
        read_text_field(line, 13, 4, text);
        read_text_field(line, 18, 3, text);
        auto ires = read_int_field(line, 23, 4);
        // The last argument matches the decimals in the record: three for coordinates, two for
        // occupancy and temperature.
        auto x = read_real_field(line, 31, 8, 3);
        auto y = read_real_field(line, 39, 8, 3);
        auto z = read_real_field(line, 47, 8, 3);
        auto occupancy = read_real_field(line, 55, 6, 2);
        auto temperature = read_real_field(line, 61, 6, 2);
        // Using the results keeps the compiler from dropping the reads as dead code.
        benchmark::DoNotOptimize(serial);
        benchmark::DoNotOptimize(ires);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(z);
        benchmark::DoNotOptimize(occupancy);
        benchmark::DoNotOptimize(temperature);
    }
}
BENCHMARK(read_atom_record);

void write_atom_lines(benchmark::State& state) {
    const int natom = 1000;
    AtomTable table = create_table(natom, "bench");
    for (int i = 0; i < natom; ++i) {
        table.hetatm[i] = 0;
        std::memcpy(table.atom_name[i].data(), " CA ", 4);
        std::memcpy(table.residue_name[i].data(), "LYS", 3);
        // The chain changes at atom 500, inside residue 62 (atoms 496 to 503), so that number
        // occurs in both chains.
        table.chain[i] = i < natom / 2 ? 'A' : 'B';
        table.residue_number[i] = i / 8;
        // x runs from 11.639 to 24.626, so the lines do not all format the same digits.
        table.x[i] = 11.639 + i * 0.013;
        table.y[i] = -6.071 - i * 0.007;
        table.z[i] = 25.147;
        table.occupancy[i] = 0.6;
        table.b_factor[i] = 24.5;
    }
    OutputBuffer out = open_output_buffer(-1, "bench", 0, 1 << 20);
    for (auto _ : state) {
        // Set back to 1 so that each pass starts from the same segment number.
        int nseg = 1;
        write_copy(out, table, nseg);
        // Without this the lines of all passes would pile up in memory.
        out.memory.clear();
    }
    // Counts atoms, so the rate reported is atoms rather than passes per second.
    state.SetItemsProcessed(state.iterations() * natom);
}
BENCHMARK(write_atom_lines);

}  // namespace
