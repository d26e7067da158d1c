// Completion tracking as the blocking moves show it: the clear of the done
// flags before the text, then reads of the done-flags word with a 10 ms pause
// after each miss, spending only the pauses from the budget. And KynWait, the
// plain bounded pause.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::Steps;
using kyntest::TotalPauseMs;
using Strings = std::vector<std::string>;

constexpr int kNever = -1;

class Completion : public kyntest::SimCard {
protected:
    // From the read-th read of the done flags on (counted from 0 since the
    // last call), the word holds word. Reads before it see what the clear left.
    void DoneFromRead(int read, uint32_t word) {
        reads_ = 0;
        OnRequest([this, read, word](const KynSimRequest& request) {
            if (request.code != KYN_IOCTL_GET_DONE_FLAGS) return;
            if (read != kNever && reads_ == read)
                KynSimSetFlagWord(kCard, KYN_SIM_DONE_FLAGS, word);
            ++reads_;
        });
    }
    // A word per read, in order; the last one stays.
    void DoneWords(const std::vector<uint32_t>& words) {
        reads_ = 0;
        OnRequest([this, words](const KynSimRequest& request) {
            if (request.code != KYN_IOCTL_GET_DONE_FLAGS) return;
            const size_t at = std::min(static_cast<size_t>(reads_), words.size() - 1);
            KynSimSetFlagWord(kCard, KYN_SIM_DONE_FLAGS, words[at]);
            ++reads_;
        });
    }

private:
    int reads_ = 0;
};

// The steps of a move of Y to 1000 followed by reads reads of the done flags,
// each but the last followed by a 10 ms pause, and the last one too when
// pause_after_last.
Strings MoveYThenWait(int reads, bool pause_after_last) {
    Strings steps{"clear-done 0x2", "send \"AYMA1000;GDID\""};
    for (int i = 0; i < reads; ++i) {
        steps.push_back("read-done");
        if (i + 1 < reads || pause_after_last) steps.push_back("pause 10");
    }
    return steps;
}

TEST_F(Completion, ReadsAndPausesFollowTheBudget) {
    struct Case {
        int32_t timeout_ms;
        int done_at_read;  // kNever: the flag never comes
        KynResultCode result;
        int reads;
        bool pause_after_last;
    };
    const Case cases[] = {
        // Done at the first read: no pause at all; only a positive budget succeeds.
        {5000, 0, KynSuccess, 1, false},
        {1, 0, KynSuccess, 1, false},
        {0, 0, KynTimeout, 1, false},
        {-1, 0, KynTimeout, 1, false},
        {INT32_MIN, 0, KynTimeout, 1, false},
        // Never done: ceil(T / 10) reads, each followed by its pause.
        {0, kNever, KynTimeout, 1, true},
        {-10, kNever, KynTimeout, 1, true},
        {INT32_MIN, kNever, KynTimeout, 1, true},
        {1, kNever, KynTimeout, 1, true},
        {9, kNever, KynTimeout, 1, true},
        {10, kNever, KynTimeout, 1, true},
        {11, kNever, KynTimeout, 2, true},
        {25, kNever, KynTimeout, 3, true},
        {100, kNever, KynTimeout, 10, true},
        // Done later: the read that sees it ends the wait with no pause after it.
        {100, 2, KynSuccess, 3, false},
        {100, 9, KynSuccess, 10, false},
        {91, 9, KynSuccess, 10, false},
        // The budget is spent before the read that would have seen it.
        {90, 9, KynTimeout, 9, true},
        {20, 2, KynTimeout, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("timeout " + std::to_string(c.timeout_ms) + " done at read " +
                     std::to_string(c.done_at_read));
        SetFlags(KYN_SIM_DONE_FLAGS, 0);
        DoneFromRead(c.done_at_read, KYN_AXIS_Y);
        KynSimTraceClear();
        EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_Y, 1000, c.timeout_ms), c.result);
        EXPECT_EQ(Steps(), MoveYThenWait(c.reads, c.pause_after_last));
    }
}

TEST_F(Completion, TwentyFiveMillisecondsIsThreeReadsAndThirtyMillisecondsOfPauses) {
    DoneFromRead(kNever, 0);
    EXPECT_EQ(MoveKynAxisRelWait(handle, KYN_AXIS_Y, 1000, 25), KynTimeout);
    EXPECT_EQ(kyntest::Requests(KYN_IOCTL_GET_DONE_FLAGS).size(), 3u);
    EXPECT_EQ(TotalPauseMs(), 30u);
    // The virtual clock moved by the pauses alone.
    EXPECT_EQ(KynSimClockMicros(), 30000u);
}

