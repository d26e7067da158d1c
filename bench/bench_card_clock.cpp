// The card server on the virtual clock: a minute of motion (X 1500000 counts at 25000
// counts/s, 60.25 s of the card's time) waited for with the Wait form by a program linked
// against the production library, whose every 10 ms poll is a pause frame and a read. The row
// reports the wall time of the minute and the card's seconds per wall second.
//
// The program starts kynvarlex-card --clock virtual itself, in a private runtime directory,
// and stops it at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "card_server.h"
#include "kyntransport.h"
#include "kynvarlex.h"

namespace {

constexpr int32_t kMinute = 1500000;    // counts: 0.25 s ramps and 59.75 s at 25000 counts/s
constexpr double kCardSeconds = 60.25;  // the card's time the move takes

struct Setup {
    std::string dir;
    pid_t server = -1;
    KynHandle card = nullptr;
};

Setup setup;

bool Start() {
    char pattern[] = "/tmp/kyn-bench-clock-XXXXXX";
    if (!kynbench::UsePrivateRuntime(pattern, setup.dir)) return false;
    setup.server = kynbench::StartCardServer({"--card", "Minute", "--clock", "virtual"});
    for (int i = 0; i < 2000 && setup.card == nullptr; ++i) {
        setup.card = GetKynHandle("Minute");
        if (setup.card == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return setup.card != nullptr;
}

void Stop() {
    if (setup.card != nullptr) CloseKynHandle(setup.card);
    kynbench::StopChild(setup.server);
    kynbench::RemovePrivateRuntime(setup.dir);
}

// Forth and back by turns, so the axis stays within its counter.
void BM_VirtualClockMinute(benchmark::State& state) {
    int32_t way = kMinute;
    for (auto _ : state) {
        if (MoveKynAxisRelWait(setup.card, KYN_AXIS_X, way, 70000) != KynSuccess)
            state.SkipWithError("the move did not end in its time-out");
        way = -way;
    }
    state.counters["card_s_per_wall_s"] = benchmark::Counter(
        kCardSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VirtualClockMinute)
    ->Name("CardClock/VirtualMinuteOfMotion")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    unsetenv("KYNVARLEX_TRACE");
    return kynbench::RunBeside(argc, argv, Start, Stop,
                               "kyn_bench_card_clock: the card server did not start");
}
