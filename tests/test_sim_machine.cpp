// The virtual card against its machine, end to end through the library on the virtual clock:
// homing from every side of the switch and on the index, braking past the edge and coming
// back; the machine's frame across presets; the counter's wrap; moves that cannot reach their
// end; linear moves stopped on their line; top speeds; position hold; slip at its instant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kynsim.h"
#include "kynvarlex.h"
#include "support/machine_x.h"
#include "support/sim_fixture.h"

namespace {

constexpr char kCard[] = "simmachine";
constexpr double kAcceleration = kyntest::kMachineAcceleration;

using HomeForm = KynResultCode(KYN_CALL*)(KynHandle, int32_t, int32_t, int32_t);

// X: 20000 counts/s and 400000 counts/s^2 (Y too), so a stop from full speed takes 500 counts.
class Machine : public kyntest::MachineXTest {
protected:
    Machine() : MachineXTest(kCard, {KYN_AXIS_X, KYN_AXIS_Y}) {}
    static void Describe(int32_t axis, void (*change)(KynSimAxisDescription&)) {
        KynSimAxisDescription d{};
        ASSERT_TRUE(KynSimGetAxisDescription(kCard, axis, &d));
        change(d);
        ASSERT_TRUE(KynSimSetAxisDescription(kCard, axis, &d));
    }
    // The absolute encoder reads the machine: ratio 1:1 and no offset here.
    int32_t MachineAt(int32_t axis = KYN_AXIS_X) {
        int32_t value = 0;
        EXPECT_EQ(GetKynAxisAbsoluteEncoderPosition(handle, axis, &value), KynSuccess);
        return value;
    }
    // Moves X to machine position m, whatever its counter was preset to.
    void GoToMachine(int32_t m) {
        ASSERT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, m - (MachineAt() - Motor()), 10000),
                  KynSuccess);
        ASSERT_EQ(MachineAt(), m);
    }
    static uint32_t Flags(KynSimFlagWord word) {
        uint32_t value = 0;
        KynSimGetFlagWord(kCard, word, &value);
        return value;
    }
    static std::string Log() { return kyntest::CardLog(kCard); }
    static std::vector<KynSimSample> Record() {
        std::vector<KynSimSample> samples(KynSimRecordLength(kCard));
        for (size_t i = 0; i < samples.size(); ++i) KynSimRecordSample(kCard, i, &samples[i]);
        return samples;
    }
};

struct HomeCase {
    const char* name;
    HomeForm home;
    int32_t start;    // machine position before homing
    bool overtravel;  // overtravel detection on
    bool finds;       // homing ends at home; else it runs on (to the limit with overtravel on)
    int32_t ends_at;  // machine position where it ends: home, or the limit reached
    int32_t past;     // how far it brakes past the edge: a full stop (500) or less
};

void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.name; }

// On the switch, homing first backs off it: it leaves the switch at the edge, stops 200 or
// 300 counts beyond (it set off that close), and comes back at the edge from there. The index
// 250 counts ahead is crossed before full speed, so the brake takes 250 counts.
const HomeCase kHomeCases[] = {
    {"forward, in front of the switch", HomeKynAxisFwdUseSwitchWait, 0, false, true, 4800, 500},
    {"forward, on the switch", HomeKynAxisFwdUseSwitchWait, 5000, false, true, 4800, 200},
    {"forward, behind the switch, to the limit", HomeKynAxisFwdUseSwitchWait, 10000, true, false,
     30000, 0},
    {"forward, behind the switch, no limit", HomeKynAxisFwdUseSwitchWait, 10000, false, false, 0,
     0},
    {"reverse, in front of the switch", HomeKynAxisRevUseSwitchWait, 9000, false, true, 5200, 500},
    {"reverse, on the switch", HomeKynAxisRevUseSwitchWait, 4900, true, true, 5200, 300},
    {"reverse, behind the switch, to the limit", HomeKynAxisRevUseSwitchWait, 0, true, false,
     -20000, 0},
    {"forward on the index", HomeKynAxisFwdUseEncoderWait, 0, false, true, 250, 250},
    {"forward on the index, between pulses", HomeKynAxisFwdUseEncoderWait, 3600, true, true, 4250,
     500},
    {"reverse on the index", HomeKynAxisRevUseEncoderWait, 0, false, true, -750, 500},
};

