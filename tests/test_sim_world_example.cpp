// The example card description in examples/ loads as it says: the card it creates has the
// axes and wiring its comments describe, and a limit search on it finds the switch there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kynsim.h"
#include "kynvarlex.h"

namespace {

// Creates a card from the description file that KYN_EXAMPLE_CARD names, opens it through the
// library, and compares both the description read back and the card's behaviour with fixed
// numbers. Those numbers repeat what the example holds, so a change to its axes or wiring needs
// the same change here. The fixture makes the card before it opens the handle and closes the
// handle before the reset.
constexpr char kCard[] = "simworldexample";

class ExampleCard : public ::testing::Test {
protected:
    void SetUp() override {
        KynSimReset();
        KynSimUseVirtualClock(1);
        // Holds the loader's message, which is printed if the card cannot be made.
        char error[256] = "";
        ASSERT_TRUE(KynSimCreateCardFromFile(kCard, KYN_EXAMPLE_CARD, error, sizeof error))
            << error;
        handle = GetKynHandle(kCard);
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override {
        CloseKynHandle(handle);
        KynSimReset();
    }
    static KynSimAxisDescription Axis(int32_t axis) {
        KynSimAxisDescription description{};
        EXPECT_TRUE(KynSimGetAxisDescription(kCard, axis, &description));
        return description;
    }
    KynHandle handle = nullptr;
};

TEST_F(ExampleCard, HoldsTheAxesAndWiringItDescribes) {
    const KynSimAxisDescription x = Axis(KYN_AXIS_X);
    EXPECT_EQ(x.reverse_limit, -20000);
    EXPECT_EQ(x.forward_limit, 30000);
    EXPECT_EQ(x.home, 5000);
    EXPECT_EQ(x.index_offset, 250);
    const KynSimAxisDescription y = Axis(KYN_AXIS_Y);
    EXPECT_EQ(y.encoder_ratio[0], 4);
    EXPECT_EQ(y.encoder_ratio[1], 1);
    EXPECT_DOUBLE_EQ(y.slip, 0.002);
    EXPECT_EQ(y.max_velocity, 200000);
    const KynSimAxisDescription z = Axis(KYN_AXIS_Z);
    EXPECT_EQ(z.has_home, 0);
    EXPECT_EQ(z.absolute_offset, 123456);
    EXPECT_EQ(Axis(KYN_AXIS_T).has_limits, 0);
    // An axis the file leaves alone keeps the file's defaults, which are the card's own.
    KynSimAxisDescription defaults{};
    // Compared with the library's defaults rather than with numbers, so this part holds if those
    // defaults change.
    KynSimDefaultAxisDescription(&defaults);
    const KynSimAxisDescription k = Axis(KYN_AXIS_K);
    EXPECT_EQ(k.forward_limit, defaults.forward_limit);
    EXPECT_EQ(k.index_pitch, defaults.index_pitch);

    KynSimIoDescription io{};
    ASSERT_TRUE(KynSimGetIoDescription(kCard, &io));
    // Indexed by input, with the output as value: input 8 sees output 0, input 9 sees output 1,
    // and -1 means no loopback.
    EXPECT_EQ(io.loopback[8], 0);
    EXPECT_EQ(io.loopback[9], 1);
    EXPECT_EQ(io.loopback[10], -1);
    EXPECT_EQ(io.inputs_high, 1u << 12);
    EXPECT_EQ(io.inputs_low, 1u << 15);
}

TEST_F(ExampleCard, ALimitSearchFindsTheDescribedLimits) {
    ASSERT_EQ(SetKynAxisVelocity(handle, KYN_AXIS_X, 20000), KynSuccess);
    EXPECT_EQ(FindKynAxisFwdLimit(handle, KYN_AXIS_X, 20000, 5000), KynSuccess);
    int32_t position = 0;
    ASSERT_EQ(GetKynAxisMotorPosition(handle, KYN_AXIS_X, &position), KynSuccess);
    // The same forward limit that the description gave for X, reached exactly.
    EXPECT_EQ(position, 30000);
    // Z goes back to its reverse switch, 10000 counts below where it starts.
    EXPECT_EQ(FindKynAxisRevLimit(handle, KYN_AXIS_Z, 20000, 5000), KynSuccess);
    ASSERT_EQ(GetKynAxisMotorPosition(handle, KYN_AXIS_Z, &position), KynSuccess);
    EXPECT_EQ(position, -10000);
}

TEST_F(ExampleCard, TheAbsoluteEncoderAndTheLoopbackWorkAsWired) {
    int32_t absolute = 0;
    ASSERT_EQ(GetKynAxisAbsoluteEncoderPosition(handle, KYN_AXIS_Z, &absolute), KynSuccess);
    EXPECT_EQ(absolute, 123456);
    // Bits 0 to 7 become outputs and 8 to 15 stay inputs, so bit 1 can be driven and bit 9 can
    // read it.
    ASSERT_EQ(ConfigureAllKynIOBits(handle, 0x00FF), KynSuccess);
    ASSERT_EQ(SetKynIOBit(handle, 1, 1), KynSuccess);
    uint32_t bits = 0;
    ASSERT_EQ(GetAllKynIOBits(handle, &bits), KynSuccess);
    // 0x1202 is bits 12, 9 and 1; input 15, held low, adds nothing.
    EXPECT_EQ(bits, 0x1202u) << "output 1, its loopback on 9, input 12 held high";
}

}  // namespace
