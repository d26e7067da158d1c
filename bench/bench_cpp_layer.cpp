// The C++ layer beside the C calls it wraps: each row's floor is the same C export with the
// same arguments, so the ratio is what the layer itself costs (it should be none).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "kynsim.h"
#include "kynvarlex.hpp"

namespace {

constexpr const char* kCard = "simbenchcpp";

// A virtual card on the virtual clock with the trace off, owned by a kyn::Card.
kyn::Card OpenBenchCard() {
    KynSimReset();
    KynSimUseVirtualClock(1);
    KynSimTraceEnable(0);
    // The clock and trace are set before this point, so the open already runs under them.
    std::error_code ec;
    kyn::Card card(kCard, ec);
    if (ec) std::abort();  // nothing to measure without a card
    return card;
}

// The error code lives outside the loop and is tested after it, so the timed part holds the call
// and no branch on its result. DoNotOptimize keeps the compiler from discarding that result.
void BM_CppLayer_SetVelocity(benchmark::State& state) {
    kyn::Card card = OpenBenchCard();
    std::error_code ec;
    for (auto _ : state) {
        card.set_velocity(kyn::Axis::Y, 25000, ec);
        benchmark::DoNotOptimize(ec);
    }
    // Marks the row as failed, so its time is not taken for a measurement.
    if (ec) state.SkipWithError("set_velocity failed");
}
BENCHMARK(BM_CppLayer_SetVelocity);

void BM_CppLayer_SetVelocity_Floor(benchmark::State& state) {
    kyn::Card card = OpenBenchCard();
    KynResultCode result = KynSuccess;
    for (auto _ : state) {
        // native_handle() is called inside the loop, so its cost, if any, counts towards the
        // floor. result is overwritten on each pass, and the test below sees the last call's.
        result = SetKynAxisVelocity(card.native_handle(), KYN_AXIS_Y, 25000);
        benchmark::DoNotOptimize(result);
    }
    if (result != KynSuccess) state.SkipWithError("SetKynAxisVelocity failed");
}
// Rows run in the order they are registered, so each floor is reported directly after the row it
// belongs to.
BENCHMARK(BM_CppLayer_SetVelocity_Floor);

void BM_CppLayer_MaskedMotorPositions(benchmark::State& state) {
    kyn::Card card = OpenBenchCard();
    std::error_code ec;
    for (auto _ : state) {
        // The result object is built anew on each pass, so its construction is part of what the
        // row measures.
        kyn::Masked<int32_t> positions = card.motor_positions(kyn::Axis::X | kyn::Axis::K, ec);
        benchmark::DoNotOptimize(positions);
    }
    if (ec) state.SkipWithError("motor_positions failed");
}
BENCHMARK(BM_CppLayer_MaskedMotorPositions);

void BM_CppLayer_MaskedMotorPositions_Floor(benchmark::State& state) {
    kyn::Card card = OpenBenchCard();
    KynResultCode result = KynSuccess;
    for (auto _ : state) {
        // Declared and zeroed inside the loop, to match the result object the other row builds on
        // each pass.
        int32_t values[KYN_AXIS_COUNT] = {};
        result =
            GetSelectedKynMotorPositions(card.native_handle(), KYN_AXIS_X | KYN_AXIS_K, values);
        benchmark::DoNotOptimize(values);
    }
    if (result != KynSuccess) state.SkipWithError("GetSelectedKynMotorPositions failed");
}
BENCHMARK(BM_CppLayer_MaskedMotorPositions_Floor);

void BM_CppLayer_LinearMove(benchmark::State& state) {
    kyn::Card card = OpenBenchCard();
    kyn::PerAxis<int32_t> targets;
    // Two above the lowest int32_t. The floor fills its array with the same value; change both
    // together or the ratio compares different requests.
    for (int32_t& target : targets) target = -2147483646;
    std::error_code ec;
    for (auto _ : state) {
        // The axes, path and reference together select what MoveKynLinearAbs does in the floor;
        // the prefix is an argument the C call does not have.
        card.move(kyn::Axes::all(), targets, kyn::Path::Linear, kyn::Reference::Absolute,
                  kyn::Prefix::AA, ec);
        benchmark::DoNotOptimize(ec);
    }
    if (ec) state.SkipWithError("move failed");
}
BENCHMARK(BM_CppLayer_LinearMove);

void BM_CppLayer_LinearMove_Floor(benchmark::State& state) {
    kyn::Card card = OpenBenchCard();
    int32_t targets[KYN_AXIS_COUNT];
    // Filled before the loop, as in the row above, so neither row times the setup of its targets.
    for (int32_t& target : targets) target = -2147483646;
    KynResultCode result = KynSuccess;
    for (auto _ : state) {
        result = MoveKynLinearAbs(card.native_handle(), KYN_ALL_AXES, targets);
        benchmark::DoNotOptimize(result);
    }
    if (result != KynSuccess) state.SkipWithError("MoveKynLinearAbs failed");
}
BENCHMARK(BM_CppLayer_LinearMove_Floor);

}  // namespace