class Homing : public Machine, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(Homing, EndsOnTheEdgeAfterBrakingPastItOrRunsOn) {
    const HomeCase& c = GetParam();
    GoToMachine(c.start);
    const int32_t frame = MachineAt() - Motor();  // until the preset at home
    ASSERT_EQ(SetKynAxisOvertravelDetect(handle, KYN_AXIS_X, c.overtravel ? 1 : 0), KynSuccess);
    ASSERT_TRUE(KynSimRecordStart(kCard, 1000, 100000, KYN_AXIS_X));
    const uint64_t start = KynSimClockMicros();
    const KynResultCode result = c.home(handle, KYN_AXIS_X, 777, 3000);
    const std::vector<KynSimSample> samples = Record();
    if (c.finds) {
        EXPECT_EQ(result, KynSuccess);
        EXPECT_EQ(Motor(), 777) << "the preset the home text gave";
        EXPECT_EQ(MachineAt(), c.ends_at) << "exactly on the edge or index";
        EXPECT_EQ(Encoder(), 777) << "the encoder preset with the motor";
        // It went past the edge by about a stop's distance, then came back.
        const bool reverse =
            c.home == HomeKynAxisRevUseSwitchWait || c.home == HomeKynAxisRevUseEncoderWait;
        int32_t past = 0;
        for (const KynSimSample& s : samples) {
            if (s.velocity[0] == 0 && s.motor[0] == 777) continue;  // preset: at home
            past = std::max(past, (reverse ? -1 : 1) * (s.motor[0] + frame - c.ends_at));
        }
        EXPECT_NEAR(past, c.past, 1) << "braked past it with the axis's ramp, came back";
    } else {
        EXPECT_EQ(result, KynTimeout) << "never found: the wait gives up";
        EXPECT_EQ(Flags(KYN_SIM_DONE_FLAGS) & KYN_AXIS_X, 0u);
        if (c.overtravel) {
            EXPECT_EQ(MachineAt(), c.ends_at) << "stopped at the limit";
            EXPECT_EQ(Flags(KYN_SIM_LIMIT_FLAGS), static_cast<uint32_t>(KYN_AXIS_X));
            EXPECT_NE(Log().find("777;ID\": X: stopped by the"), std::string::npos) << Log();
        } else {
            EXPECT_GT(KynSimClockMicros() - start, 2900000u);
            EXPECT_NE(MachineAt(), c.start) << "it ran on, away from the switch";
        }
    }
    // Never from full speed to rest at once: at most a * 1 ms of speed per sample.
    for (size_t i = 1; i < samples.size(); ++i) {
        if (c.overtravel && !c.finds) break;  // a limit stops the lone axis dead
        ASSERT_LE(std::abs(samples[i].velocity[0] - samples[i - 1].velocity[0]),
                  kAcceleration * 1e-3 + 1)
            << "at " << samples[i].time_us;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Homing, ::testing::ValuesIn(kHomeCases),
                         [](const ::testing::TestParamInfo<HomeCase>& param_info) {
                             std::string name;
                             for (const char* c = param_info.param.name; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

TEST_F(Machine, HomingTwiceTravelsNothingAndTheSensorReadsTheEdge) {
    for (const HomeForm form : {HomeKynAxisFwdUseSwitchWait, HomeKynAxisFwdUseEncoderWait}) {
        GoToMachine(0);
        ASSERT_EQ(form(handle, KYN_AXIS_X, 0, 5000), KynSuccess);
        const int32_t home = MachineAt();
        const uint64_t start = KynSimClockMicros();
        ASSERT_EQ(form(handle, KYN_AXIS_X, 100, 5000), KynSuccess);
        EXPECT_EQ(KynSimClockMicros() - start, 0u) << "done at the first poll: no motion";
        EXPECT_EQ(MachineAt(), home);
        EXPECT_EQ(Motor(), 100) << "the second preset applied";
    }
    GoToMachine(0);
    ASSERT_EQ(HomeKynAxisFwdUseSwitchWait(handle, KYN_AXIS_X, 0, 5000), KynSuccess);
    uint32_t sensors = 0;
    GetKynHomeSensors(handle, &sensors);
    EXPECT_EQ(sensors & 1u, 1u) << "on the closing edge the switch reads closed";
}

TEST_F(Machine, APresetMovesTheCountersNotTheSwitches) {
    ASSERT_EQ(SetKynAxisPosition(handle, KYN_AXIS_X, 100000), KynSuccess);
    EXPECT_EQ(MachineAt(), 0) << "the absolute encoder reads the machine";
    ASSERT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, 105000, 5000), KynSuccess);
    uint32_t sensors = 0;
    GetKynHomeSensors(handle, &sensors);
    EXPECT_EQ(sensors & 1u, 1u) << "the home switch is at machine 5000: counter 105000";
    ASSERT_EQ(SetKynAxisOvertravelDetect(handle, KYN_AXIS_X, 1), KynSuccess);
    EXPECT_EQ(FindKynAxisFwdLimit(handle, KYN_AXIS_X, 20000, 5000), KynSuccess);
    EXPECT_EQ(Motor(), 130000) << "the forward limit at machine 30000";
    EXPECT_EQ(MachineAt(), 30000);
    // A reset zeroes the counters where the axes stand; the machine stays.
    ASSERT_EQ(ResetKynController(handle), KynSuccess);
    EXPECT_EQ(Motor(), 0);
    EXPECT_EQ(MachineAt(), 30000);
}

TEST_F(Machine, TheCounterWrapsAndMovesCountFromTheWrappedCount) {
    // A long jog past the counter's end.
    ASSERT_EQ(SetKynAxisPosition(handle, KYN_AXIS_Y, 2147480000), KynSuccess);
    ASSERT_EQ(MoveKynAxisIndefinite(handle, KYN_AXIS_Y, 20000), KynSuccess);
    KynWait(1000);
    ASSERT_EQ(StopKynAxis(handle, KYN_AXIS_Y), KynSuccess);
    KynWait(1000);
    const int32_t wrapped = Motor(KYN_AXIS_Y);
    EXPECT_LT(wrapped, -2147460000) << "past 2147483647 the counter reads from -2147483648";
    // A relative move is a distance; an absolute one goes straight to its count.
    uint64_t start = KynSimClockMicros();
    EXPECT_EQ(MoveKynAxisRelWait(handle, KYN_AXIS_Y, 100, 5000), KynSuccess);
    EXPECT_EQ(Motor(KYN_AXIS_Y), wrapped + 100);
    EXPECT_LT(KynSimClockMicros() - start, 100000u);
    start = KynSimClockMicros();
    EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_Y, wrapped + 600, 5000), KynSuccess);
    EXPECT_EQ(Motor(KYN_AXIS_Y), wrapped + 600);
    EXPECT_LT(KynSimClockMicros() - start, 100000u) << "500 counts, not 4.29e9 the other way";
    // A relative move across the end wraps as it goes.
    ASSERT_EQ(SetKynAxisPosition(handle, KYN_AXIS_Y, 2147483000), KynSuccess);
    EXPECT_EQ(MoveKynAxisRelWait(handle, KYN_AXIS_Y, 2000, 5000), KynSuccess);
    EXPECT_EQ(Motor(KYN_AXIS_Y), -2147482296);
    EXPECT_EQ(MoveKynAxisRelWait(handle, KYN_AXIS_Y, -2000, 5000), KynSuccess);
    EXPECT_EQ(Motor(KYN_AXIS_Y), 2147483000);
}

