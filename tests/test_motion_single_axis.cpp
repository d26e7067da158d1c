// The nine single-axis exports on the virtual card: the order of their checks
// (axis first for the moves, value first for the jogs and the step), where the
// clear of the done flag falls, the texts they send, and what a refused send
// and a time-out do.
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::SentTexts;
using kyntest::Steps;
using Strings = std::vector<std::string>;

// NaN compares false with both bounds, so a range check that looks only for values below -2000 or
// above 2000 would let it through. The rows using it pin the refusal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Ten low bits, one per axis from KYN_AXIS_X at 0x1 to KYN_AXIS_K at 0x200.
constexpr uint32_t kAllDone = 0x3FF;

using Call = std::function<KynResultCode(KynHandle)>;

// One refused call. The exports differ in their argument lists, so each row wraps its own
// arguments in a lambda and the loop only has to supply the handle.
struct Case {
    const char* name;
    Call call;
    KynResultCode result;
};

// The tests run whole tables of calls against one card, so flags and trace carry over from row to
// row unless Fresh is called between them.
class SingleAxis : public kyntest::SimCard {
protected:
    // Every done flag set, so a clear shows in the flags as well as the trace.
    static void Fresh() {
        SetFlags(KYN_SIM_DONE_FLAGS, kAllDone);
        // Cleared last, so the trace read afterwards holds only the steps of the call under test.
        KynSimTraceClear();
    }
};

