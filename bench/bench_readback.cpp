// The readback family beside its floors: GetPositionData against the bare
// position-block request, and GetSelectedKynVelocities on all ten axes
// against the bare "AMRV" query. The query's 5 ms pause is virtual here, so
// both velocity rows measure the request, the reply and (for the export) the
// parse. Both velocity rows queue the card's reply in every iteration.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_card.h"

namespace {

constexpr const char* kCard = "simbenchreadback";
constexpr char kVelocityReply[] =
    "4000000,3500000,3000000,2500000,2000000,1500000,1000000,500000,25000,-4000000";

// Gives the card positions of both signs, so the block carries real words.
void GivePositions(const BenchCard&) {
    const int32_t block[20] = {1,  -2,  3,  -4,  5,  -6,  7,  -8,  9,  -10,
                               11, -12, 13, -14, 15, -16, 17, -18, 19, -20};
    KynSimSetPositionBlock(kCard, block);
}

void BM_GetPositionData(benchmark::State& state) {
    BenchCard card(kCard);
    GivePositions(card);
    int32_t pairs[20] = {};
    for (auto _ : state) {
        const KynResultCode result = GetPositionData(card.handle(), pairs);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(pairs);
    }
}
BENCHMARK(BM_GetPositionData);

void BM_GetPositionDataFloor(benchmark::State& state) {
    BenchCard card(kCard);
    GivePositions(card);
    int32_t block[20] = {};
    for (auto _ : state) {
        const int32_t ok = KynSimRequestDirect(card.handle(), KYN_IOCTL_READ_POSITIONS, nullptr, 0,
                                               block, sizeof block);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(block);
    }
}
BENCHMARK(BM_GetPositionDataFloor);

void BM_GetSelectedKynVelocitiesAll(benchmark::State& state) {
    BenchCard card(kCard);
    int32_t values[10] = {};
    for (auto _ : state) {
        KynSimQueueReplyText(kCard, kVelocityReply);
        const KynResultCode result = GetSelectedKynVelocities(card.handle(), KYN_ALL_AXES, values);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_GetSelectedKynVelocitiesAll);

void BM_GetSelectedKynVelocitiesAllFloor(benchmark::State& state) {
    BenchCard card(kCard);
    static constexpr char kQuery[] = "AMRV";
    char reply[KYN_REPLY_SIZE];
    for (auto _ : state) {
        KynSimQueueReplyText(kCard, kVelocityReply);
        reply[0] = '\0';
        const int32_t ok = KynSimRequestDirect(card.handle(), KYN_IOCTL_SEND_QUERY, kQuery,
                                               sizeof kQuery, reply, sizeof reply);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_GetSelectedKynVelocitiesAllFloor);

}  // namespace