struct ShortMove {
    const char* name;
    const char* text;  // what the log names
    KynResultCode (*run)(KynHandle);
};

// X sits at its forward limit (30000) with overtravel detection on; Y has no limits.
const ShortMove kShortMoves[] = {
    {"absolute, further into the limit", "AXMA40000;GDID",
     [](KynHandle h) { return MoveKynAxisAbsWait(h, KYN_AXIS_X, 40000, 2000); }},
    {"relative, further into the limit", "AXMR10;GDID",
     [](KynHandle h) { return MoveKynAxisRelWait(h, KYN_AXIS_X, 10, 2000); }},
    {"independent, one axis into the limit", "AAMA40000,500;GDID",
     [](KynHandle h) {
         const int32_t to[KYN_AXIS_COUNT] = {40000, 500};
         return MoveKynIndependentAbsWait(h, KYN_AXIS_X | KYN_AXIS_Y, to, 2000);
     }},
    {"linear, one axis into the limit", "AAMT40000,500;GDID",
     [](KynHandle h) {
         const int32_t to[KYN_AXIS_COUNT] = {40000, 500};
         return MoveKynLinearAbsWait(h, KYN_AXIS_X | KYN_AXIS_Y, to, 2000);
     }},
    {"homing into the limit", "AXHSHM0;ID",
     [](KynHandle h) { return HomeKynAxisFwdUseSwitchWait(h, KYN_AXIS_X, 0, 2000); }},
};

