// The virtual card's world in motion, end to end through the library on the virtual clock
// and without hooks: limit searches find the described switches, homing ends on the switch or
// the index with the position set, limits stop the axis, slip raises its flag, the sensor
// registers and absolute encoders follow the axes, and the I/O bits are wired as described.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kynsim.h"
#include "kynvarlex.h"
#include "support/machine_x.h"

namespace {

constexpr char kCard[] = "simworldmotion";

class WorldMotion : public kyntest::MachineXTest {
protected:
    WorldMotion() : MachineXTest(kCard) {}
};

TEST_F(WorldMotion, TheLimitSearchFindsEachDescribedLimit) {
    EXPECT_EQ(FindKynAxisFwdLimit(handle, KYN_AXIS_X, 20000, 5000), KynSuccess);
    EXPECT_EQ(Motor(), 30000) << "stopped at the forward switch";
    uint32_t flags = 0;
    EXPECT_NE(GetAllKynLimitFlags(handle, &flags), 0u);
    EXPECT_EQ(flags, static_cast<uint32_t>(KYN_AXIS_X));
    uint32_t sensors = 0;
    GetKynLimitSensors(handle, &sensors);
    EXPECT_EQ(sensors, 1u) << "X's first (forward) input, and nothing else";

    EXPECT_EQ(ClrKynLimitFlags(handle, KYN_AXIS_X), KynSuccess);
    EXPECT_EQ(FindKynAxisRevLimit(handle, KYN_AXIS_X, 20000, 5000), KynSuccess);
    EXPECT_EQ(Motor(), -20000);
    GetKynLimitSensors(handle, &sensors);
    EXPECT_EQ(sensors, 1u << 10) << "X's second (reverse) input";
}

TEST_F(WorldMotion, TheLimitSearchTimesOutOnAnAxisWithoutSwitches) {
    KynSimAxisDescription y{};
    ASSERT_TRUE(KynSimGetAxisDescription(kCard, KYN_AXIS_Y, &y));
    y.has_limits = 0;
    ASSERT_TRUE(KynSimSetAxisDescription(kCard, KYN_AXIS_Y, &y));
    const uint64_t start = KynSimClockMicros();
    EXPECT_EQ(FindKynAxisFwdLimit(handle, KYN_AXIS_Y, 50000, 1000), KynTimeout);
    EXPECT_EQ(KynSimClockMicros() - start, 10u * 105000u) << "ten poll cycles";
    KynWait(2000);  // the stop the search sent
    const int32_t resting = Motor(KYN_AXIS_Y);
    EXPECT_GT(resting, 50000);
    KynWait(500);
    EXPECT_EQ(Motor(KYN_AXIS_Y), resting) << "the axis was stopped";
}

struct HomeCase {
    const char* name;
    KynResultCode(KYN_CALL* home)(KynHandle, int32_t, int32_t, int32_t);
    int32_t start;     // where the axis is on the machine before homing
    int32_t found_at;  // the machine position where homing ends, where the preset applies
};

// Home at 5000, 400 wide: the switch closes at 4800 going forward and at 5200 going back.
// Index pulses at encoder 250 + k * 1000.
const HomeCase kHomeCases[] = {
    {"forward on the switch", HomeKynAxisFwdUseSwitchWait, 0, 4800},
    {"reverse on the switch", HomeKynAxisRevUseSwitchWait, 9000, 5200},
    {"forward on the index", HomeKynAxisFwdUseEncoderWait, 0, 250},
    {"reverse on the index", HomeKynAxisRevUseEncoderWait, 0, -750},
};

// Each homing presets the counter, so the cases find the machine through X's absolute
// encoder, which reads the machine (ratio 1:1, no offset) whatever the counter says.
TEST_F(WorldMotion, EachHomingFormEndsAtHomeWithThePositionSet) {
    for (const HomeCase& c : kHomeCases) {
        SCOPED_TRACE(c.name);
        int32_t machine = 0;
        GetKynAxisAbsoluteEncoderPosition(handle, KYN_AXIS_X, &machine);
        const int32_t frame = machine - Motor();
        ASSERT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, c.start - frame, 10000), KynSuccess);
        KynSimRecordStart(kCard, 1000, 100000, KYN_AXIS_X);
        ASSERT_EQ(c.home(handle, KYN_AXIS_X, 777, 10000), KynSuccess);
        EXPECT_EQ(Motor(), 777) << "the position the home text gave";
        // The record shows where it stopped: the last sample before the preset.
        const size_t samples = KynSimRecordLength(kCard);
        int32_t before = 0;
        for (size_t i = 0; i < samples; ++i) {
            KynSimSample sample{};
            KynSimRecordSample(kCard, i, &sample);
            if (sample.motor[0] != 777) before = sample.motor[0];
        }
        EXPECT_NEAR(before, c.found_at - frame, 20) << "moving at most 20 counts per sample";
        GetKynAxisAbsoluteEncoderPosition(handle, KYN_AXIS_X, &machine);
        EXPECT_EQ(machine, c.found_at) << "on the edge or index, exactly";
        KynSimRecordStop(kCard);
    }
}

