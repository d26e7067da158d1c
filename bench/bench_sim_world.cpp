// The virtual card's world: what recording adds to a request (the request floor with the
// record on beside off, and the cost of each sample taken), and how fast a long program runs
// on a card whose axes all have switches and encoders configured: simulated time per real
// time for ten axes making 1,000 moves with waits, overtravel and slip detection on.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_card.h"
#include "kynsim.h"
#include "kynvarlex.h"
#include "thousand_moves.h"

namespace {

constexpr char kCard[] = "simbenchworld";

bool ReadPositions(KynHandle handle) {
    int32_t block[20];
    return KynSimRequestDirect(handle, KYN_IOCTL_READ_POSITIONS, nullptr, 0, block, sizeof block) !=
           0;
}

// Every axis jogging, so that a sample has motion to evaluate.
void JogAll(KynHandle handle) {
    for (int axis = 0; axis < KYN_AXIS_COUNT; ++axis)
        MoveKynAxisIndefinite(handle, 1 << axis, 1000 * (axis + 1));
}

// The request floor: a position-block request at the same clock time, so no sample falls
// due; range(0) is 1 with the record on, 0 with it off.
void BM_SimWorldIdleRequest(benchmark::State& state) {
    BenchCard card(kCard);
    JogAll(card.Handle());
    if (state.range(0) != 0) KynSimRecordStart(kCard, 1000, 1000, KYN_ALL_AXES);
    for (auto _ : state) benchmark::DoNotOptimize(ReadPositions(card.Handle()));
}
BENCHMARK(BM_SimWorldIdleRequest)->Arg(0)->Arg(1)->ArgName("record");

// Ten ms of the clock per request, with range(0) samples due in them (0: the record off).
// The difference to the row without samples, divided by the samples, is a sample's cost.
void BM_SimWorldRecordSamples(benchmark::State& state) {
    BenchCard card(kCard);
    JogAll(card.Handle());
    const int64_t samples = state.range(0);
    if (samples != 0) {
        KynSimRecordStart(kCard, static_cast<uint64_t>(10000 / samples), 100000, KYN_ALL_AXES);
    }
    const size_t before = KynSimRecordLength(kCard);
    for (auto _ : state) {
        KynWait(10);
        benchmark::DoNotOptimize(ReadPositions(card.Handle()));
    }
    const auto taken = static_cast<double>(KynSimRecordLength(kCard) - before) +
                       static_cast<double>(KynSimRecordDropped(kCard));
    if (samples != 0 && taken < static_cast<double>(state.iterations() * samples))
        state.SkipWithError("fewer samples than were due");
    // Samples taken per request, as counted by the record.
    state.counters["samples_per_request"] = taken / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SimWorldRecordSamples)->Arg(0)->Arg(1)->Arg(10)->ArgName("samples");

// Each axis with switches well beyond its moves, a home switch and an index, a 4:1 encoder
// that the card expects, overtravel and slip detection on.
void DescribeMachine(KynHandle handle) {
    for (int axis = 0; axis < KYN_AXIS_COUNT; ++axis) {
        const int32_t bit = 1 << axis;
        KynSimAxisDescription wiring{};
        KynSimDefaultAxisDescription(&wiring);
        wiring.reverse_limit = -100000;
        wiring.forward_limit = 100000;
        wiring.home = 500 * axis;
        wiring.index_pitch = 4000;
        wiring.index_offset = 100 * axis;
        wiring.encoder_ratio[0] = 4;
        wiring.encoder_ratio[1] = 1;
        wiring.absolute_offset = 1000000;
        KynSimSetAxisDescription(kCard, bit, &wiring);
        SetKynEncoderRatio(handle, bit, 4, 1);
        SetKynEncoderSlipTolerance(handle, bit, 100);
        EnableKynSlipDetection(handle, bit);
        SetKynAxisOvertravelDetect(handle, bit, 1);
    }
}

// Ten axes, 1,000 moves, each waited for: simulated seconds per real second, trace off.
// BM_SimControllerProgram/trace:0 is the same program on a card whose world stops nothing.
void BM_SimWorldProgram(benchmark::State& state) {
    BenchCard card(kCard);
    DescribeMachine(card.Handle());
    RunThousandMoves(state, card.Handle());
    uint32_t limits = 0;
    GetAllKynLimitFlags(card.Handle(), &limits);
    uint32_t slips = 0;
    GetAllKynSlipFlags(card.Handle(), &slips);
    if (limits != 0 || slips != 0) state.SkipWithError("a limit or slip flag rose on a clean run");
}
BENCHMARK(BM_SimWorldProgram)->Unit(benchmark::kMillisecond);

// A position-block request to a card at rest whose axes all have switches and encoders
// described; its floor is the same request with the controller off.
void BM_SimWorldDescribedIdleRequest(benchmark::State& state) {
    BenchCard card(kCard);
    DescribeMachine(card.Handle());
    for (auto _ : state) benchmark::DoNotOptimize(ReadPositions(card.Handle()));
}
void BM_SimWorldDescribedIdleRequest_Floor(benchmark::State& state) {
    BenchCard card(kCard);
    KynSimSetInterpreter(kCard, 0);
    for (auto _ : state) benchmark::DoNotOptimize(ReadPositions(card.Handle()));
}
BENCHMARK(BM_SimWorldDescribedIdleRequest);
BENCHMARK(BM_SimWorldDescribedIdleRequest_Floor);

}  // namespace