class CutShort : public Machine, public ::testing::WithParamInterface<ShortMove> {};

void PrintTo(const ShortMove& c, std::ostream* os) { *os << c.name; }

TEST_P(CutShort, AMoveThatCannotReachItsEndNeverReportsDone) {
    const ShortMove& c = GetParam();
    Describe(KYN_AXIS_Y, [](KynSimAxisDescription& d) { d.has_limits = 0; });
    ASSERT_EQ(SetKynAxisOvertravelDetect(handle, KYN_AXIS_X, 1), KynSuccess);
    ASSERT_EQ(FindKynAxisFwdLimit(handle, KYN_AXIS_X, 20000, 5000), KynSuccess);
    ClrKynControllerFlags(handle, 0xFFFFFFFFu);
    EXPECT_EQ(c.run(handle), KynTimeout);
    EXPECT_EQ(Motor(), 30000);
    EXPECT_EQ(Flags(KYN_SIM_DONE_FLAGS) & KYN_AXIS_X, 0u);
    EXPECT_EQ(Flags(KYN_SIM_CONTROLLER_FLAGS), static_cast<uint32_t>(KYN_SIM_MOTION_CUT_SHORT));
    EXPECT_NE(Log().find(std::string("\"") + c.text + "\": X: stopped by the forward limit"),
              std::string::npos)
        << Log();
}