// Rows with two bad arguments prove the order of the checks, since the result names the one looked
// at first: axis 3 with INT32_MAX gives KynInvalidAxis for a move, while axis 3 with velocity
// 4000001 gives KynInvalidParameter for a jog.
TEST_F(SingleAxis, RefusedArgumentsSendNothingAndLeaveTheDoneFlags) {
    // Bad axes are zero, a value with more than one bit (3, 6, 1023) or a bit past the tenth
    // (1024, 2048); negative numbers fail too. Values sit just outside their limits: -2147483647
    // is one below the lowest position, 4000001 one above the highest velocity. 2000.0001 must be
    // refused as a double. StopKynAxis takes a single axis, so the full mask 1023 is refused there
    // as well.
    const Case cases[] = {
        // Axis first: a bad axis is 3 whatever the position.
        {"Abs axis 3, position max", [](KynHandle h) { return MoveKynAxisAbs(h, 3, INT32_MAX); },
         KynInvalidAxis},
        {"Abs axis 0", [](KynHandle h) { return MoveKynAxisAbs(h, 0, 0); }, KynInvalidAxis},
        {"Abs axis 1024", [](KynHandle h) { return MoveKynAxisAbs(h, 1024, 0); }, KynInvalidAxis},
        {"Abs axis -1", [](KynHandle h) { return MoveKynAxisAbs(h, -1, 0); }, KynInvalidAxis},
        {"Abs axis INT32_MIN", [](KynHandle h) { return MoveKynAxisAbs(h, INT32_MIN, 0); },
         KynInvalidAxis},
        {"Abs position -2147483647", [](KynHandle h) { return MoveKynAxisAbs(h, 1, -2147483647); },
         KynInvalidParameter},
        {"Abs position INT32_MIN", [](KynHandle h) { return MoveKynAxisAbs(h, 1, INT32_MIN); },
         KynInvalidParameter},
        {"Abs position INT32_MAX", [](KynHandle h) { return MoveKynAxisAbs(h, 512, INT32_MAX); },
         KynInvalidParameter},
        {"AbsWait axis 3", [](KynHandle h) { return MoveKynAxisAbsWait(h, 3, INT32_MAX, 100); },
         KynInvalidAxis},
        {"AbsWait position", [](KynHandle h) { return MoveKynAxisAbsWait(h, 2, -2147483647, 100); },
         KynInvalidParameter},
        {"Rel axis 6", [](KynHandle h) { return MoveKynAxisRel(h, 6, INT32_MIN); }, KynInvalidAxis},
        {"Rel distance", [](KynHandle h) { return MoveKynAxisRel(h, 4, INT32_MAX); },
         KynInvalidParameter},
        {"RelWait axis 2048", [](KynHandle h) { return MoveKynAxisRelWait(h, 2048, 0, 100); },
         KynInvalidAxis},
        {"RelWait distance", [](KynHandle h) { return MoveKynAxisRelWait(h, 8, INT32_MIN, 0); },
         KynInvalidParameter},
        // Value first: a bad value is 5 even with a bad axis.
        {"Jog axis 3, velocity 4000001",
         [](KynHandle h) { return MoveKynAxisIndefinite(h, 3, 4000001); }, KynInvalidParameter},
        {"Jog velocity -4000001", [](KynHandle h) { return MoveKynAxisIndefinite(h, 1, -4000001); },
         KynInvalidParameter},
        {"Jog velocity INT32_MIN",
         [](KynHandle h) { return MoveKynAxisIndefinite(h, 1, INT32_MIN); }, KynInvalidParameter},
        {"Jog axis 3, velocity 0", [](KynHandle h) { return MoveKynAxisIndefinite(h, 3, 0); },
         KynInvalidAxis},
        {"Jog axis 0", [](KynHandle h) { return MoveKynAxisIndefinite(h, 0, 100); },
         KynInvalidAxis},
        {"Fractional NaN, axis 3", [](KynHandle h) { return MoveKynAxisFractional(h, 3, kNaN); },
         KynInvalidParameter},
        {"Fractional NaN", [](KynHandle h) { return MoveKynAxisFractional(h, 1, kNaN); },
         KynInvalidParameter},
        {"Fractional 2000.0001", [](KynHandle h) { return MoveKynAxisFractional(h, 1, 2000.0001); },
         KynInvalidParameter},
        {"Fractional -2000.0001",
         [](KynHandle h) { return MoveKynAxisFractional(h, 1, -2000.0001); }, KynInvalidParameter},
        {"Fractional infinity", [](KynHandle h) { return MoveKynAxisFractional(h, 1, -kInfinity); },
         KynInvalidParameter},
        {"Fractional axis 3", [](KynHandle h) { return MoveKynAxisFractional(h, 3, 0.0); },
         KynInvalidAxis},
        {"Fractional axis 1024", [](KynHandle h) { return MoveKynAxisFractional(h, 1024, 2000.0); },
         KynInvalidAxis},
        {"Step direction 2, axis 3", [](KynHandle h) { return MoveKynAxisOneStep(h, 3, 2); },
         KynInvalidParameter},
        {"Step direction -1", [](KynHandle h) { return MoveKynAxisOneStep(h, 1, -1); },
         KynInvalidParameter},
        {"Step axis 0", [](KynHandle h) { return MoveKynAxisOneStep(h, 0, 1); }, KynInvalidAxis},
        {"Stop axis 0", [](KynHandle h) { return StopKynAxis(h, 0); }, KynInvalidAxis},
        {"Stop axis 1024", [](KynHandle h) { return StopKynAxis(h, 1024); }, KynInvalidAxis},
        {"Stop axis 1023", [](KynHandle h) { return StopKynAxis(h, 1023); }, KynInvalidAxis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        EXPECT_EQ(c.call(handle), c.result);
        // An empty list rules out a clear and a flag read as well as a send.
        EXPECT_EQ(Steps(), Strings{});
        // Checked apart from the trace: a refused move must not make an axis that had finished
        // look busy.
        EXPECT_EQ(Flags(KYN_SIM_DONE_FLAGS), kAllDone);
    }
}

// The absolute and relative moves clear their axis and end their text in ";GDID". Jogs, steps and
// stops do neither, so their rows expect kAllDone afterwards.
TEST_F(SingleAxis, EachCallSendsItsTextAndOnlyTheMovesClearTheirAxisFirst) {
    // The steps are compared as a whole list, so their order counts; flags_after is the complete
    // flag word, which also shows that no other axis was touched.
    struct TextCase {
        const char* name;
        Call call;
        Strings steps;
        uint32_t flags_after;
    };
    // The second character of an axis text is the axis letter, then come the command and the value
    // in decimal: Y and 1000 give "AYMA1000;GDID". Fractional values carry six decimals, 12.5
    // becoming "12.500000". For a step, direction 1 gives MM and 0 gives MP. The limits themselves
    // are accepted, as the rows with 2147483646, 4000000 and 2000.0 show.
    const TextCase cases[] = {
        {"Abs Y 1000",
         [](KynHandle h) { return MoveKynAxisAbs(h, KYN_AXIS_Y, 1000); },
         {"clear-done 0x2", "send \"AYMA1000;GDID\""},
         0x3FD},
        {"Abs K lowest",
         [](KynHandle h) { return MoveKynAxisAbs(h, KYN_AXIS_K, -2147483646); },
         {"clear-done 0x200", "send \"AKMA-2147483646;GDID\""},
         0x1FF},
        {"Abs W highest",
         [](KynHandle h) { return MoveKynAxisAbs(h, KYN_AXIS_W, 2147483646); },
         {"clear-done 0x100", "send \"AWMA2147483646;GDID\""},
         0x2FF},
        {"Rel X 0",
         [](KynHandle h) { return MoveKynAxisRel(h, KYN_AXIS_X, 0); },
         {"clear-done 0x1", "send \"AXMR0;GDID\""},
         0x3FE},
        {"Rel S -25",
         [](KynHandle h) { return MoveKynAxisRel(h, KYN_AXIS_S, -25); },
         {"clear-done 0x80", "send \"ASMR-25;GDID\""},
         0x37F},
        {"Jog Z highest",
         [](KynHandle h) { return MoveKynAxisIndefinite(h, KYN_AXIS_Z, 4000000); },
         {"send \"AZJG4000000;\""},
         kAllDone},
        {"Jog T lowest",
         [](KynHandle h) { return MoveKynAxisIndefinite(h, KYN_AXIS_T, -4000000); },
         {"send \"ATJG-4000000;\""},
         kAllDone},
        {"Jog X 0",
         [](KynHandle h) { return MoveKynAxisIndefinite(h, KYN_AXIS_X, 0); },
         {"send \"AXJG0;\""},
         kAllDone},
        {"Fractional Y 12.5",
         [](KynHandle h) { return MoveKynAxisFractional(h, KYN_AXIS_Y, 12.5); },
         {"send \"AYJF12.500000;\""},
         kAllDone},
        {"Fractional X 2000",
         [](KynHandle h) { return MoveKynAxisFractional(h, KYN_AXIS_X, 2000.0); },
         {"send \"AXJF2000.000000;\""},
         kAllDone},
        {"Fractional S -2000",
         [](KynHandle h) { return MoveKynAxisFractional(h, KYN_AXIS_S, -2000.0); },
         {"send \"ASJF-2000.000000;\""},
         kAllDone},
        {"Fractional R -0.25",
         [](KynHandle h) { return MoveKynAxisFractional(h, KYN_AXIS_R, -0.25); },
         {"send \"ARJF-0.250000;\""},
         kAllDone},
        {"Step Z minus",
         [](KynHandle h) { return MoveKynAxisOneStep(h, KYN_AXIS_Z, 1); },
         {"send \"AZMMMO;\""},
         kAllDone},
        {"Step U plus",
         [](KynHandle h) { return MoveKynAxisOneStep(h, KYN_AXIS_U, 0); },
         {"send \"AUMPMO;\""},
         kAllDone},
        {"Stop Y",
         [](KynHandle h) { return StopKynAxis(h, KYN_AXIS_Y); },
         {"send \"AYST\""},
         kAllDone},
        {"Stop K",
         [](KynHandle h) { return StopKynAxis(h, KYN_AXIS_K); },
         {"send \"AKST\""},
         kAllDone},
        {"Stop all", [](KynHandle h) { return StopAllKynAxes(h); }, {"send \"SA\""}, kAllDone},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the cleared bits would add up: after the Y row leaves 0x3FD, the K row
        // would end at 0x1FD instead of 0x1FF.
        Fresh();
        EXPECT_EQ(c.call(handle), KynSuccess);
        // The clear has to come before the send; the other way round, a flag raised by a quick
        // move could be wiped and a wait would miss it.
        EXPECT_EQ(Steps(), c.steps);
        // A move takes just its own bit away: for Y, 0x3FF without 0x2 is 0x3FD.
        EXPECT_EQ(Flags(KYN_SIM_DONE_FLAGS), c.flags_after);
    }
}

// Each text goes out with its terminator, so the driver sees length + 1 bytes.
TEST_F(SingleAxis, TheLongestMoveTextIsTwentyCharactersAndGoesOutWithItsTerminator) {
    // Four prefix characters, eleven for the lowest distance and five for ";GDID" make 20, and the
    // terminator makes 21.
    EXPECT_EQ(MoveKynAxisRel(handle, KYN_AXIS_V, -2147483646), KynSuccess);
    const auto sends = kyntest::Requests(KYN_IOCTL_SEND_COMMAND);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].Text(), "AVMR-2147483646;GDID");
    EXPECT_EQ(sends[0].input.size(), 21u);
    EXPECT_EQ(sends[0].input.back(), 0);
    EXPECT_EQ(sends[0].output_length, 1u);
}

