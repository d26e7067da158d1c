// The benchmark program's main: runs every row, then prints each export's time
// beside its floor (the row named the same with "Floor" at the end) as a ratio,
// both measured in this one run (the medians, when rows are repeated).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the row, reported after the runs.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const double ns =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            ns_per_call_[run.run_name.str()] = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-44s %12s %12s %8s\n", "export", "ns/call", "floor ns", "ratio");
        for (const auto& [name, ns] : ns_per_call_) {
            const auto floor = ns_per_call_.find(FloorOf(name));
            if (floor == ns_per_call_.end() || floor->second <= 0) continue;
            std::printf("%-44s %12.1f %12.1f %8.2f\n", name.c_str(), ns, floor->second,
                        ns / floor->second);
        }
    }

private:
    // "BM_Move/10" pairs with "BM_MoveFloor/10" or "BM_Move_Floor/10".
    std::string FloorOf(const std::string& name) const {
        const size_t slash = name.find('/');
        const std::string base = name.substr(0, slash);
        const std::string rest = slash == std::string::npos ? "" : name.substr(slash);
        if (base.ends_with("Floor")) return "";
        const std::string plain = base + "Floor" + rest;
        return ns_per_call_.count(plain) ? plain : base + "_Floor" + rest;
    }

    std::map<std::string, double> ns_per_call_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
