// The virtual card as a controller, driven only through the public API on the
// virtual clock, with no hooks: motion, completion, readback, settings, kill
// and reset, the bulk program, bad input, and what still comes first.
#include <algorithm>
#include <array>
#include <string>
#include <thread>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::SentTexts;
using kyntest::Steps;

constexpr int32_t kLong = 60000;  // ms: outlasts every motion here
// 100000 counts at the defaults (25000 counts/s, 100000 counts/s^2, linear)
// take 4.25 s.
constexpr int32_t kFar = 100000;
// Each ramp lasts 25000 / 100000 = 0.25 s and covers 3125 counts; the 93750 counts between them
// take 3.75 s at full speed, so 0.25 + 3.75 + 0.25 = 4.25 s. The time-out test depends on this
// figure and on both defaults.
constexpr int32_t kFarMs = 4250;

// Fixture for a single card whose interpreter is on. The helpers read it back through the same
// public calls a program uses, so a test sees the card's own answers and not its internal state.
class Controller : public kyntest::SimCard {
protected:
    void SetUp() override {
        SimCard::SetUp();
        ASSERT_NE(KynSimSetInterpreter(kCard, 1), 0);
        // Cleared last, so that SentTexts and Steps hold what the test itself sends and nothing
        // from the setup above.
        KynSimTraceClear();
    }
    int32_t Motor(int32_t axis) {
        int32_t value = -1;
        // EXPECT and not ASSERT: a fatal assertion returns without a value and does not compile in
        // a function that returns one. A failed read therefore marks the test failed and the test
        // goes on.
        EXPECT_EQ(GetKynAxisMotorPosition(handle, axis, &value), KynSuccess);
        return value;
    }
    // Indexed by axis number: X is 0, Y is 1, T is 3, W is 8 and K is 9. A single request fetches
    // all axes, which suits checks that compare axes with each other.
    std::array<int32_t, KYN_AXIS_COUNT> Motors() {
        std::array<int32_t, KYN_AXIS_COUNT> values{};
        EXPECT_EQ(GetMotorPositions(handle, values.data()), KynSuccess);
        return values;
    }
    uint32_t DoneFlags() {
        // Starts at 0, so a read that fails without writing anything counts as "not done" and
        // cannot end a wait early.
        uint32_t word = 0;
        GetAllKynDoneFlags(handle, &word);
        return word;
    }
    static std::string Log() { return kyntest::CardLog(kCard); }
    // Whole milliseconds of the virtual clock, rounded down; two readings can make a duration look
    // up to 1 ms off.
    static uint64_t NowMs() { return KynSimClockMicros() / 1000; }
    bool WaitDoneFor(uint32_t mask, int limit_ms) {
        for (int waited = 0; waited <= limit_ms; waited += 10) {
            if ((DoneFlags() & mask) == mask) return true;
            KynWait(10);
        }
        return false;
    }
};

// The first thing a new user tries: a card opened by name moves.
TEST(ControllerByName, ACardOpenedByNameIsTheWorkingController) {
    KynSimReset();
    KynSimUseVirtualClock(1);
    KynHandle card = GetKynHandle("sim0");
    ASSERT_NE(card, nullptr);
    int32_t on = 0;
    // The test never switches the interpreter on itself; a 1 here, where the variable started at
    // 0, comes from opening the card by name.
    ASSERT_NE(KynSimGetInterpreter("sim0", &on), 0);
    EXPECT_EQ(on, 1);
    // Too short to reach 25000 counts/s: the axis speeds up for 500 counts to 10000 counts/s in
    // 0.1 s, then slows down for the same time.
    EXPECT_EQ(MoveKynAxisAbsWait(card, KYN_AXIS_Y, 1000, 5000), KynSuccess);
    int32_t positions[KYN_AXIS_COUNT] = {};
    EXPECT_EQ(GetMotorPositions(card, positions), KynSuccess);
    EXPECT_EQ(positions[1], 1000);
    EXPECT_LT(KynSimClockMicros(), 400000u);  // 0.2 s of motion, polled every 10 ms
    CloseKynHandle(card);
    // No fixture cleans up here, so the test resets the simulator itself, before as well as after.
    KynSimReset();
}

