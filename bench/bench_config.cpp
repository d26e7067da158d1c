// The configuration family's velocity setter beside its floor: the same
// send-command request, with the text it formats ready-made, made straight to
// the virtual card.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_card.h"

namespace {

constexpr const char* kCard = "simbenchconfig";

void BM_SetKynAxisVelocity(benchmark::State& state) {
    BenchCard card(kCard);
    for (auto _ : state) {
        const KynResultCode result = SetKynAxisVelocity(card.handle(), KYN_AXIS_Y, 25000);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SetKynAxisVelocity);

void BM_SetKynAxisVelocityFloor(benchmark::State& state) {
    BenchCard card(kCard);
    static constexpr char kText[] = "AYVL25000;";
    for (auto _ : state) {
        uint8_t accepted = 0;
        const int32_t ok = KynSimRequestDirect(card.handle(), KYN_IOCTL_SEND_COMMAND, kText,
                                               sizeof kText, &accepted, sizeof accepted);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(accepted);
    }
}
BENCHMARK(BM_SetKynAxisVelocityFloor);

}  // namespace
