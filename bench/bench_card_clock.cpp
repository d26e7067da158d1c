// The card server on the virtual clock: a minute of motion (X 1500000 counts at 25000
// counts/s, 60.25 s of the card's time) waited for with the Wait form by a program linked
// against the production library, whose every 10 ms poll is a pause frame and a read. The row
// reports the wall time of the minute and the card's seconds per wall second.
//
// The program starts kynvarlex-card --clock virtual itself, in a private runtime directory,
// and stops it at the end.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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
    if (mkdtemp(pattern) == nullptr) return false;
    setup.dir = pattern;
    const std::string run = setup.dir + "/run";
    setenv(KYN_RUNTIME_DIR_VARIABLE, run.c_str(), 1);
    setup.server = fork();
    if (setup.server == 0) {
        if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
        execl(KYN_CARD_SERVER, KYN_CARD_SERVER, "--card", "Minute", "--clock", "virtual",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 2000 && setup.card == nullptr; ++i) {
        setup.card = GetKynHandle("Minute");
        if (setup.card == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return setup.card != nullptr;
}

void Stop() {
    if (setup.card != nullptr) CloseKynHandle(setup.card);
    if (setup.server > 0) {
        kill(setup.server, SIGTERM);
        waitpid(setup.server, nullptr, 0);
    }
    if (!setup.dir.empty()) std::system(("rm -rf '" + setup.dir + "'").c_str());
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
    benchmark::Initialize(&argc, argv);
    if (!Start()) {
        std::fprintf(stderr, "kyn_bench_card_clock: the card server did not start\n");
        Stop();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Stop();
    return 0;
}