// One row per blocking move, so that one test body covers them all. The lambdas capture nothing
// and so convert to plain function pointers, which gives calls with different parameters one
// signature.
struct WaitForm {
    const char* name;
    // Starts a move of kFar (or to kFar) on X and Z; returns its result.
    KynResultCode (*run)(KynHandle, int32_t timeout_ms);
    bool relative;
};

// Indexed by axis, not packed to the mask: Z's value stands third although Z is the second axis of
// kXZ. The values not listed are 0.
const int32_t kFarValues[KYN_AXIS_COUNT] = {kFar, 0, kFar};
constexpr uint32_t kXZ = KYN_AXIS_X | KYN_AXIS_Z;

const WaitForm kWaitForms[] = {
    {"MoveKynAxisAbsWait",
     [](KynHandle h, int32_t t) { return MoveKynAxisAbsWait(h, KYN_AXIS_X, kFar, t); }, false},
    {"MoveKynAxisRelWait",
     [](KynHandle h, int32_t t) { return MoveKynAxisRelWait(h, KYN_AXIS_X, kFar, t); }, true},
    {"MoveKynIndependentAbsWait",
     [](KynHandle h, int32_t t) { return MoveKynIndependentAbsWait(h, kXZ, kFarValues, t); },
     false},
    {"MoveKynIndependentRelWait",
     [](KynHandle h, int32_t t) { return MoveKynIndependentRelWait(h, kXZ, kFarValues, t); }, true},
    {"MoveKynLinearAbsWait",
     [](KynHandle h, int32_t t) { return MoveKynLinearAbsWait(h, kXZ, kFarValues, t); }, false},
    {"MoveKynLinearRelWait",
     [](KynHandle h, int32_t t) { return MoveKynLinearRelWait(h, kXZ, kFarValues, t); }, true},
    {"MoveKynIndependentAbsMtWait",
     [](KynHandle h, int32_t t) { return MoveKynIndependentAbsMtWait(h, kXZ, kFarValues, t); },
     false},
    {"MoveKynIndependentRelMtWait",
     [](KynHandle h, int32_t t) { return MoveKynIndependentRelMtWait(h, kXZ, kFarValues, t); },
     true},
    {"MoveKynLinearAbsMtWait",
     [](KynHandle h, int32_t t) { return MoveKynLinearAbsMtWait(h, kXZ, kFarValues, t); }, false},
    {"MoveKynLinearRelMtWait",
     [](KynHandle h, int32_t t) { return MoveKynLinearRelMtWait(h, kXZ, kFarValues, t); }, true},
};

TEST_F(Controller, EveryWaitFormEndsWithTheMotionOrTimesOutBeforeIt) {
    for (const WaitForm& form : kWaitForms) {
        SCOPED_TRACE(form.name);
        // Both axes start from 0 before every move, so the absolute and the relative forms travel
        // the same 100000 counts in the same time.
        ASSERT_EQ(SetKynAxisPosition(handle, KYN_AXIS_X, 0), KynSuccess);
        ASSERT_EQ(SetKynAxisPosition(handle, KYN_AXIS_Z, 0), KynSuccess);
        // A time-out shorter than the motion: 4, and the axis moves on.
        EXPECT_EQ(form.run(handle, kFarMs - 500), KynTimeout);
        // With 500 ms left, 250 ms of full speed (6250 counts) and the last ramp (3125) are still
        // to come, so X stands near 90600: past half way, short of the target.
        EXPECT_GT(Motor(KYN_AXIS_X), kFar / 2);
        EXPECT_LT(Motor(KYN_AXIS_X), kFar);
        // Outlasts the roughly 500 ms that remain. Reaching the target shows that a timed-out move
        // is left running, unlike homing, which the time-out stops.
        EXPECT_EQ(KynWait(1000), KynSuccess);
        EXPECT_EQ(Motor(KYN_AXIS_X), kFar);
        // Long enough: 0 at the first poll after the motion ends.
        ASSERT_EQ(SetKynAxisPosition(handle, KYN_AXIS_X, 0), KynSuccess);
        ASSERT_EQ(SetKynAxisPosition(handle, KYN_AXIS_Z, 0), KynSuccess);
        const uint64_t start = NowMs();
        EXPECT_EQ(form.run(handle, kLong), KynSuccess);
        const uint64_t took = NowMs() - start;
        EXPECT_GE(took, static_cast<uint64_t>(kFarMs));
        // The done flag is polled, so the call returns slightly after the motion ends; 20 ms
        // leaves room for that, while the lower bound catches a return before the end.
        EXPECT_LE(took, static_cast<uint64_t>(kFarMs + 20));
        EXPECT_EQ(Motor(KYN_AXIS_X), kFar);
        // The single-axis forms move X alone, so Z is checked for the others. The std::string
        // makes this a comparison of text; two char pointers would be compared by address.
        if (form.name != std::string("MoveKynAxisAbsWait") &&
            form.name != std::string("MoveKynAxisRelWait")) {
            EXPECT_EQ(Motor(KYN_AXIS_Z), kFar);
        }
    }
}