INSTANTIATE_TEST_SUITE_P(Cases, CutShort, ::testing::ValuesIn(kShortMoves),
                         [](const ::testing::TestParamInfo<ShortMove>& param_info) {
                             std::string name;
                             for (const char* c = param_info.param.name; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// A linear move from (0, 0) to (60000, 60000): every point of its line has X = Y.
TEST_F(Machine, ALinearMoveStoppedOnOneAxisStopsOnItsLine) {
    Describe(KYN_AXIS_Y, [](KynSimAxisDescription& d) { d.has_limits = 0; });
    const int32_t to[KYN_AXIS_COUNT] = {60000, 60000};
    const uint32_t xy = KYN_AXIS_X | KYN_AXIS_Y;
    struct Stopper {
        const char* name;
        void (*stop)(KynHandle);
    };
    const Stopper stoppers[] = {
        {"X's limit", [](KynHandle h) { SetKynAxisOvertravelDetect(h, KYN_AXIS_X, 1); }},
        {"a stop of Y", [](KynHandle h) {
             KynWait(1500);
             StopKynAxis(h, KYN_AXIS_Y);
         }}};
    for (const Stopper& s : stoppers) {
        SCOPED_TRACE(s.name);
        const int32_t home[KYN_AXIS_COUNT] = {};
        ASSERT_EQ(SetKynAxisOvertravelDetect(handle, KYN_AXIS_X, 0), KynSuccess);
        ASSERT_EQ(MoveKynLinearAbsWait(handle, xy, home, 10000), KynSuccess);
        ASSERT_TRUE(KynSimRecordStart(kCard, 1000, 100000, xy));
        if (s.stop == stoppers[0].stop) s.stop(handle);
        ASSERT_EQ(MoveKynLinearAbs(handle, xy, to), KynSuccess);
        if (s.stop != stoppers[0].stop) s.stop(handle);
        KynWait(3000);
        const std::vector<KynSimSample> samples = Record();
        for (const KynSimSample& sample : samples)
            ASSERT_NEAR(sample.motor[0], sample.motor[1], 1) << "at " << sample.time_us;
        EXPECT_LT(Motor(), 60000);
        EXPECT_EQ(Motor(), Motor(KYN_AXIS_Y)) << "at rest on the line";
        EXPECT_EQ(Flags(KYN_SIM_DONE_FLAGS) & xy, 0u) << "neither axis reached its end";
        // Braked with the path's deceleration: never faster than the acceleration.
        for (size_t i = 1; i < samples.size(); ++i)
            ASSERT_LE(std::abs(samples[i].velocity[1] - samples[i - 1].velocity[1]),
                      kAcceleration * 1e-3 + 1);
        ClrKynLimitFlags(handle, KYN_AXIS_X);
    }
    EXPECT_GT(Motor(), 20000);
}

// A new move for one axis of a running linear move takes that axis over; the other stops
// where it is on the line's path, braking, and neither reports the linear move done.
TEST_F(Machine, ANewMoveForOneAxisOfALinearMoveStopsTheOther) {
    Describe(KYN_AXIS_Y, [](KynSimAxisDescription& d) { d.has_limits = 0; });
    const int32_t to[KYN_AXIS_COUNT] = {60000, 60000};
    ASSERT_EQ(MoveKynLinearAbs(handle, KYN_AXIS_X | KYN_AXIS_Y, to), KynSuccess);
    KynWait(1500);
    ASSERT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_Y, 0, 10000), KynSuccess);
    EXPECT_EQ(Motor(KYN_AXIS_Y), 0);
    const int32_t x = Motor();
    EXPECT_GT(x, 20000);
    EXPECT_LT(x, 40000) << "X stopped short of its target, not at 60000";
    KynWait(3000);
    EXPECT_EQ(Motor(), x);
    EXPECT_EQ(Flags(KYN_SIM_DONE_FLAGS) & KYN_AXIS_X, 0u);
}

// A limit reached while the axes still stop what they did before the linear move: the
// move never sets off, and no axis of it goes on alone.
TEST_F(Machine, ALimitBeforeALinearMoveSetsOffStopsAllOfIt) {
    Describe(KYN_AXIS_Y, [](KynSimAxisDescription& d) { d.has_limits = 0; });
    ASSERT_EQ(SetKynAxisOvertravelDetect(handle, KYN_AXIS_X, 1), KynSuccess);
    GoToMachine(27000);
    // A jog at 20000 with 100000 counts/s^2: at 29000 after 0.2 s, and 2000 counts to stop.
    ASSERT_EQ(SetKynAxisAcceleration(handle, KYN_AXIS_X, 100000), KynSuccess);
    ASSERT_EQ(MoveKynAxisIndefinite(handle, KYN_AXIS_X, 20000), KynSuccess);
    KynWait(200);
    const int32_t to[KYN_AXIS_COUNT] = {0, 10000};
    ASSERT_EQ(MoveKynLinearAbs(handle, KYN_AXIS_X | KYN_AXIS_Y, to), KynSuccess);
    KynWait(3000);
    EXPECT_EQ(MachineAt(), 30000) << "X braked into its limit";
    EXPECT_EQ(Motor(KYN_AXIS_Y), 0) << "Y never set off alone";
    EXPECT_EQ(Flags(KYN_SIM_DONE_FLAGS), 0u);
}

TEST_F(Machine, NoAxisRunsAboveItsTopSpeed) {
    Describe(KYN_AXIS_Y, [](KynSimAxisDescription& d) { d.max_velocity = 1000; });
    ASSERT_TRUE(KynSimRecordStart(kCard, 1000, 100000, KYN_AXIS_Y));
    ASSERT_EQ(MoveKynAxisIndefinite(handle, KYN_AXIS_Y, 50000), KynSuccess);
    KynWait(500);
    EXPECT_EQ(Record().back().velocity[1], 1000) << "a jog at 50000 runs at 1000";
    EXPECT_EQ(Flags(KYN_SIM_CONTROLLER_FLAGS), static_cast<uint32_t>(KYN_SIM_SPEED_LIMITED));
    EXPECT_NE(Log().find("\"AYJG50000;\": Y: runs at its max_velocity 1000 counts/s, not 50000"),
              std::string::npos)
        << Log();
    StopKynAxis(handle, KYN_AXIS_Y);
    KynWait(100);
    // A move at the set velocity of 20000, and a linear leg, run at 1000 too.
    ASSERT_EQ(SetKynAxisPosition(handle, KYN_AXIS_Y, 0), KynSuccess);
    uint64_t start = KynSimClockMicros();
    ASSERT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_Y, 2000, 10000), KynSuccess);
    EXPECT_NEAR(static_cast<double>(KynSimClockMicros() - start), 2.0025e6, 1e4);
    const int32_t to[KYN_AXIS_COUNT] = {2000, 0};
    start = KynSimClockMicros();
    ASSERT_EQ(MoveKynLinearAbsWait(handle, KYN_AXIS_X | KYN_AXIS_Y, to, 10000), KynSuccess);
    EXPECT_NEAR(static_cast<double>(KynSimClockMicros() - start), 2.0025e6, 1e4)
        << "Y's 2000 counts back at 1000 counts/s lead the path";
    int32_t set = 0;
    GetKynAxisVelocity(handle, KYN_AXIS_Y, &set);
    EXPECT_EQ(set, 20000) << "the setting reads back as set";
    for (const KynSimSample& s : Record()) ASSERT_LE(std::abs(s.velocity[1]), 1000);
}

