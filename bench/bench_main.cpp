// The benchmark program's main. It registers the rows of the export table and
// of the library's formatting and parsing, runs every row, and then prints one
// table of ratios measured in this one run (the medians, when rows are
// repeated): each export beside its floor and its snprintf/sscanf reference,
// each piece of the library beside its reference, and rows of other files
// ("<name>" beside "<name>Floor" or "<name>_Floor") beside their floors.
//
// Two options of its own come before Google Benchmark's:
//   --kyn_iterations=N   runs every table row exactly N timed iterations (for
//                        callgrind, which divides by N + 1: each row makes one
//                        checking call before it times anything);
//   --kyn_callgrind_plan prints each table row and the functions whose
//                        instructions are its own, and exits;
//   --kyn_markdown       ends with the export and library tables in Markdown,
//                        as the README shows them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_rows.h"

extern "C" __attribute__((noinline)) bool KynBenchMeasured(kynbench::Reference measured,
                                                           kynbench::Scratch* scratch) {
    return measured(*scratch);
}

namespace kynbench {

std::vector<PlannedRow>& Plan() {
    static std::vector<PlannedRow> plan;
    return plan;
}

void Register(const RowOptions& options, const std::string& name,
              const std::vector<std::string>& counted, std::function<void(benchmark::State&)> fn) {
    Plan().push_back({name, counted});
    benchmark::internal::Benchmark* row = benchmark::RegisterBenchmark(name.c_str(), std::move(fn));
    if (options.iterations > 0) row->Iterations(options.iterations);
}

void RegisterMeasured(const RowOptions& options, const std::string& name, Reference measured) {
    Register(options, name, {"KynBenchMeasured"}, [measured](benchmark::State& state) {
        Scratch scratch;
        if (!KynBenchMeasured(measured, &scratch)) {
            state.SkipWithError("it does not produce the text or values of the export");
            return;
        }
        for (auto _ : state) {
            if (!KynBenchMeasured(measured, &scratch)) {
                state.SkipWithError("it failed");
                break;
            }
        }
        benchmark::DoNotOptimize(scratch);
    });
}

}  // namespace kynbench

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(bool markdown) : markdown_(markdown) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                failed_.push_back(run.run_name.str() + ": " + run.error_message);
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            ns_[run.run_name.str()] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        PrintExports();
        PrintLibrary();
        PrintOthers();
        if (markdown_) PrintMarkdown();
        for (const std::string& failure : failed_) std::printf("ERROR %s\n", failure.c_str());
    }

    bool AnyFailed() const { return !failed_.empty(); }

