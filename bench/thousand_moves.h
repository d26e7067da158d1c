// The long program both virtual-card benchmarks run: ten axes making 1,000
// moves out and back, each waited for, on the virtual clock. It reports the
// simulated seconds per real second as the row's counter simulated_per_real.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "kynsim.h"
#include "kynvarlex.h"

// Moves first .. first + count - 1 of the program, out on the even ones and
// back on the odd; returns how many did not end in their time.
inline int MakeMoves(KynHandle handle, int first, int count) {
    int32_t out[KYN_AXIS_COUNT];
    int32_t back[KYN_AXIS_COUNT];
    for (int axis = 0; axis < KYN_AXIS_COUNT; ++axis) {
        out[axis] = 2000 * (axis + 1);
        back[axis] = -out[axis];
    }
    int failures = 0;
    for (int move = first; move < first + count; ++move) {
        if (MoveKynIndependentAbsWait(handle, KYN_ALL_AXES, move % 2 != 0 ? back : out, 60000) !=
            KynSuccess)
            ++failures;
    }
    return failures;
}

inline void RunThousandMoves(benchmark::State& state, KynHandle handle) {
    double simulated_us = 0;
    double real_us = 0;
    int failures = 0;
    for (auto _ : state) {
        const uint64_t start = KynSimClockMicros();
        const auto real_start = std::chrono::steady_clock::now();
        failures += MakeMoves(handle, 0, 1000);
        real_us +=
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - real_start)
                .count();
        simulated_us += static_cast<double>(KynSimClockMicros() - start);
    }
    if (failures != 0) state.SkipWithError("a move did not end in its time");
    state.counters["simulated_per_real"] = simulated_us / real_us;
}

// The same program with the trace off and on in turn, a hundred moves of each,
// so that the machine's drift from one minute to the next falls on both alike:
// the counter trace_on_over_off is the traced moves' real time over the
// untraced ones'.
inline void RunThousandMovesTraceOffAndOn(benchmark::State& state, KynHandle handle) {
    constexpr int kMovesATurn = 100;
    double real_us[2] = {0, 0};
    int failures = 0;
    for (auto _ : state) {
        for (int first = 0; first < 1000; first += 2 * kMovesATurn) {
            for (int traced = 0; traced < 2; ++traced) {
                KynSimTraceEnable(traced);
                const auto start = std::chrono::steady_clock::now();
                failures += MakeMoves(handle, first + traced * kMovesATurn, kMovesATurn);
                real_us[traced] += std::chrono::duration<double, std::micro>(
                                       std::chrono::steady_clock::now() - start)
                                       .count();
            }
        }
    }
    KynSimTraceEnable(1);
    if (failures != 0) state.SkipWithError("a move did not end in its time");
    state.counters["trace_on_over_off"] = real_us[1] / real_us[0];
}