// X's encoder misses one count in a hundred: a move of 10000 leaves it 100 counts short.
TEST_F(Machine, PositionHoldBringsTheEncoderBack) {
    Describe(KYN_AXIS_X, [](KynSimAxisDescription& d) { d.slip = 0.01; });
    ASSERT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, 10000, 5000), KynSuccess);
    ASSERT_EQ(Encoder(), 9900);
    KynWait(1000);
    ASSERT_EQ(Encoder(), 9900) << "without hold nothing corrects it";
    ASSERT_EQ(SetKynHoldDeadBand(handle, KYN_AXIS_X, 2), KynSuccess);
    ASSERT_EQ(SetKynHoldGain(handle, KYN_AXIS_X, 2), KynSuccess);
    ASSERT_EQ(SetKynHoldVelocity(handle, KYN_AXIS_X, 150), KynSuccess);
    ASSERT_TRUE(KynSimRecordStart(kCard, 10000, 100000, KYN_AXIS_X));
    ASSERT_EQ(SetKynEncoderHoldMode(handle, KYN_AXIS_X, 1), KynSuccess);
    KynWait(400);
    // 101 steps to make up at min(150, 2 * 101) = 150 counts/s; the encoder counts 0.99 of
    // each step: about 59 encoder counts in 0.4 s.
    EXPECT_NEAR(Encoder(), 9900 + 0.4 * 150 * 0.99, 2);
    KynWait(1000);
    EXPECT_NEAR(Encoder(), 10000, 1) << "corrected";
    EXPECT_EQ(Motor(), 10000) << "hold's steps are not the counter's";
    char reply[KYN_REPLY_SIZE] = "";
    ASSERT_EQ(SendKynQueryCommand(handle, "AXEA", reply), KynSuccess);
    EXPECT_STREQ(reply,
                 "DEN"
                 "PH")
        << "hold on, in position, holding";
    EXPECT_EQ(Flags(KYN_SIM_SLIP_FLAGS), 0u);

    // Past the hold's error limit the slip flag rises.
    Describe(KYN_AXIS_X, [](KynSimAxisDescription& d) { d.hold_error_limit = 50; });
    ASSERT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, 20000, 5000), KynSuccess);
    EXPECT_EQ(Flags(KYN_SIM_SLIP_FLAGS), static_cast<uint32_t>(KYN_AXIS_X));
    EXPECT_EQ(Flags(KYN_SIM_CONTROLLER_FLAGS), static_cast<uint32_t>(KYN_SIM_HOLD_ERROR));
    KynWait(3000);
    EXPECT_NEAR(Encoder(), 20000, 1) << "and still corrects";
}

TEST_F(Machine, SlipRaisesItsFlagAtTheInstantTheToleranceIsPassed) {
    Describe(KYN_AXIS_X, [](KynSimAxisDescription& d) { d.slip = 0.01; });
    ASSERT_EQ(SetKynEncoderSlipTolerance(handle, KYN_AXIS_X, 200), KynSuccess);
    ASSERT_EQ(EnableKynSlipDetection(handle, KYN_AXIS_X), KynSuccess);
    ASSERT_TRUE(KynSimRecordStart(kCard, 1000, 100000, KYN_AXIS_X));
    ASSERT_EQ(MoveKynAxisAbs(handle, KYN_AXIS_X, 29000), KynSuccess);
    KynWait(3000);  // no request while it moves
    // 200 counts astray at the motor's 20000: the flag rises there, between two samples.
    for (const KynSimSample& s : Record()) {
        if (s.motor[0] < 20000) {
            ASSERT_EQ(s.slip, 0u) << "at " << s.motor[0];
        } else if (s.motor[0] > 20000) {
            ASSERT_EQ(s.slip, 1u) << "at " << s.motor[0];
        }
    }
}

}  // namespace
