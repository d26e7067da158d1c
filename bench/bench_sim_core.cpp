// The virtual card's own cost: one position-block request straight to the
// card (the floor every other row stands on), the same with the trace on, and
// T threads on T cards against one thread on one card.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench_card.h"
#include "kynsim.h"
#include "kynvarlex.h"

namespace {

constexpr uint32_t kPositionBlockSize = 80;

bool ReadPositions(KynHandle handle) {
    int32_t block[20];
    return KynSimRequestDirect(handle, KYN_IOCTL_READ_POSITIONS, nullptr, 0, block,
                               kPositionBlockSize) != 0;
}

// The floor: the card's cost of one request, trace off.
void BM_SimPositionRequest(benchmark::State& state) {
    BenchCard card("simbenchcore");
    for (auto _ : state) benchmark::DoNotOptimize(ReadPositions(card.Handle()));
}
BENCHMARK(BM_SimPositionRequest);

// The same request recorded; its floor is the row above under the name the
// ratio table pairs.
void BM_SimPositionRequestTraced(benchmark::State& state) {
    BenchCard card("simbenchcore");
    KynSimTraceEnable(1);
    for (auto _ : state) benchmark::DoNotOptimize(ReadPositions(card.Handle()));
}
BENCHMARK(BM_SimPositionRequestTraced);

void BM_SimPositionRequestTraced_Floor(benchmark::State& state) { BM_SimPositionRequest(state); }
BENCHMARK(BM_SimPositionRequestTraced_Floor);

// Wall time of threads threads each making requests requests on its own card.
double BatchSeconds(const std::vector<KynHandle>& handles, size_t threads, int requests) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&handles, t, requests] {
            for (int i = 0; i < requests; ++i) benchmark::DoNotOptimize(ReadPositions(handles[t]));
        });
    }
    for (std::thread& thread : pool) thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// T = min(16, cores) threads on T cards beside one thread on one card, in the
// same iterations: "scaling" is T times the one thread's time over the T
// threads' time, so T would be perfect and 1 no gain at all.
void BM_SimCardsInParallel(benchmark::State& state) {
    const bool traced = state.range(0) != 0;
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16);
    constexpr int kRequests = 400000;
    KynSimReset();
    KynSimUseVirtualClock(1);
    KynSimTraceEnable(traced ? 1 : 0);
    std::vector<KynHandle> handles;
    for (size_t t = 0; t < threads; ++t) {
        std::string name = "simbenchcore";
        name += std::to_string(t);
        handles.push_back(GetKynHandle(name.c_str()));
    }
    double one = 0;
    double many = 0;
    for (auto _ : state) {
        one += BatchSeconds(handles, 1, kRequests);
        many += BatchSeconds(handles, threads, kRequests);
    }
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["scaling"] = many > 0 ? static_cast<double>(threads) * one / many : 0;
    for (KynHandle handle : handles) CloseKynHandle(handle);
    KynSimReset();
}
BENCHMARK(BM_SimCardsInParallel)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
