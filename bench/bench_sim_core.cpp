// The virtual card's own cost: one position-block request straight to the
// card (the floor every other row stands on), the same with the trace on, and
// T threads on T cards against one thread on one card.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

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

// Seconds from the moment threads threads are all started and released together to the
// moment the last of them is done with its requests requests (each); thread t makes its
// requests on handles[t]. Thread starts are outside the time, so short batches measure the requests
// alone.
double BatchSeconds(const std::vector<KynHandle>& handles, size_t threads, int requests) {
    using Clock = std::chrono::steady_clock;
    std::atomic<size_t> ready{0};
    std::atomic<bool> go{false};
    std::vector<Clock::time_point> done(threads);
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            for (int i = 0; i < requests; ++i) benchmark::DoNotOptimize(ReadPositions(handles[t]));
            done[t] = Clock::now();
        });
    }
    while (ready.load() != threads) std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    go.store(true, std::memory_order_release);
    for (std::thread& thread : pool) thread.join();
    return std::chrono::duration<double>(*std::max_element(done.begin(), done.end()) - start)
        .count();
}

// The cores this process may run on (so that `taskset -c 0-7` gives 8 threads), at most 16.
size_t ThreadCount() {
    size_t cores = std::thread::hardware_concurrency();
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = static_cast<size_t>(CPU_COUNT(&allowed));
#endif
    return std::clamp<size_t>(cores, 1, 16);
}
// Requests per batch such that one thread's batch takes about 20 ms: long enough that
// the threads' start and the scheduler's jitter do not decide the figure, in a debug
// build as in an optimised one.
int BatchRequests(KynHandle handle) {
    constexpr int kProbe = 2000;
    const double seconds = BatchSeconds({handle}, 1, kProbe);
    const double wanted = seconds > 0 ? 0.020 / seconds * kProbe : 1e6;
    return static_cast<int>(std::clamp(wanted, double{kProbe}, 4e6));
}

// T = min(16, cores) threads on T cards beside one thread on one card, in the
// same iterations: "scaling" is T times the one thread's time over the T
// threads' time, so T would be perfect and 1 no gain at all. range(0) is 1
// with the trace on.
void BM_SimCardsInParallel(benchmark::State& state) {
    const size_t threads = ThreadCount();
    KynSimReset();
    KynSimUseVirtualClock(1);
    KynSimTraceEnable(state.range(0) != 0 ? 1 : 0);
    std::vector<KynHandle> handles;
    for (size_t t = 0; t < threads; ++t) {
        std::string name = "simbenchcore";
        name += std::to_string(t);
        handles.push_back(GetKynHandle(name.c_str()));
    }
    const int requests = BatchRequests(handles[0]);
    double one = 0;
    double many = 0;
    for (auto _ : state) {
        one += BatchSeconds(handles, 1, requests);
        many += BatchSeconds(handles, threads, requests);
    }
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["scaling"] = many > 0 ? static_cast<double>(threads) * one / many : 0;
    for (KynHandle handle : handles) CloseKynHandle(handle);
    KynSimReset();
}
BENCHMARK(BM_SimCardsInParallel)->Arg(0)->Arg(1)->ArgName("trace")->Unit(benchmark::kMillisecond);

// T threads sharing one card beside one thread alone on it, the same number of requests
// in all: "throughput" is the shared card's requests per second over the one thread's,
// so 1 would mean the lock costs nothing when contended. range(0) is 1 with the trace on.
void BM_SimCardShared(benchmark::State& state) {
    const size_t threads = ThreadCount();
    BenchCard card("simbenchcore");
    KynSimTraceEnable(state.range(0) != 0 ? 1 : 0);
    const std::vector<KynHandle> handles(threads, card.Handle());
    const int requests = BatchRequests(card.Handle());
    const int each = requests / static_cast<int>(threads);
    double one = 0;
    double many = 0;
    for (auto _ : state) {
        one += BatchSeconds(handles, 1, requests);
        many += BatchSeconds(handles, threads, each);
    }
    const double share = static_cast<double>(each) * static_cast<double>(threads) / requests;
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["throughput"] = many > 0 ? share * one / many : 0;
}
BENCHMARK(BM_SimCardShared)->Arg(0)->Arg(1)->ArgName("trace")->Unit(benchmark::kMillisecond);

}  // namespace
