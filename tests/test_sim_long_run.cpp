// A virtual card used as a test suite or a demo uses it for a long day:
// millions of requests with the trace on, a million opens and closes. The
// resident memory stays flat once the trace's ring is full. The figures are
// taken where they mean something: on Linux, without a sanitizer (whose
// shadow memory and quarantine grow on their own); the release build runs the
// full count, other builds a tenth of it.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "support/sim_fixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KYN_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KYN_TEST_SANITIZED 1
#endif
#endif

namespace {

#ifdef NDEBUG
constexpr int kScale = 10;
#else
constexpr int kScale = 3;
#endif
constexpr int kRequestRounds = 100000 * kScale;  // three calls each
constexpr int kOpenCycles = 100000 * kScale;
constexpr size_t kMiB = size_t{1024} * 1024;

// Resident bytes of this process, or 0 where they cannot be told.
size_t ResidentBytes() {
#if defined(__linux__) && !defined(KYN_TEST_SANITIZED)
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long size = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * 4096 : 0;
#else
    return 0;
#endif
}

class LongRun : public kyntest::SimCard {
protected:
    // Moves, position reads and flag reads, round times.
    void Work(int rounds) {
        int32_t positions[10];
        uint32_t flags = 0;
        for (int i = 0; i < rounds; ++i) {
            ASSERT_EQ(MoveKynAxisAbs(handle, KYN_AXIS_X, i), KynSuccess);
            ASSERT_EQ(GetMotorPositions(handle, positions), KynSuccess);
            ASSERT_EQ(GetAllKynDoneFlags(handle, &flags), KynSuccess);
        }
    }
};

TEST_F(LongRun, MillionsOfRequestsKeepTheMemoryFlat) {
    // Fill the ring, and then some, before the first figure: the word ring
    // that holds the requests' names and bytes is sized for the longest names,
    // and these short ones come round it only after some 150,000 rounds.
    Work(4 * KYN_SIM_TRACE_DEFAULT_EVENTS);
    const size_t full = ResidentBytes();
    Work(kRequestRounds);
    const size_t after = ResidentBytes();
    EXPECT_EQ(KynSimTraceLength(), size_t{KYN_SIM_TRACE_DEFAULT_EVENTS});
    EXPECT_GE(KynSimTraceDropped(), uint64_t{3} * kRequestRounds);
    kyntest::Event last;
    ASSERT_TRUE(kyntest::ReadEvent(KynSimTraceLength() - 1, last));
    EXPECT_EQ(last.code, KYN_IOCTL_GET_DONE_FLAGS) << "the newest events are kept";
    if (full == 0) GTEST_SKIP() << "no resident-memory figure in this build";
    RecordProperty("resident_mib", static_cast<int>(after / kMiB));
    EXPECT_LT(after, full + 2 * kMiB) << "flat once the ring is full";
    EXPECT_LT(after, 64 * kMiB);
}

TEST_F(LongRun, AMillionOpensAndClosesKeepTheMemoryFlat) {
    const auto cycle = [](int count) {
        for (int i = 0; i < count; ++i) {
            KynHandle h = GetKynHandle("simcycle");
            ASSERT_NE(h, nullptr);
            ASSERT_NE(CloseKynHandle(h), 0);
        }
    };
    KynSimTraceEnable(0);
    cycle(1000);
    const size_t before = ResidentBytes();
    cycle(kOpenCycles);
    const size_t after = ResidentBytes();
    if (before == 0) GTEST_SKIP() << "no resident-memory figure in this build";
    // A leak of even 16 bytes a cycle would show as 16 MiB.
    EXPECT_LT(after, before + kMiB) << "closed entries are reused";
}

}  // namespace
