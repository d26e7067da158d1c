// The limit and home sensor readers on the virtual card: one register read
// each, the limit inputs regrouped into axis order, the home inputs inverted,
// and a refused register read taken as a word of 0.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::Hex;
using kyntest::Steps;
using Strings = std::vector<std::string>;

constexpr uint32_t kUntouched = 0x5A5A5A5Au;

class Sensors : public kyntest::SimCard {
protected:
    static void SetRegister(uint32_t offset, uint32_t value) {
        ASSERT_NE(KynSimSetRegister(kCard, offset, value), 0);
        KynSimTraceClear();
    }
    // The second register read from now on fails, so that two calls can run
    // back to back with nothing between them to overwrite the stack.
    void FailSecondRegisterRead() {
        auto seen = std::make_shared<int>(0);
        OnRequest([seen](const KynSimRequest& request) {
            if (request.code == KYN_IOCTL_READ_REGISTERS && ++*seen == 2)
                KynSimFailRequests(request.card, KYN_IOCTL_READ_REGISTERS, 1);
        });
    }
};

TEST_F(Sensors, LimitSensorsRegroupBothInputsIntoAxisOrder) {
    struct Case {
        uint32_t reg;
        uint32_t sensors;
    };
    const Case cases[] = {
        {0x00000000, 0x00000},
        {0x00010100, 0x00500},  // X's second input (bit 10), W's first (bit 8)
        {0x02000000, 0x80000},  // K's second input
        {0xFFFFFFFF, 0xFFFFF},
        {0x000000FF, 0x000FF},  // first inputs of X to S stay where they are
        {0x0000FF00, 0x3FC00},  // second inputs of X to S move up by two
        {0x00030000, 0x00300},  // first inputs of W, K
        {0x03000000, 0xC0000},  // second inputs of W, K
        {0x00000080, 0x00080},  // S's first input
        {0x00008000, 0x20000},  // S's second input
        {0x00020000, 0x00200},  // K's first input
        {0x01000000, 0x40000},  // W's second input
        {0xFCFC0000, 0x00000},  // the bits the card does not use
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("register " + Hex(c.reg));
        SetRegister(KYN_REG_LIMIT_INPUTS, c.reg);
        SetRegister(KYN_REG_HOME_INPUTS, ~c.reg);  // a neighbour that must not be read
        uint32_t sensors = kUntouched;
        EXPECT_EQ(GetKynLimitSensors(handle, &sensors), KynSuccess);
        EXPECT_EQ(sensors, c.sensors);
        EXPECT_EQ(Steps(), Strings{"read-registers 64 1"});
    }
}

TEST_F(Sensors, HomeSensorsAreTheComplementOfTheTenHomeBits) {
    struct Case {
        uint32_t reg;
        uint32_t sensors;
    };
    const Case cases[] = {
        {0x00000000, 0x3FF}, {0xFFFFFFFF, 0x000}, {0x00000401, 0x3FE},
        {0xFFFFFC00, 0x3FF}, {0x00000200, 0x1FF}, {0x00000155, 0x2AA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("register " + Hex(c.reg));
        SetRegister(KYN_REG_HOME_INPUTS, c.reg);
        SetRegister(KYN_REG_LIMIT_INPUTS, ~c.reg);
        uint32_t sensors = kUntouched;
        EXPECT_EQ(GetKynHomeSensors(handle, &sensors), KynSuccess);
        EXPECT_EQ(sensors, c.sensors);
        EXPECT_EQ(Steps(), Strings{"read-registers 68 1"});
    }
}

// The register word starts at 0 and the request is not judged: a refused read
// gives no limit inputs, and every home bit set (nothing seen at home, read
// inverted). The successful read just before leaves its word on the stack
// where a reader that did not clear its word would find it again.
TEST_F(Sensors, RefusedRegisterReadIsTakenAsZero) {
    struct Case {
        const char* name;
        KynResultCode(KYN_CALL* read)(KynHandle, uint32_t*);
        uint32_t offset;
        uint32_t reg;
        uint32_t sensors_before;
        uint32_t sensors_failed;
    };
    const Case cases[] = {
        {"GetKynLimitSensors", GetKynLimitSensors, KYN_REG_LIMIT_INPUTS, 0xFFFFFFFF, 0xFFFFF, 0},
        {"GetKynHomeSensors", GetKynHomeSensors, KYN_REG_HOME_INPUTS, 0xFFFFFFFF, 0, 0x3FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRegister(c.offset, c.reg);
        FailSecondRegisterRead();
        uint32_t before = kUntouched;
        uint32_t failed = kUntouched;
        const KynResultCode before_result = c.read(handle, &before);
        const KynResultCode failed_result = c.read(handle, &failed);
        ASSERT_EQ(before_result, KynSuccess);
        ASSERT_EQ(before, c.sensors_before);
        EXPECT_EQ(failed_result, KynSuccess);
        EXPECT_EQ(failed, c.sensors_failed);
        EXPECT_EQ(Steps(), Strings(2, "read-registers " + std::to_string(c.offset) + " 1"));
    }
}

}  // namespace
