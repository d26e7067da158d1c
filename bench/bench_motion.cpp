// The single-axis move and the ten-axis move beside their floors: the same
// two requests (clear the done flags, send the text) made straight to the
// virtual card with ready-made texts.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_card.h"

namespace {

constexpr char kCard[] = "simbenchmotion";

// Must stay the text MoveKynAxisAbs sends for axis Y and target 1000, or the floor times a
// different request from the export's. With its terminator it is 14 bytes.
constexpr char kAxisText[] = "AYMA1000;GDID";
constexpr uint32_t kAxisMask = KYN_AXIS_Y;

// Every axis at the lowest position: the longest text, 128 characters.
constexpr int32_t kTenValues[KYN_AXIS_COUNT] = {-2147483646, -2147483646, -2147483646, -2147483646,
                                                -2147483646, -2147483646, -2147483646, -2147483646,
                                                -2147483646, -2147483646};
// Spells out kTenValues by hand, so a change to either must be made in both.
constexpr char kTenAxisText[] =
    "AAMA-2147483646,-2147483646,-2147483646,-2147483646,-2147483646,"
    "-2147483646,-2147483646,-2147483646,-2147483646,-2147483646;GDID";
// 4 characters of AAMA, ten values of 11, 9 commas and 5 of ;GDID make 128; the terminator is the
// 129th byte.
static_assert(sizeof kTenAxisText == 129);

// The size counts the terminator, since callers pass sizeof the array. The mask is a by-value
// copy, so its address can serve as the first request's input.
void ClearThenSend(KynHandle handle, uint32_t mask, const char* text, uint32_t size) {
    benchmark::DoNotOptimize(
        KynSimRequestDirect(handle, KYN_IOCTL_CLEAR_DONE_FLAGS, &mask, sizeof mask, nullptr, 0));
    uint8_t accepted = 0;
    benchmark::DoNotOptimize(
        KynSimRequestDirect(handle, KYN_IOCTL_SEND_COMMAND, text, size, &accepted, 1));
    benchmark::DoNotOptimize(accepted);
}

void BM_MoveKynAxisAbs(benchmark::State& state) {
    BenchCard card(kCard);
    for (auto _ : state) benchmark::DoNotOptimize(MoveKynAxisAbs(card.handle(), KYN_AXIS_Y, 1000));
}
BENCHMARK(BM_MoveKynAxisAbs);

// The name must be the export row's plus "Floor": the ratio table pairs the two rows by that
// suffix.
void BM_MoveKynAxisAbsFloor(benchmark::State& state) {
    BenchCard card(kCard);
    for (auto _ : state) ClearThenSend(card.handle(), kAxisMask, kAxisText, sizeof kAxisText);
}
BENCHMARK(BM_MoveKynAxisAbsFloor);

void BM_MoveKynIndependentAbsTenAxes(benchmark::State& state) {
    BenchCard card(kCard);
    for (auto _ : state)
        benchmark::DoNotOptimize(MoveKynIndependentAbs(card.handle(), KYN_ALL_AXES, kTenValues));
}
BENCHMARK(BM_MoveKynIndependentAbsTenAxes);

void BM_MoveKynIndependentAbsTenAxesFloor(benchmark::State& state) {
    BenchCard card(kCard);
    // Neither row of the pair changes the controller setting, so both meet the card as BenchCard
    // leaves it.
    for (auto _ : state)
        ClearThenSend(card.handle(), KYN_ALL_AXES, kTenAxisText, sizeof kTenAxisText);
}
BENCHMARK(BM_MoveKynIndependentAbsTenAxesFloor);

}  // namespace
