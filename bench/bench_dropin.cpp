// The card map and compare. A card that the map names costs a request what
// any virtual card costs (the map is read at the first open and never looked
// at again), and a compare runs a trace far faster than the trace's own time:
// "trace_s_per_s" is the trace's seconds driven per second of wall time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_card.h"
#include "kynsim.h"
#include "kynvarlex.h"

namespace {

namespace fs = std::filesystem;

constexpr char kMapped[] = "Kynbench";

// The map is read at the process's first open, so it is in place before main.
const fs::path kFolder = [] {
    fs::path folder = fs::temp_directory_path() / "kyn-bench-dropin";
    fs::create_directories(folder);
    std::ofstream(folder / "kynvarlex-cards.toml") << "[cards." << kMapped << "]\n";
    const std::string map = (folder / "kynvarlex-cards.toml").string();
#ifdef _WIN32
    _putenv_s("KYNVARLEX_CARDS", map.c_str());
#else
    setenv("KYNVARLEX_CARDS", map.c_str(), 1);
#endif
    return folder;
}();

bool ReadPositions(KynHandle handle) {
    int32_t block[20];
    return KynSimRequestDirect(handle, KYN_IOCTL_READ_POSITIONS, nullptr, 0, block, sizeof block) !=
           0;
}

void BM_MappedCardRequest(benchmark::State& state) {
    BenchCard card(kMapped);
    for (auto _ : state) benchmark::DoNotOptimize(ReadPositions(card.Handle()));
}
BENCHMARK(BM_MappedCardRequest);

void BM_MappedCardRequest_Floor(benchmark::State& state) {
    BenchCard card("simbenchmap");
    for (auto _ : state) benchmark::DoNotOptimize(ReadPositions(card.Handle()));
}
BENCHMARK(BM_MappedCardRequest_Floor);

void OpenAndClose(benchmark::State& state, const char* name) {
    KynSimReset();
    for (auto _ : state) {
        KynHandle handle = GetKynHandle(name);
        if (handle == nullptr) {
            state.SkipWithError("the card does not open");
            break;
        }
        CloseKynHandle(handle);
    }
    KynSimReset();
}

void BM_MappedCardOpen(benchmark::State& state) { OpenAndClose(state, kMapped); }
BENCHMARK(BM_MappedCardOpen);
void BM_MappedCardOpen_Floor(benchmark::State& state) { OpenAndClose(state, "simbenchmap"); }
BENCHMARK(BM_MappedCardOpen_Floor);

// A field trace: moves of X and Y watched every 20 ms by a position read and a
// done-flag read, range(0) moves in all.
fs::path RecordField(int moves) {
    KynSimReset();
    KynSimUseVirtualClock(1);
    KynSimTraceSetCapacity(KYN_SIM_TRACE_MAX_EVENTS, KYN_SIM_TRACE_MAX_BYTES);
    KynHandle card = GetKynHandle("simbenchfield");
    int32_t motor[10];
    uint32_t done = 0;
    for (int move = 0; move < moves; ++move) {
        MoveKynAxisAbs(card, KYN_AXIS_X, move % 2 == 0 ? 50000 : 0);
        MoveKynAxisAbs(card, KYN_AXIS_Y, move % 2 == 0 ? -20000 : 0);
        do {
            GetMotorPositions(card, motor);
            GetAllKynDoneFlags(card, &done);
            KynWait(20);
        } while ((done & 3u) != 3u);
    }
    CloseKynHandle(card);
    fs::path path = kFolder / ("field-" + std::to_string(moves) + ".txt");
    std::vector<char> text(KynSimTraceDescribe(nullptr, 0) + 1);
    KynSimTraceDescribe(text.data(), text.size());
    std::ofstream(path, std::ios::binary) << text.data();
    KynSimReset();
    return path;
}

void BM_CompareTrace(benchmark::State& state) {
    const fs::path trace = RecordField(static_cast<int>(state.range(0)));
    KynSimCompareOptions options;
    KynSimDefaultCompareOptions(&options);
    options.device = "simbenchfield";
    KynSimCompareResult result{};
    double trace_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        KynSimReset();
        KynSimTraceEnable(0);
        KynSimCreateCard("simbenchtwin");
        state.ResumeTiming();
        if (KynSimCompareTrace("simbenchtwin", trace.string().c_str(), &options, &result) != 1) {
            state.SkipWithError("the compare found differences");
            break;
        }
        trace_seconds += static_cast<double>(result.duration_us) / 1e6;
    }
    state.counters["requests"] = static_cast<double>(result.requests);
    state.counters["trace_s_per_s"] =
        benchmark::Counter(trace_seconds, benchmark::Counter::kIsRate);
    KynSimReset();
}
BENCHMARK(BM_CompareTrace)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