TEST_F(WorldMotion, HomingWithoutASwitchRunsUntilItsWaitGivesUp) {
    KynSimAxisDescription x{};
    ASSERT_TRUE(KynSimGetAxisDescription(kCard, KYN_AXIS_X, &x));
    x.has_home = 0;
    x.has_limits = 0;
    ASSERT_TRUE(KynSimSetAxisDescription(kCard, KYN_AXIS_X, &x));
    EXPECT_EQ(HomeKynAxisFwdUseSwitchWait(handle, KYN_AXIS_X, 0, 500), KynTimeout);
}

// The move never reaches its end, so its Wait form times out: a program that moves into a
// limit does not pass. The limit flag, the controller flags and the log say why.
TEST_F(WorldMotion, AMoveIntoAHardLimitStopsThereWithTheFlagRaised) {
    ASSERT_EQ(SetKynAxisOvertravelDetect(handle, KYN_AXIS_X, 1), KynSuccess);
    EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, 100000, 5000), KynTimeout);
    EXPECT_EQ(Motor(), 30000);
    int32_t flag = 0;
    GetKynAxisLimitFlag(handle, KYN_AXIS_X, &flag);
    EXPECT_EQ(flag, 1);
    uint32_t controller = 0;
    GetKynControllerFlags(handle, &controller);
    EXPECT_EQ(controller, static_cast<uint32_t>(KYN_SIM_MOTION_CUT_SHORT));
    char log[512] = "";
    KynSimReadLog(kCard, log, sizeof log);
    EXPECT_NE(std::string(log).find("\"AXMA100000;GDID\": X: stopped by the forward limit"),
              std::string::npos)
        << log;
    // Away from the limit it moves again.
    EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, 1000, 20000), KynSuccess);
    EXPECT_EQ(Motor(), 1000);
}

TEST_F(WorldMotion, WithoutOvertravelDetectionTheSwitchOnlyReads) {
    EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, 40000, 20000), KynSuccess);
    EXPECT_EQ(Motor(), 40000);
    int32_t flag = 1;
    GetKynAxisLimitFlag(handle, KYN_AXIS_X, &flag);
    EXPECT_EQ(flag, 0);
    uint32_t sensors = 0;
    GetKynLimitSensors(handle, &sensors);
    EXPECT_EQ(sensors & 1u, 1u) << "the forward switch is active all the same";
}

TEST_F(WorldMotion, SoftLimitsKeepTheAxisInsideThem) {
    ASSERT_EQ(SetKynSoftLimitsMode(handle, KYN_AXIS_X, 1), KynSuccess);
    EXPECT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, -50000, 5000), KynTimeout);
    EXPECT_EQ(Motor(), -20000);
    ASSERT_EQ(MoveKynAxisIndefinite(handle, KYN_AXIS_X, -5000), KynSuccess);
    KynWait(1000);
    EXPECT_EQ(Motor(), -20000) << "a jog beyond does not pass either";
}

