// How the benchmark program registers its rows: by name, with the functions
// whose instructions callgrind counts for the row, and for a measured piece of
// code (a reference or a piece of the library) through one entry point that
// callgrind can count alone.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export_table.h"

namespace kynbench {

struct RowOptions {
    int64_t iterations = 0;  // a fixed count for callgrind runs; 0 lets the library decide
};

// One registered row and the functions callgrind counts for it.
struct PlannedRow {
    std::string name;
    std::vector<std::string> counted;
};
std::vector<PlannedRow>& Plan();

void Register(const RowOptions& options, const std::string& name,
              const std::vector<std::string>& counted, std::function<void(benchmark::State&)> fn);

// A row that runs measured(scratch) through the entry point KynBenchMeasured,
// once as a check before the timed loop; false from it is an error.
void RegisterMeasured(const RowOptions& options, const std::string& name, Reference measured);

void RegisterExportRows(const RowOptions& options);
void RegisterLibraryRows(const RowOptions& options);

}  // namespace kynbench
