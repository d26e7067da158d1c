// The X axis several world suites share: limits at -20000 and 30000, a home
// switch 400 wide at 5000 (closing at 4800 going forward, at 5200 going back),
// index pulses at 250 + k * 1000; and the fixture that opens a card with it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "kynsim.h"
#include "kynvarlex.h"

namespace kyntest {

// X's profile in these suites: a stop from full speed takes 500 counts.
constexpr int32_t kMachineVelocity = 20000;       // counts/s
constexpr int32_t kMachineAcceleration = 400000;  // counts/s^2

inline bool DescribeMachineX(const char* card) {
    KynSimAxisDescription x{};
    KynSimDefaultAxisDescription(&x);
    x.reverse_limit = -20000;
    x.forward_limit = 30000;
    x.home = 5000;
    x.home_width = 400;
    x.index_pitch = 1000;
    x.index_offset = 250;
    return KynSimSetAxisDescription(card, KYN_AXIS_X, &x) != 0;
}

// A fresh card of the suite's name on the virtual clock for every test, with
// X described as above and opened, and the axes named at X's profile.
class MachineXTest : public ::testing::Test {
protected:
    explicit MachineXTest(const char* card, std::initializer_list<int32_t> axes = {KYN_AXIS_X})
        : card_(card), axes_(axes) {}

    void SetUp() override {
        KynSimReset();
        KynSimUseVirtualClock(1);
        ASSERT_TRUE(KynSimCreateCard(card_));
        ASSERT_TRUE(DescribeMachineX(card_));
        handle = GetKynHandle(card_);
        ASSERT_NE(handle, nullptr);
        for (const int32_t axis : axes_) {
            ASSERT_EQ(SetKynAxisVelocity(handle, axis, kMachineVelocity), KynSuccess);
            ASSERT_EQ(SetKynAxisAcceleration(handle, axis, kMachineAcceleration), KynSuccess);
        }
    }
    void TearDown() override {
        CloseKynHandle(handle);
        KynSimReset();
    }

    int32_t Motor(int32_t axis = KYN_AXIS_X) {
        int32_t position = 0;
        EXPECT_EQ(GetKynAxisMotorPosition(handle, axis, &position), KynSuccess);
        return position;
    }
    int32_t Encoder(int32_t axis = KYN_AXIS_X) {
        int32_t position = 0;
        EXPECT_EQ(GetKynAxisEncoderPosition(handle, axis, &position), KynSuccess);
        return position;
    }

    KynHandle handle = nullptr;

private:
    const char* card_;
    std::vector<int32_t> axes_;
};

}  // namespace kyntest