TEST_F(WorldMotion, SlipRaisesItsFlagOnlyPastTheToleranceWithDetectionOn) {
    KynSimAxisDescription x{};
    ASSERT_TRUE(KynSimGetAxisDescription(kCard, KYN_AXIS_X, &x));
    x.slip = 0.01;  // the encoder misses one count in a hundred
    ASSERT_TRUE(KynSimSetAxisDescription(kCard, KYN_AXIS_X, &x));
    ASSERT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, 10000, 20000), KynSuccess);
    EXPECT_EQ(Encoder(), 9900);
    int32_t slip = 1;
    GetKynAxisSlipFlag(handle, KYN_AXIS_X, &slip);
    EXPECT_EQ(slip, 0) << "detection off";

    ASSERT_EQ(SetKynEncoderSlipTolerance(handle, KYN_AXIS_X, 200), KynSuccess);
    ASSERT_EQ(EnableKynSlipDetection(handle, KYN_AXIS_X), KynSuccess);
    GetKynAxisSlipFlag(handle, KYN_AXIS_X, &slip);
    EXPECT_EQ(slip, 0) << "100 counts astray, within 200";
    ASSERT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, 25000, 20000), KynSuccess);
    GetKynAxisSlipFlag(handle, KYN_AXIS_X, &slip);
    EXPECT_EQ(slip, 1) << "250 counts astray";
}

TEST_F(WorldMotion, TheEncoderRatioScalesTheEncoderAndTheAbsoluteEncoderFollows) {
    KynSimAxisDescription z{};
    ASSERT_TRUE(KynSimGetAxisDescription(kCard, KYN_AXIS_Z, &z));
    z.encoder_ratio[0] = 4;
    z.encoder_ratio[1] = 1;
    z.absolute_offset = 1000000;
    ASSERT_TRUE(KynSimSetAxisDescription(kCard, KYN_AXIS_Z, &z));
    ASSERT_EQ(SetKynEncoderRatio(handle, KYN_AXIS_Z, 4, 1), KynSuccess);
    ASSERT_EQ(EnableKynSlipDetection(handle, KYN_AXIS_Z), KynSuccess);
    ASSERT_EQ(MoveKynAxisRelWait(handle, KYN_AXIS_Z, 2500, 20000), KynSuccess);
    EXPECT_EQ(Encoder(KYN_AXIS_Z), 10000);
    int32_t absolute = 0;
    GetKynAxisAbsoluteEncoderPosition(handle, KYN_AXIS_Z, &absolute);
    EXPECT_EQ(absolute, 1010000);
    int32_t slip = 1;
    GetKynAxisSlipFlag(handle, KYN_AXIS_Z, &slip);
    EXPECT_EQ(slip, 0) << "the card expects what the encoder gives";
}

TEST_F(WorldMotion, TheHomeSensorShowsTheSwitchWhereTheAxisIs) {
    uint32_t sensors = 0;
    GetKynHomeSensors(handle, &sensors);
    EXPECT_EQ(sensors & 1u, 0u) << "X at 0, its home switch at 5000";
    EXPECT_EQ(sensors & 2u, 2u) << "Y at 0 on its default home switch at 0";
    ASSERT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, 5100, 20000), KynSuccess);
    GetKynHomeSensors(handle, &sensors);
    EXPECT_EQ(sensors & 1u, 1u);
}

TEST_F(WorldMotion, TheIoBitsAreWiredAsDescribed) {
    KynSimIoDescription io{};
    KynSimDefaultIoDescription(&io);
    io.loopback[8] = 0;  // output 0 is seen on input 8
    io.loopback[9] = 1;
    io.inputs_high = 1u << 12;
    ASSERT_TRUE(KynSimSetIoDescription(kCard, &io));
    ASSERT_EQ(ConfigureAllKynIOBits(handle, 0x00FF), KynSuccess);  // 0-7 outputs
    ASSERT_EQ(SetKynIOBit(handle, 0, 1), KynSuccess);
    uint32_t bits = 0;
    ASSERT_EQ(GetAllKynIOBits(handle, &bits), KynSuccess);
    EXPECT_EQ(bits, 0x1101u) << "output 0, its loopback on 8, and input 12 held high";
    int32_t level = 0;
    ASSERT_EQ(GetKynIOBit(handle, 9, &level), KynSuccess);
    EXPECT_EQ(level, 0);
    ASSERT_EQ(SetAllKynIOBits(handle, 0x0002), KynSuccess);
    ASSERT_EQ(GetKynIOBit(handle, 9, &level), KynSuccess);
    EXPECT_EQ(level, 1) << "output 1 now drives input 9";
    ASSERT_EQ(GetKynIOBit(handle, 8, &level), KynSuccess);
    EXPECT_EQ(level, 0);
}

}  // namespace