// An axis with no home switch and no index: homing runs until the blocking
// forms' time-out stops it with "ST"; homing that was stopped never reports done.
TEST_F(Controller, HomingRunsUntilTheWaitGivesUpAndStopsIt) {
    KynSimAxisDescription w{};
    // Read, change two fields, write back: the rest of the description stays as the card had it.
    // Both fields must go, since the forms below search for either the switch or the encoder
    // index.
    ASSERT_TRUE(KynSimGetAxisDescription(kCard, KYN_AXIS_W, &w));
    w.has_home = 0;
    w.index_pitch = 0;
    ASSERT_TRUE(KynSimSetAxisDescription(kCard, KYN_AXIS_W, &w));
    using HomeWait = KynResultCode(KYN_CALL*)(KynHandle, int32_t, int32_t, int32_t);
    const HomeWait forms[] = {HomeKynAxisFwdUseEncoderWait, HomeKynAxisFwdUseSwitchWait,
                              HomeKynAxisRevUseEncoderWait, HomeKynAxisRevUseSwitchWait};
    for (const HomeWait form : forms) {
        const int32_t before = Motor(KYN_AXIS_W);
        EXPECT_EQ(form(handle, KYN_AXIS_W, 0, 500), KynTimeout);
        EXPECT_EQ(SentTexts().back(), "ST");
        EXPECT_NE(Motor(KYN_AXIS_W), before);
        // Gives the axis time to slow down after the stop. Only then do two readings 500 ms apart
        // show that it stands still.
        KynWait(1000);
        EXPECT_EQ(DoneFlags() & KYN_AXIS_W, 0u);
        const int32_t stopped = Motor(KYN_AXIS_W);
        KynWait(500);
        EXPECT_EQ(Motor(KYN_AXIS_W), stopped);
    }
}

TEST_F(Controller, PositionsReadBackThroughEveryReader) {
    const int32_t targets[KYN_AXIS_COUNT] = {-5, 10};
    ASSERT_EQ(MoveKynIndependentAbsWait(handle, KYN_AXIS_X | KYN_AXIS_Y, targets, kLong),
              KynSuccess);
    // Sets the counter without a motion. The value is two above the smallest int32_t, so a reader
    // that loses the sign or the upper bits fails here.
    ASSERT_EQ(SetKynAxisPosition(handle, KYN_AXIS_K, -2147483646), KynSuccess);
    int32_t pairs[2 * KYN_AXIS_COUNT] = {};
    ASSERT_EQ(GetPositionData(handle, pairs), KynSuccess);
    EXPECT_EQ(pairs[0], -5);
    EXPECT_EQ(pairs[1], -5);  // the encoder counts with the motor
    EXPECT_EQ(pairs[2], 10);
    // Motor and encoder alternate: axis i has its motor position at 2 * i and its encoder at 2 * i
    // + 1. K is axis 9, hence 18.
    EXPECT_EQ(pairs[18], -2147483646);
    int32_t encoder = 0;
    EXPECT_EQ(GetKynAxisEncoderPosition(handle, KYN_AXIS_K, &encoder), KynSuccess);
    EXPECT_EQ(encoder, -2147483646);
    int32_t selected[KYN_AXIS_COUNT] = {};
    EXPECT_EQ(GetSelectedKynMotorPositions(handle, KYN_AXIS_Y, selected), KynSuccess);
    // The selected value lands at its axis index, not at the front of the array.
    EXPECT_EQ(selected[1], 10);
}

