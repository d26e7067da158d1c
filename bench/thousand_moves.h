// The long program both virtual-card benchmarks run: ten axes making 1,000
// moves out and back, each waited for, on the virtual clock. It reports the
// simulated seconds per real second as the row's counter simulated_per_real.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "kynsim.h"
#include "kynvarlex.h"

inline void RunThousandMoves(benchmark::State& state, KynHandle handle) {
    int32_t out[KYN_AXIS_COUNT];
    int32_t back[KYN_AXIS_COUNT];
    for (int axis = 0; axis < KYN_AXIS_COUNT; ++axis) {
        out[axis] = 2000 * (axis + 1);
        back[axis] = -out[axis];
    }
    double simulated_us = 0;
    double real_us = 0;
    int failures = 0;
    for (auto _ : state) {
        const uint64_t start = KynSimClockMicros();
        const auto real_start = std::chrono::steady_clock::now();
        for (int move = 0; move < 1000; ++move) {
            if (MoveKynIndependentAbsWait(handle, KYN_ALL_AXES, move % 2 != 0 ? back : out,
                                          60000) != KynSuccess)
                ++failures;
        }
        real_us +=
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - real_start)
                .count();
        simulated_us += static_cast<double>(KynSimClockMicros() - start);
    }
    if (failures != 0) state.SkipWithError("a move did not end in its time");
    state.counters["simulated_per_real"] = simulated_us / real_us;
}