// A text not wholly taken is 1; a blocking form then does not wait, and a
// move's done flag stays cleared.
TEST_F(SingleAxis, APartlyTakenTextReturnsOneAndTheBlockingFormsDoNotWait) {
    // One list of steps serves both failures below, because the send appears in the trace even
    // when the card does not take it.
    struct FailCase {
        const char* name;
        Call call;
        Strings steps;
    };
    // The two Wait rows have a budget of 5000 ms yet list no read-done, which is how the test
    // shows that a failed send ends the call at once.
    const FailCase cases[] = {
        {"Abs",
         [](KynHandle h) { return MoveKynAxisAbs(h, KYN_AXIS_Y, 1000); },
         {"clear-done 0x2", "send \"AYMA1000;GDID\""}},
        {"AbsWait",
         [](KynHandle h) { return MoveKynAxisAbsWait(h, KYN_AXIS_Y, 1000, 5000); },
         {"clear-done 0x2", "send \"AYMA1000;GDID\""}},
        {"Rel",
         [](KynHandle h) { return MoveKynAxisRel(h, KYN_AXIS_X, 5); },
         {"clear-done 0x1", "send \"AXMR5;GDID\""}},
        {"RelWait",
         [](KynHandle h) { return MoveKynAxisRelWait(h, KYN_AXIS_X, 5, 5000); },
         {"clear-done 0x1", "send \"AXMR5;GDID\""}},
        {"Jog",
         [](KynHandle h) { return MoveKynAxisIndefinite(h, KYN_AXIS_X, 5); },
         {"send \"AXJG5;\""}},
        {"Fractional",
         [](KynHandle h) { return MoveKynAxisFractional(h, KYN_AXIS_X, 1.0); },
         {"send \"AXJF1.000000;\""}},
        {"Step",
         [](KynHandle h) { return MoveKynAxisOneStep(h, KYN_AXIS_X, 0); },
         {"send \"AXMPMO;\""}},
        {"Stop", [](KynHandle h) { return StopKynAxis(h, KYN_AXIS_X); }, {"send \"AXST\""}},
        {"Stop all", [](KynHandle h) { return StopAllKynAxes(h); }, {"send \"SA\""}},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One character short of even the shortest text.
        ASSERT_NE(KynSimCapAcceptedCount(kCard, 1), 0);
        Fresh();
        EXPECT_EQ(c.call(handle), KynCommandFailed);
        EXPECT_EQ(Steps(), c.steps);
        // A refused request counts as nothing taken.
        ASSERT_NE(KynSimCapAcceptedCount(kCard, -1), 0);
        // The cap of 1 is replaced just before, so this failure comes from the refused request and
        // not from a short count.
        ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_SEND_COMMAND, 1), 0);
        // Needed a second time, as the trace still holds the steps of the capped call and Steps
        // would return both runs.
        Fresh();
        EXPECT_EQ(c.call(handle), KynCommandFailed);
        EXPECT_EQ(Steps(), c.steps);
    }
}