TEST_F(Controller, ALinearMoveArrivesTogetherOnAStraightLine) {
    const int32_t targets[KYN_AXIS_COUNT] = {30000, -10000, 0, 5000};
    const uint32_t mask = KYN_AXIS_X | KYN_AXIS_Y | KYN_AXIS_T;
    ASSERT_EQ(MoveKynLinearAbs(handle, mask, targets), KynSuccess);
    uint32_t done = 0;
    int samples = 0;
    // Ends at the first read that shows any axis done. Had one axis arrived ahead of the others,
    // the word would hold only part of the mask and the comparison after the loop would fail. The
    // sample limit ends the loop after 10 s if nothing arrives.
    while ((done = DoneFlags()) == 0 && samples < 1000) {
        const auto p = Motors();
        // Y's target is -1/3 of X's and T's is 1/6, and the ratio must hold all along the way. One
        // count of slack covers rounding to whole counts.
        EXPECT_NEAR(p[1], -p[0] / 3.0, 1.0);
        EXPECT_NEAR(p[3], p[0] / 6.0, 1.0);
        ++samples;
        KynWait(10);
    }
    EXPECT_EQ(done, mask);  // all three at the same read
    // Without this, a move that finished at once would pass with the straight line hardly sampled.
    EXPECT_GT(samples, 50);
    const auto p = Motors();
    EXPECT_EQ(p[0], 30000);
    EXPECT_EQ(p[1], -10000);
    EXPECT_EQ(p[3], 5000);
}

TEST_F(Controller, SettingsReadBackThroughTheSingleAndTheTenValueQueries) {
    // Every axis gets its own value, so a setting stored or returned under the wrong axis shows
    // up. W, for example, is i = 8 and reads back 9000.
    for (int i = 0; i < KYN_AXIS_COUNT; ++i) {
        ASSERT_EQ(SetKynAxisVelocity(handle, 1 << i, 1000 * (i + 1)), KynSuccess);
        ASSERT_EQ(SetKynAxisAcceleration(handle, 1 << i, 8000000 - i), KynSuccess);
    }
    int32_t value = 0;
    EXPECT_EQ(GetKynAxisVelocity(handle, KYN_AXIS_W, &value), KynSuccess);
    EXPECT_EQ(value, 9000);
    EXPECT_EQ(GetKynAxisAcceleration(handle, KYN_AXIS_Y, &value), KynSuccess);
    EXPECT_EQ(value, 7999999);
    int32_t all[KYN_AXIS_COUNT] = {};
    EXPECT_EQ(GetSelectedKynVelocities(handle, KYN_ALL_AXES, all), KynSuccess);
    for (int i = 0; i < KYN_AXIS_COUNT; ++i) EXPECT_EQ(all[i], 1000 * (i + 1));
    EXPECT_EQ(GetSelectedKynAccelerations(handle, KYN_ALL_AXES, all), KynSuccess);
    for (int i = 0; i < KYN_AXIS_COUNT; ++i) EXPECT_EQ(all[i], 8000000 - i);
    // The velocity shapes the next move: 1000 counts at 1000 counts/s.
    const uint64_t start = NowMs();
    EXPECT_EQ(MoveKynAxisRelWait(handle, KYN_AXIS_X, 1000, kLong), KynSuccess);
    // At 8000000 counts/s^2 the ramp to 1000 counts/s lasts 0.125 ms, so the time is in effect
    // distance over velocity. The 15 ms cover the polling step.
    EXPECT_NEAR(static_cast<double>(NowMs() - start), 1000, 15);
}

