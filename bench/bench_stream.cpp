// The bulk-buffer family's block transfer beside its floor: the same bulk
// request made straight to the virtual card.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench_card.h"

namespace {

// Times one 4096-byte block of command text sent through the library call and through a direct
// request to the card. Both rows build the same block before the timed loop, so the gap between
// them is the library's share.
constexpr const char* kCard = "simbenchstream";
constexpr int32_t kBlockSize = 4096;

std::vector<char> CommandBlock() {
    std::vector<char> block(kBlockSize, ';');
    for (size_t i = 0; i + 8 <= block.size(); i += 8) {
        // The array holds 9 bytes with its terminating NUL, and only 8 are copied; 4096 / 8 gives
        // 512 whole commands, so none is cut at the end.
        const char text[] = "AXVL100;";
        std::copy(text, text + 8, block.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return block;
}

void BM_BigBufferSendBlock4096(benchmark::State& state) {
    BenchCard card(kCard);
    const std::vector<char> block = CommandBlock();
    int32_t accepted = 0;
    for (auto _ : state) {
        const KynResultCode result =
            KYN_BigBufferSendBlock(card.handle(), block.data(), kBlockSize, &accepted);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(accepted);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlockSize);
}
BENCHMARK(BM_BigBufferSendBlock4096);

void BM_BigBufferSendBlock4096Floor(benchmark::State& state) {
    BenchCard card(kCard);
    const std::vector<char> block = CommandBlock();
    int32_t accepted = 0;
    for (auto _ : state) {
        // The request below has room for one byte of this four-byte integer, so the other bytes
        // must already be zero.
        accepted = 0;
        const int32_t ok = KynSimRequestDirect(card.handle(), KYN_IOCTL_SEND_BULK_BLOCK,
                                               block.data(), kBlockSize, &accepted, 1);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(accepted);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlockSize);
}
BENCHMARK(BM_BigBufferSendBlock4096Floor);

}  // namespace