private:
    const double* Find(const std::string& name) const {
        const auto found = ns_.find(name);
        return found == ns_.end() ? nullptr : &found->second;
    }

    // own = export - floor: what the library adds to the card's work.
    void PrintExports() const {
        std::printf("\n%-46s %9s %9s %7s %9s %8s %8s\n", "export", "ns/call", "floor ns", "ratio",
                    "ref ns", "own ns", "own/ref");
        for (const auto& [name, ns] : ns_) {
            if (!name.starts_with("Export/")) continue;
            const std::string row = name.substr(7);
            const double* floor = Find("Floor/" + row);
            const double* reference = Find("Reference/" + row);
            std::printf("%-46s %9.1f", row.c_str(), ns);
            if (floor != nullptr) {
                std::printf(" %9.1f %7.2f", *floor, ns / *floor);
            } else {
                std::printf(" %9s %7s", "-", "-");
            }
            if (reference != nullptr && floor != nullptr) {
                std::printf(" %9.1f %8.1f %8.2f", *reference, ns - *floor,
                            (ns - *floor) / *reference);
            }
            std::printf("\n");
        }
    }

    void PrintLibrary() const {
        std::printf("\n%-46s %9s %9s %7s\n", "library piece", "ns", "ref ns", "ratio");
        for (const auto& [name, ns] : ns_) {
            if (!name.starts_with("Library/")) continue;
            const std::string piece = name.substr(8);
            const double* reference = Find("Reference/" + piece);
            if (reference == nullptr) continue;
            std::printf("%-46s %9.1f %9.1f %7.2f\n", piece.c_str(), ns, *reference,
                        ns / *reference);
        }
    }

    // Ratios only: the times themselves depend on the machine.
    void PrintMarkdown() const {
        std::printf("\n| Export | ns per call | floor ns | export / floor | own / reference |\n");
        std::printf("|---|---:|---:|---:|---:|\n");
        for (const auto& [name, ns] : ns_) {
            if (!name.starts_with("Export/")) continue;
            const std::string row = name.substr(7);
            const double* floor = Find("Floor/" + row);
            const double* reference = Find("Reference/" + row);
            std::printf("| `%s` | %.1f |", row.c_str(), ns);
            if (floor != nullptr) {
                std::printf(" %.1f | %.2f |", *floor, ns / *floor);
            } else {
                std::printf(" - | - |");
            }
            if (floor != nullptr && reference != nullptr) {
                std::printf(" %.2f |\n", (ns - *floor) / *reference);
            } else {
                std::printf(" - |\n");
            }
        }
        std::printf(
            "\n| Library piece | ns | snprintf/sscanf ns | ratio |\n|---|---:|---:|---:|\n");
        for (const auto& [name, ns] : ns_) {
            if (!name.starts_with("Library/")) continue;
            const double* reference = Find("Reference/" + name.substr(8));
            if (reference == nullptr) continue;
            std::printf("| %s | %.1f | %.1f | %.2f |\n", name.substr(8).c_str(), ns, *reference,
                        ns / *reference);
        }
    }

    // "BM_Move/10" pairs with "BM_MoveFloor/10" or "BM_Move_Floor/10".
    void PrintOthers() const {
        bool header = false;
        for (const auto& [name, ns] : ns_) {
            if (name.starts_with("Export/") || name.starts_with("Floor/") ||
                name.starts_with("Library/") || name.starts_with("Reference/"))
                continue;
            const size_t slash = name.find('/');
            const std::string base = name.substr(0, slash);
            if (base.ends_with("Floor")) continue;
            const std::string rest = slash == std::string::npos ? "" : name.substr(slash);
            std::string plain = base;
            plain.append("Floor").append(rest);
            std::string underscored = base;
            underscored.append("_Floor").append(rest);
            const double* floor = Find(plain);
            if (floor == nullptr) floor = Find(underscored);
            if (floor == nullptr || *floor <= 0) continue;
            if (!header)
                std::printf("\n%-46s %9s %9s %7s\n", "other row", "ns", "floor ns", "ratio");
            header = true;
            std::printf("%-46s %9.1f %9.1f %7.2f\n", name.c_str(), ns, *floor, ns / *floor);
        }
    }

    bool markdown_;
    std::map<std::string, double> ns_;
    std::vector<std::string> failed_;
};

// Takes the program's own options out of argv.
kynbench::RowOptions TakeOwnOptions(int& argc, char** argv, bool& print_plan, bool& markdown) {
    kynbench::RowOptions options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--kyn_iterations=", 17) == 0) {
            options.iterations = std::atoll(argv[i] + 17);
        } else if (std::strcmp(argv[i], "--kyn_callgrind_plan") == 0) {
            print_plan = true;
        } else if (std::strcmp(argv[i], "--kyn_markdown") == 0) {
            markdown = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    bool print_plan = false;
    bool markdown = false;
    const kynbench::RowOptions options = TakeOwnOptions(argc, argv, print_plan, markdown);
    kynbench::RegisterExportRows(options);
    kynbench::RegisterLibraryRows(options);
    if (print_plan) {
        for (const kynbench::PlannedRow& row : kynbench::Plan()) {
            std::printf("%s", row.name.c_str());
            for (const std::string& function : row.counted) std::printf("\t%s", function.c_str());
            std::printf("\n");
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(markdown);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A row whose call fails is an error, and so is the run.
    return reporter.AnyFailed() ? 1 : 0;
}