TEST_F(Controller, AJogRunsUntilStoppedAndReportsItsDirection) {
    ASSERT_EQ(MoveKynAxisIndefinite(handle, KYN_AXIS_Z, -5000), KynSuccess);
    KynWait(1000);
    // 0.05 s ramp (125 counts), then 0.95 s at 5000.
    EXPECT_NEAR(Motor(KYN_AXIS_Z), -(125 + 4750), 1);
    uint32_t word = 0;
    EXPECT_EQ(GetKynAxisFlags(handle, KYN_AXIS_Z, &word), KynSuccess);
    EXPECT_EQ(word & 1u, 1u);  // reverse
    ASSERT_EQ(StopKynAxis(handle, KYN_AXIS_Z), KynSuccess);
    // Slowing from 5000 counts/s at 100000 counts/s^2 takes 50 ms, so the axis is at rest when the
    // position is read.
    KynWait(100);
    const int32_t stopped = Motor(KYN_AXIS_Z);
    KynWait(1000);
    EXPECT_EQ(Motor(KYN_AXIS_Z), stopped);
    // A fractional jog and one step.
    ASSERT_EQ(MoveKynAxisFractional(handle, KYN_AXIS_U, 2.5), KynSuccess);
    KynWait(2000);
    // 2.5 counts/s for 2 s; a velocity cut to a whole 2 would give 4.
    EXPECT_EQ(Motor(KYN_AXIS_U), 5);
    ASSERT_EQ(StopAllKynAxes(handle), KynSuccess);
    ASSERT_EQ(MoveKynAxisOneStep(handle, KYN_AXIS_U, 1), KynSuccess);
    KynWait(100);
    // The step argument 1 means reverse: 5 goes down to 4.
    EXPECT_EQ(Motor(KYN_AXIS_U), 4);
}

TEST_F(Controller, TheLimitSearchSeesTheLimitFlagAndTimesOutWithoutOne) {
    EXPECT_EQ(FindKynAxisFwdLimit(handle, KYN_AXIS_Y, 5000, 300), KynTimeout);
    EXPECT_EQ(SentTexts().back(), "ST");
    KynWait(100);
    const int32_t y = Motor(KYN_AXIS_Y);
    KynWait(100);
    EXPECT_EQ(Motor(KYN_AXIS_Y), y);  // the unprefixed stop reached Y
    SetFlags(KYN_SIM_LIMIT_FLAGS, KYN_AXIS_Y);
    EXPECT_EQ(FindKynAxisFwdLimit(handle, KYN_AXIS_Y, 5000, 300), KynSuccess);
    // The same flag word satisfies both searches; it names the axis and not the direction.
    EXPECT_EQ(FindKynAxisRevLimit(handle, KYN_AXIS_Y, 5000, 300), KynSuccess);
}

TEST_F(Controller, KillStopsEverythingAtOnceAndIsConfirmed) {
    // At the default acceleration X would need 40 s to reach this velocity, so it is still
    // speeding up when the kill comes.
    ASSERT_EQ(MoveKynAxisIndefinite(handle, KYN_AXIS_X, 4000000), KynSuccess);
    ASSERT_EQ(MoveKynAxisAbs(handle, KYN_AXIS_Y, kFar), KynSuccess);
    KynWait(500);
    KynSimTraceClear();
    EXPECT_EQ(KillAllKynMotion(handle), KynSuccess);
    // The kill is one register write, a pause, and a read of the same address that confirms it. No
    // text is sent.
    EXPECT_EQ(Steps(), (std::vector<std::string>{"write-registers 76 1 2", "pause 10",
                                                 "read-registers 76 1"}));
    const auto killed = Motors();
    // Longer than the 4.25 s Y needed for its move, so a move that had survived the kill would
    // have changed the positions.
    KynWait(5000);
    EXPECT_EQ(Motors(), killed);
    EXPECT_EQ(DoneFlags(), 0u);  // a killed move never reports done
}

