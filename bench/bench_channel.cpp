// The two transport operations beside their floors: the same request made
// straight to the virtual card with a ready-made text.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_card.h"

namespace {

constexpr char kText[] = "AYMA1000;GDID";  // 13 characters
static_assert(sizeof kText == 14);

void BM_SendKynTextCommand(benchmark::State& state) {
    BenchCard card("simbenchchannel");
    for (auto _ : state) benchmark::DoNotOptimize(SendKynTextCommand(card.handle(), kText));
}
BENCHMARK(BM_SendKynTextCommand);

void BM_SendKynTextCommandFloor(benchmark::State& state) {
    BenchCard card("simbenchchannel");
    for (auto _ : state) {
        uint8_t accepted = 0;
        benchmark::DoNotOptimize(KynSimRequestDirect(card.handle(), KYN_IOCTL_SEND_COMMAND, kText,
                                                     sizeof kText, &accepted, 1));
        benchmark::DoNotOptimize(accepted);
    }
}
BENCHMARK(BM_SendKynTextCommandFloor);

// The card answers an empty reply, so the rows measure the request, not a copy.
void BM_SendKynQueryCommand(benchmark::State& state) {
    BenchCard card("simbenchchannel");
    char reply[KYN_REPLY_SIZE];
    for (auto _ : state)
        benchmark::DoNotOptimize(SendKynQueryCommand(card.handle(), "AXRV", reply));
}
BENCHMARK(BM_SendKynQueryCommand);

void BM_SendKynQueryCommandFloor(benchmark::State& state) {
    BenchCard card("simbenchchannel");
    char reply[KYN_REPLY_SIZE];
    for (auto _ : state) {
        reply[0] = '\0';
        benchmark::DoNotOptimize(KynSimRequestDirect(card.handle(), KYN_IOCTL_SEND_QUERY, "AXRV", 5,
                                                     reply, KYN_REPLY_SIZE));
    }
}
BENCHMARK(BM_SendKynQueryCommandFloor);

}  // namespace