// A flag left set by an earlier move does not count: the clear comes first.
TEST_F(Completion, AFlagSetBeforeTheMoveIsClearedAndDoesNotEndTheWait) {
    SetFlags(KYN_SIM_DONE_FLAGS, 0x3FF);
    EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_Y, 1000, 30), KynTimeout);
    EXPECT_EQ(Steps(), MoveYThenWait(3, true));
    // Only Y's flag went.
    EXPECT_EQ(Flags(KYN_SIM_DONE_FLAGS), 0x3FDu);
}

// Every bit of the mask in one and the same word: X then Z in different reads
// is not enough.
TEST_F(Completion, AllBitsOfTheMaskMustBeSetInTheSameWord) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        int32_t timeout_ms;
        KynResultCode result;
        size_t reads;
    };
    const Case cases[] = {
        {"X only", {1}, 50, KynTimeout, 5},
        {"Z only", {4}, 50, KynTimeout, 5},
        {"X, then Z, then both", {1, 4, 5}, 100, KynSuccess, 3},
        {"X, then Z, alternating", {1, 4, 1, 4, 1, 4}, 60, KynTimeout, 6},
        {"both at once", {5}, 100, KynSuccess, 1},
    };
    const int32_t values[KYN_AXIS_COUNT] = {100, 0, 300};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoneWords(c.words);
        KynSimTraceClear();
        EXPECT_EQ(MoveKynIndependentAbsWait(handle, KYN_AXIS_X | KYN_AXIS_Z, values, c.timeout_ms),
                  c.result);
        EXPECT_EQ(kyntest::Requests(KYN_IOCTL_GET_DONE_FLAGS).size(), c.reads);
    }
}

TEST_F(Completion, BitsOutsideTheMaskNeverDecide) {
    struct Case {
        uint32_t word;
        KynResultCode result;
    };
    const Case cases[] = {
        {~uint32_t{KYN_AXIS_Y}, KynTimeout},  // every other axis and the high bits done
        {0x3FDu, KynTimeout},
        {KYN_AXIS_Y | 0xFFFFFC00u, KynSuccess},
        {0xFFFFFFFFu, KynSuccess},
        {KYN_AXIS_Y, KynSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kyntest::Hex(c.word));
        DoneFromRead(0, c.word);
        KynSimTraceClear();
        EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_Y, 1000, 40), c.result);
        EXPECT_EQ(kyntest::Requests(KYN_IOCTL_GET_DONE_FLAGS).size(),
                  c.result == KynSuccess ? 1u : 4u);
    }
}

// A refused read delivers nothing and counts as bits missing, even though the
// driver holds the flag.
TEST_F(Completion, ADriverThatRefusesEveryReadRunsTheWaitToItsEnd) {
    DoneFromRead(0, 0x3FF);
    ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_GET_DONE_FLAGS, KYN_SIM_ALWAYS), 0);
    EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_Y, 1000, 100), KynTimeout);
    EXPECT_EQ(Steps(), MoveYThenWait(10, true));
    EXPECT_EQ(Flags(KYN_SIM_DONE_FLAGS), 0x3FFu);
}

// A refused clear goes unnoticed: the move is sent and waited for all the same.
TEST_F(Completion, ARefusedClearDoesNotStopTheMove) {
    ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_CLEAR_DONE_FLAGS, 1), 0);
    DoneFromRead(1, KYN_AXIS_Y);
    EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_Y, 1000, 100), KynSuccess);
    EXPECT_EQ(Steps(), MoveYThenWait(2, false));
}

// An hour's wait costs the suite nothing: the clock is virtual.
TEST_F(Completion, KynWaitTakesItsArgumentUnsignedAndRefusesMoreThanAnHour) {
    struct Case {
        uint32_t ms;
        KynResultCode result;
        Strings steps;
    };
    const Case cases[] = {
        {0, KynSuccess, {"pause 0"}},
        {1, KynSuccess, {"pause 1"}},
        {3600000, KynSuccess, {"pause 3600000"}},
        {3600001, KynInvalidParameter, {}},
        {0x7FFFFFFFu, KynInvalidParameter, {}},
        // Negative as signed values: far above the hour as unsigned ones.
        {static_cast<uint32_t>(-1), KynInvalidParameter, {}},
        {static_cast<uint32_t>(INT32_MIN), KynInvalidParameter, {}},
        {static_cast<uint32_t>(-3600000), KynInvalidParameter, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ms));
        KynSimTraceClear();
        const uint64_t before = KynSimClockMicros();
        EXPECT_EQ(KynWait(c.ms), c.result);
        EXPECT_EQ(Steps(), c.steps);
        const uint64_t expected_us = c.result == KynSuccess ? uint64_t{c.ms} * 1000 : 0;
        EXPECT_EQ(KynSimClockMicros() - before, expected_us);
    }
}

}  // namespace