TEST_F(Controller, ResetRestoresTheDefaultsAndIsConfirmed) {
    // Each value set here differs from its default, so the checks after the reset cannot pass on
    // settings that were merely left alone.
    ASSERT_EQ(SetKynAxisVelocity(handle, KYN_AXIS_R, 77), KynSuccess);
    ASSERT_EQ(SetKynAxisPosition(handle, KYN_AXIS_R, 1234), KynSuccess);
    ASSERT_EQ(KYN_SetCommandBuffer(handle, 0, 2048), KynSuccess);
    ASSERT_EQ(KYN_SetCommandBuffer(handle, 1, 0), KynSuccess);
    EXPECT_EQ(ResetKynController(handle), KynSuccess);
    int32_t value = 0;
    EXPECT_EQ(GetKynAxisVelocity(handle, KYN_AXIS_R, &value), KynSuccess);
    EXPECT_EQ(value, 25000);
    EXPECT_EQ(Motor(KYN_AXIS_R), 0);
    EXPECT_EQ(KYN_GetBigBufferFreeSpace(handle, &value), KynSuccess);
    EXPECT_EQ(value, 500000);
}

// Waits for the done flags of mask in 10 ms steps, up to limit_ms.
bool WaitDone(KynHandle handle, uint32_t mask, int limit_ms) {
    // With a limit of 10 this is one read and, if the flags are not set, one 10 ms wait. The bulk
    // test uses it that way, as the step of its sampling loop.
    for (int waited = 0; waited < limit_ms; waited += 10) {
        uint32_t word = 0;
        GetAllKynDoneFlags(handle, &word);
        if ((word & mask) == mask) return true;
        KynWait(10);
    }
    return false;
}

TEST_F(Controller, ABulkProgramRunsInOrderAndItsSpaceRecovers) {
    ASSERT_EQ(KYN_SetCommandBuffer(handle, 0, 4096), KynSuccess);
    int32_t mode = -1;
    ASSERT_EQ(KYN_GetCommandBufferSelection(handle, &mode), KynSuccess);
    EXPECT_EQ(mode, 0);  // the bulk buffer
    // Only the last line ends in ID, and the loop below waits for Y's done flag as the sign that
    // the whole program has run.
    const std::string program = "AXMA1000;GD\nAXMA-1000;GD\nAYMA500;GD\nAXMA0;GD\nAYMA0;GDID\n";
    int32_t accepted = 0;
    ASSERT_EQ(KYN_BigBufferSendBlock(handle, program.data(), static_cast<int32_t>(program.size()),
                                     &accepted),
              KynSuccess);
    int32_t free_space = 0;
    ASSERT_EQ(KYN_GetBigBufferFreeSpace(handle, &free_space), KynSuccess);
    EXPECT_LT(free_space, 4096);
    // The program is 56 bytes, so the free space lies strictly between 4040 and 4096: the card has
    // already taken something out, and the rest is waiting.
    EXPECT_GT(free_space, 4096 - static_cast<int32_t>(program.size()));
    // The moves come one after the other: X out, X back, Y out, X home, Y
    // home. Each 10 ms step in which one axis alone moved names it.
    std::vector<std::string> order;
    auto last = Motors();
    while (!WaitDone(handle, KYN_AXIS_Y, 10)) {
        const auto now = Motors();
        const int32_t dx = now[0] - last[0];
        const int32_t dy = now[1] - last[1];
        std::string step;
        if (dx != 0 && dy == 0) step = dx > 0 ? "X+" : "X-";
        if (dy != 0 && dx == 0) step = dy > 0 ? "Y+" : "Y-";
        // A step stays empty when neither axis or both moved and is then passed over. Repeats are
        // dropped, so a move sampled many times gives one entry.
        if (!step.empty() && (order.empty() || order.back() != step)) order.push_back(step);
        last = now;
        // Stops the test after 20 s of virtual time if the program never finishes; the loop has no
        // other limit.
        ASSERT_LT(NowMs(), 20000u);
    }
    // X goes to 1000, then back to -1000; Y goes to 500; X returns from -1000 to 0, which is a
    // forward move; Y returns to 0.
    EXPECT_EQ(order, (std::vector<std::string>{"X+", "X-", "Y+", "X+", "Y-"}));
    EXPECT_EQ(Motors()[0], 0);
    EXPECT_EQ(Motors()[1], 0);
    ASSERT_EQ(KYN_GetBigBufferFreeSpace(handle, &free_space), KynSuccess);
    EXPECT_EQ(free_space, 4096);
}