TEST_F(SingleAxis, BlockingMovesReturnOnceTheirAxisIsDone) {
    // Y done from the third read on; other axes' flags never help.
    int reads = 0;
    OnRequest([&reads](const KynSimRequest& request) {
        if (request.code != KYN_IOCTL_GET_DONE_FLAGS) return;
        // The count goes up after the comparison, so reads 0 and 1 give 0x3FD, every axis but Y,
        // and the third gives 0x3FF. The hook's word is what that same read returns, hence three
        // reads and two pauses in the expected steps.
        KynSimSetFlagWord(kCard, KYN_SIM_DONE_FLAGS, reads++ >= 2 ? 0x3FFu : 0x3FDu);
    });
    EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_Y, 1000, 5000), KynSuccess);
    EXPECT_EQ(Steps(), (Strings{"clear-done 0x2", "send \"AYMA1000;GDID\"", "read-done", "pause 10",
                                "read-done", "pause 10", "read-done"}));
    // The hook holds this counter by reference, so resetting it starts the sequence again;
    // otherwise the second move would be done at its first read.
    reads = 0;
    KynSimTraceClear();
    EXPECT_EQ(MoveKynAxisRelWait(handle, KYN_AXIS_Y, -7, 5000), KynSuccess);
    EXPECT_EQ(Steps(), (Strings{"clear-done 0x2", "send \"AYMR-7;GDID\"", "read-done", "pause 10",
                                "read-done", "pause 10", "read-done"}));
}

// A move that runs out of time is left moving: nothing follows the last pause.
TEST_F(SingleAxis, BlockingMovesSendNoStopAfterATimeOut) {
    // No hook is set, so nothing raises Y's flag again after the move clears it. Even a budget of
    // 0 gives one read and one pause before the time-out.
    EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_Y, 1000, 0), KynTimeout);
    EXPECT_EQ(Steps(),
              (Strings{"clear-done 0x2", "send \"AYMA1000;GDID\"", "read-done", "pause 10"}));
    KynSimTraceClear();
    // A budget of 20 ms covers two rounds of one read and a 10 ms pause.
    EXPECT_EQ(MoveKynAxisRelWait(handle, KYN_AXIS_K, 3, 20), KynTimeout);
    EXPECT_EQ(Steps(), (Strings{"clear-done 0x200", "send \"AKMR3;GDID\"", "read-done", "pause 10",
                                "read-done", "pause 10"}));
    // The trace was cleared after the first move, so the relative move's text is the single send
    // left; a stop would appear here as a second entry.
    EXPECT_EQ(SentTexts(), Strings{"AKMR3;GDID"});
}

}  // namespace