TEST_F(Controller, TheFlushEmptiesTheBulkBuffer) {
    // A size of 0 selects the default, the 500000 bytes seen after the flush.
    ASSERT_EQ(KYN_SetCommandBuffer(handle, 0, 0), KynSuccess);
    for (int i = 1; i <= 20; ++i)
        ASSERT_EQ(SendKynTextCommand(handle, ("AXMA" + std::to_string(i * 1000) + ";GD").c_str()),
                  KynSuccess);
    int32_t free_space = 0;
    ASSERT_EQ(KYN_GetBigBufferFreeSpace(handle, &free_space), KynSuccess);
    // At least 19 of the 20 texts must still be waiting, each 11 bytes or longer; the first may
    // have left the buffer already.
    EXPECT_LT(free_space, 500000 - 19 * 11);
    // The first move needs 200 ms, so the flush comes while it is running. X ending at 1000 then
    // shows that a flush drops what is waiting and lets the current move finish.
    KynWait(150);
    ASSERT_EQ(KYN_FlushBigBuffer(handle), KynSuccess);
    ASSERT_EQ(KYN_GetBigBufferFreeSpace(handle, &free_space), KynSuccess);
    EXPECT_EQ(free_space, 500000);
    KynWait(5000);
    EXPECT_EQ(Motor(KYN_AXIS_X), 1000);  // the first move ran out; nothing after it
    // Leaves the bulk buffer again, so that the next move shows the card still takes ordinary
    // commands after a flush.
    EXPECT_EQ(KYN_SetCommandBuffer(handle, 1, 0), KynSuccess);
    EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, 0, kLong), KynSuccess);
}

TEST_F(Controller, BadInputIsRefusedVisiblyAndChangesNothing) {
    const std::string garbage_255(255, '#');
    // An unknown command, a velocity of 0, a number too large, eleven values for ten axes, plain
    // noise, and a valid command followed by an incomplete one.
    const std::string texts[] = {
        "AXQQ5;",    "AXVL0;",     "AXMA99999999999999999999;GDID", "AAMA1,2,3,4,5,6,7,8,9,10,11;",
        garbage_255, "AXVL10;AXRV"};
    for (const std::string& text : texts) {
        // Cleared before each text, so the exact comparison below proves that this text raised the
        // refusal flag, and raised nothing else.
        ClrKynControllerFlags(handle, 0xFFFFFFFFu);
        EXPECT_EQ(SendKynTextCommand(handle, text.c_str()), KynCommandFailed) << text;
        uint32_t flags = 0;
        GetKynControllerFlags(handle, &flags);
        EXPECT_EQ(flags, static_cast<uint32_t>(KYN_SIM_TEXT_REFUSED)) << text;
        EXPECT_NE(Log().find(text.substr(0, 20)), std::string::npos) << Log();
    }
    char reply[KYN_REPLY_SIZE];
    EXPECT_EQ(SendKynQueryCommand(handle, "AXZZ", reply), KynNoReply);
    uint32_t flags = 0;
    GetKynControllerFlags(handle, &flags);
    EXPECT_NE(flags & KYN_SIM_QUERY_REFUSED, 0u);
    int32_t value = 0;
    EXPECT_EQ(GetKynAxisVelocity(handle, KYN_AXIS_X, &value), KynSuccess);
    // The last text began with a valid AXVL10. The velocity is still the default, so a text is
    // refused as a whole and its good part is not carried out.
    EXPECT_EQ(value, 25000);
    KynWait(1000);
    EXPECT_EQ(Motor(KYN_AXIS_X), 0);
}

TEST_F(Controller, ItSaysItIsAVirtualCard) {
    char text[KYN_REPLY_SIZE];
    ASSERT_EQ(GetKynControllerDescription(handle, text), KynSuccess);
    EXPECT_NE(std::string(text).find("not hardware"), std::string::npos);
    char version[KYN_DRIVER_VERSION_SIZE];
    ASSERT_NE(GetKynDriverVersion(handle, version), 0);
    EXPECT_NE(std::string(version).find("virtual"), std::string::npos);
}

TEST_F(Controller, ScriptedRepliesCapsFaultsAndHooksStillComeFirst) {
    QueueReply("12345");
    int32_t value = 0;
    EXPECT_EQ(GetKynAxisVelocity(handle, KYN_AXIS_X, &value), KynSuccess);
    // The queued reply is handed out in place of the card's own answer, which would be 25000.
    EXPECT_EQ(value, 12345);
    // A cut text is not read at all.
    KynSimCapAcceptedCount(kCard, 4);
    EXPECT_EQ(MoveKynAxisAbs(handle, KYN_AXIS_X, 500), KynCommandFailed);
    KynSimCapAcceptedCount(kCard, -1);
    // Only the next command request fails. X still at 0 a second later shows that neither this
    // text nor the cut one moved anything.
    KynSimFailRequests(kCard, KYN_IOCTL_SEND_COMMAND, 1);
    EXPECT_EQ(MoveKynAxisAbs(handle, KYN_AXIS_X, 600), KynCommandFailed);
    KynWait(1000);
    EXPECT_EQ(Motor(KYN_AXIS_X), 0);
    // A hook that shows X done ends the wait before the motion does.
    OnRequest([](const KynSimRequest& request) {
        if (request.code == KYN_IOCTL_GET_DONE_FLAGS)
            KynSimSetFlagWord(request.card, KYN_SIM_DONE_FLAGS, KYN_AXIS_X);
    });
    EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, kFar, kLong), KynSuccess);
    // The wait trusted the flag word that the hook set at a poll, so it returned success while X
    // was still on its way.
    EXPECT_LT(Motor(KYN_AXIS_X), kFar);
}

TEST(ControllerThreads, ThreadsOnOneCardAndOnSeveralCardsAllArrive) {
    KynSimReset();
    KynSimUseVirtualClock(1);
    KynHandle shared = GetKynHandle("simshared");
    ASSERT_NE(shared, nullptr);
    std::vector<KynHandle> own;
    own.reserve(4);
    for (int i = 0; i < 4; ++i) own.push_back(GetKynHandle(("simown" + std::to_string(i)).c_str()));
    std::vector<std::thread> threads;
    threads.reserve(KYN_AXIS_COUNT + own.size());
    // Slots 0 to 9 belong to the axis threads of the shared card, 10 to 13 to the four other
    // cards. Each thread writes its own slot only and the array is read after the joins, so it
    // needs no lock.
    std::array<int, 14> failures{};
    for (int axis = 0; axis < KYN_AXIS_COUNT; ++axis) {
        // The axis number is captured by value because the loop changes it while the threads run.
        // The rest is captured by reference and outlives them, since all are joined below.
        threads.emplace_back([&, axis] {
            for (int round = 1; round <= 5; ++round)
                if (MoveKynAxisAbsWait(shared, 1 << axis, round * 100 * (axis + 1), kLong) !=
                    KynSuccess)
                    ++failures[static_cast<size_t>(axis)];
        });
    }
    for (size_t card = 0; card < own.size(); ++card) {
        threads.emplace_back([&, card] {
            const int32_t targets[KYN_AXIS_COUNT] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
            for (int round = 0; round < 5; ++round)
                if (MoveKynLinearRelWait(own[card], KYN_ALL_AXES, targets, kLong) != KynSuccess)
                    ++failures[10 + card];
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures, (std::array<int, 14>{}));
    int32_t positions[KYN_AXIS_COUNT] = {};
    ASSERT_EQ(GetMotorPositions(shared, positions), KynSuccess);
    // The last of five absolute rounds ends at 5 * 100 * (axis + 1). The other cards make five
    // relative moves of axis + 1 counts, so a lost or repeated move would change their sums.
    for (int axis = 0; axis < KYN_AXIS_COUNT; ++axis) EXPECT_EQ(positions[axis], 500 * (axis + 1));
    for (KynHandle card : own) {
        ASSERT_EQ(GetMotorPositions(card, positions), KynSuccess);
        for (int axis = 0; axis < KYN_AXIS_COUNT; ++axis)
            EXPECT_EQ(positions[axis], 5 * (axis + 1));
        CloseKynHandle(card);
    }
    CloseKynHandle(shared);
    KynSimReset();
}

}  // namespace
