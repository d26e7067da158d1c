// Null pointers: every export that takes a pointer refuses a null one, in every
// pointer position, with InvalidParameter once its other arguments have
// passed, and sends nothing and pauses not at all. The card is primed to
// answer every request, so a call that went ahead would be handed data to
// store through the null pointer.
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "support/sim_fixture.h"

namespace {

using kyntest::Steps;
using Strings = std::vector<std::string>;

// Storage for the pointer arguments that are given.
char reply[KYN_REPLY_SIZE];
int32_t values[2 * KYN_AXIS_COUNT] = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
int32_t accepted;
const char kBlock[] = "AXMA100;GO;";

struct NullCase {
    const char* call;
    int64_t (*run)(KynHandle h);
    int64_t expected;
};

// The case's text is the call itself, as it is made.
#define KYN_NULL_CASE(expected, ...)                                               \
    {                                                                              \
#__VA_ARGS__, [](KynHandle h) -> int64_t { return __VA_ARGS__; }, expected \
    }
#define KYN_REFUSED(...) KYN_NULL_CASE(KynInvalidParameter, __VA_ARGS__)

const NullCase kNullCases[] = {
    // Handle, transport and identification.
    KYN_REFUSED(SendKynTextCommand(h, nullptr)),
    KYN_REFUSED(SendString(h, nullptr)),
    KYN_REFUSED(SendKynQueryCommand(h, nullptr, reply)),
    KYN_REFUSED(SendKynQueryCommand(h, "BX", nullptr)),
    KYN_REFUSED(SendKynQueryCommand(h, nullptr, nullptr)),
    KYN_REFUSED(SendAndGetString(h, nullptr, reply)),
    KYN_REFUSED(SendAndGetString(h, "BX", nullptr)),
    KYN_REFUSED(GetKynControllerDescription(h, nullptr)),
    // Its result is the request's success value, so 0 is its failure.
    KYN_NULL_CASE(0, GetKynDriverVersion(h, nullptr)),
    // Multi-axis moves: the mask passes, the values are missing.
    KYN_REFUSED(MoveKynIndependentAbs(h, 5, nullptr)),
    KYN_REFUSED(MoveKynIndependentAbsWait(h, 5, nullptr, 100)),
    KYN_REFUSED(MoveKynIndependentRel(h, 5, nullptr)),
    KYN_REFUSED(MoveKynIndependentRelWait(h, 5, nullptr, 100)),
    KYN_REFUSED(MoveKynLinearAbs(h, 5, nullptr)),
    KYN_REFUSED(MoveKynLinearAbsWait(h, 5, nullptr, 100)),
    KYN_REFUSED(MoveKynLinearRel(h, 5, nullptr)),
    KYN_REFUSED(MoveKynLinearRelWait(h, 5, nullptr, 100)),
    KYN_REFUSED(MoveKynIndependentAbsMt(h, 5, nullptr)),
    KYN_REFUSED(MoveKynIndependentAbsMtWait(h, 5, nullptr, 100)),
    KYN_REFUSED(MoveKynIndependentRelMt(h, 5, nullptr)),
    KYN_REFUSED(MoveKynIndependentRelMtWait(h, 5, nullptr, 100)),
    KYN_REFUSED(MoveKynLinearAbsMt(h, 5, nullptr)),
    KYN_REFUSED(MoveKynLinearAbsMtWait(h, 5, nullptr, 100)),
    KYN_REFUSED(MoveKynLinearRelMt(h, 5, nullptr)),
    KYN_REFUSED(MoveKynLinearRelMtWait(h, 5, nullptr, 100)),
    // Positions.
    KYN_REFUSED(GetKynAxisMotorPosition(h, KYN_AXIS_Y, nullptr)),
    KYN_REFUSED(GetKynAxisEncoderPosition(h, KYN_AXIS_Y, nullptr)),
    KYN_REFUSED(GetSelectedKynMotorPositions(h, KYN_ALL_AXES, nullptr)),
    KYN_REFUSED(GetSelectedKynEncoderPositions(h, KYN_ALL_AXES, nullptr)),
    KYN_REFUSED(GetMotorPositions(h, nullptr)),
    KYN_REFUSED(GetEncoderPositions(h, nullptr)),
    KYN_REFUSED(GetPositionData(h, nullptr)),
    KYN_REFUSED(GetKynAxisAbsoluteEncoderPosition(h, KYN_AXIS_Y, nullptr)),
    KYN_REFUSED(GetAbsoluteEncoderPositions(h, nullptr)),
    // Flags and sensors. The limit-flags reader returns the word itself; 5
    // is what it returns for a null pointer too.
    KYN_REFUSED(GetAllKynDoneFlags(h, nullptr)),
    KYN_REFUSED(GetDoneFlags(h, nullptr)),
    KYN_REFUSED(GetAllKynLimitFlags(h, nullptr)),
    KYN_REFUSED(GetLimitFlags(h, nullptr)),
    KYN_REFUSED(GetAllKynSlipFlags(h, nullptr)),
    KYN_REFUSED(GetSlipFlags(h, nullptr)),
    KYN_REFUSED(GetKynControllerFlags(h, nullptr)),
    KYN_REFUSED(GetStatusFlags(h, nullptr)),
    KYN_REFUSED(GetKynAxisDoneFlag(h, KYN_AXIS_Y, nullptr)),
    KYN_REFUSED(GetKynAxisLimitFlag(h, KYN_AXIS_Y, nullptr)),
    KYN_REFUSED(GetKynAxisSlipFlag(h, KYN_AXIS_Y, nullptr)),
    KYN_REFUSED(GetKynAxisFlags(h, KYN_AXIS_Y, nullptr)),
    KYN_REFUSED(GetKynEncoderFlags(h, KYN_AXIS_Y, nullptr)),
    KYN_REFUSED(GetKynLimitSensors(h, nullptr)),
    KYN_REFUSED(GetKynHomeSensors(h, nullptr)),
    // Parameter readback.
    KYN_REFUSED(GetKynAxisVelocity(h, KYN_AXIS_Y, nullptr)),
    KYN_REFUSED(GetKynAxisAcceleration(h, KYN_AXIS_Y, nullptr)),
    KYN_REFUSED(GetSelectedKynVelocities(h, KYN_ALL_AXES, nullptr)),
    KYN_REFUSED(GetSelectedKynAccelerations(h, KYN_ALL_AXES, nullptr)),
    // I/O bits.
    KYN_REFUSED(GetKynIOBitConfig(h, nullptr)),
    KYN_REFUSED(GetAllKynIOBits(h, nullptr)),
    KYN_REFUSED(GetKynIOBit(h, 3, nullptr)),
    // Bulk streaming.
    KYN_REFUSED(KYN_GetCommandBufferSelection(h, nullptr)),
    KYN_REFUSED(KYN_BigBufferSendBlock(h, nullptr, 11, &accepted)),
    KYN_REFUSED(KYN_BigBufferSendBlock(h, kBlock, 11, nullptr)),
    KYN_REFUSED(KYN_BigBufferSendBlock(h, nullptr, 11, nullptr)),
    KYN_REFUSED(KYN_GetBigBufferFreeSpace(h, nullptr)),
    // The checks the calls make of their other arguments come first and keep
    // their own results.
    KYN_NULL_CASE(KynInvalidAxis, MoveKynLinearAbs(h, 0, nullptr)),
    KYN_NULL_CASE(KynInvalidAxis, MoveKynIndependentRelMtWait(h, 1024, nullptr, 100)),
    KYN_NULL_CASE(KynInvalidAxis, GetKynAxisMotorPosition(h, 3, nullptr)),
    KYN_NULL_CASE(KynInvalidAxis, GetSelectedKynEncoderPositions(h, 0, nullptr)),
    KYN_NULL_CASE(KynInvalidAxis, GetKynAxisAbsoluteEncoderPosition(h, 1024, nullptr)),
    KYN_NULL_CASE(KynInvalidAxis, GetKynAxisSlipFlag(h, -1, nullptr)),
    KYN_NULL_CASE(KynInvalidAxis, GetKynEncoderFlags(h, 0, nullptr)),
    KYN_NULL_CASE(KynInvalidAxis, GetKynAxisVelocity(h, 6, nullptr)),
    KYN_NULL_CASE(KynInvalidAxis, GetSelectedKynAccelerations(h, 1024, nullptr)),
    KYN_NULL_CASE(KynInvalidBit, GetKynIOBit(h, 16, nullptr)),
    KYN_REFUSED(KYN_BigBufferSendBlock(h, nullptr, 0, nullptr)),
};

#undef KYN_REFUSED
#undef KYN_NULL_CASE

class NullArguments : public kyntest::SimCard {
protected:
    // Something for every request to answer with: a reply to each query,
    // flags, positions, registers and driver values that are not 0.
    static void PrimeCard() {
        KynSimClearReplies(kCard);
        for (int i = 0; i < 4; ++i) KynSimQueueReplyText(kCard, "1,2,3,4,5,6,7,8,9,10");
        for (const KynSimFlagWord word : {KYN_SIM_CONTROLLER_FLAGS, KYN_SIM_DONE_FLAGS,
                                          KYN_SIM_LIMIT_FLAGS, KYN_SIM_SLIP_FLAGS})
            SetFlags(word, 0x3FF);
        int32_t block[2 * KYN_AXIS_COUNT];
        for (int i = 0; i < 2 * KYN_AXIS_COUNT; ++i) block[i] = i + 1;
        KynSimSetPositionBlock(kCard, block);
        KynSimSetRegister(kCard, KYN_REG_ABS_ENCODERS, 77);
        KynSimSetRegister(kCard, KYN_REG_LIMIT_INPUTS, 0xFFFF);
        KynSimSetValue(kCard, KYN_SIM_BULK_SPACE, 1000);
        KynSimTraceClear();
    }
};

TEST_F(NullArguments, EveryPointerPositionIsRefusedAndNothingIsSent) {
    for (const NullCase& c : kNullCases) {
        SCOPED_TRACE(c.call);
        PrimeCard();
        accepted = -1;
        EXPECT_EQ(c.run(handle), c.expected);
        EXPECT_EQ(Steps(), Strings{}) << "a refused call sends nothing and does not pause";
        EXPECT_EQ(accepted, -1) << "a refused block leaves the accepted count alone";
        EXPECT_EQ(KynSimPendingReplies(kCard), 4);
    }
}

// The same calls with every pointer given still go ahead, so the refusals
// above come from the null pointer and nothing else.
TEST_F(NullArguments, TheSameCallsWithStorageGoAhead) {
    int32_t value = 0;
    uint32_t word = 0;
    PrimeCard();
    EXPECT_EQ(SendKynQueryCommand(handle, "BX", reply), KynSuccess);
    EXPECT_EQ(MoveKynLinearAbs(handle, 5, values), KynSuccess);
    EXPECT_EQ(GetKynAxisMotorPosition(handle, KYN_AXIS_Y, &value), KynSuccess);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(GetAllKynLimitFlags(handle, &word), 0x3FFu);
    EXPECT_EQ(GetKynAxisFlags(handle, KYN_AXIS_Y, &word), KynSuccess);
    EXPECT_EQ(GetKynAxisVelocity(handle, KYN_AXIS_Y, &value), KynSuccess);
    EXPECT_EQ(KYN_BigBufferSendBlock(handle, kBlock, 11, &accepted), KynSuccess);
    EXPECT_EQ(KYN_GetBigBufferFreeSpace(handle, &value), KynSuccess);
    EXPECT_EQ(value, 1000);
    EXPECT_EQ(GetKynDllVersion(reply, 32), reply);
    EXPECT_EQ(std::string(reply), "Kynvarlex v1.2 Kynteleron, Inc.");
    EXPECT_FALSE(Steps().empty());
}

// The name: a null one opens nothing and says why in the system's own
// last-error value, as a failed open of a device would.
TEST(NullName, OpensNothingAndReportsAnInvalidArgument) {
#if defined(_WIN32)
    SetLastError(0);
    EXPECT_EQ(GetKynHandle(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
#else
    errno = 0;
    EXPECT_EQ(GetKynHandle(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
#endif
}

// The identification's result is the area's address: null, and nothing is
// written whatever the size.
TEST(NullName, TheIdentificationIntoNoAreaWritesNothing) {
    EXPECT_EQ(GetKynDllVersion(nullptr, 32), nullptr);
    EXPECT_EQ(GetKynDllVersion(nullptr, 0), nullptr);
}

// The handle is never checked: a null one goes to the operating system like
// any other, which refuses every request, and each call reports that refusal
// as it documents it.
TEST(NullHandle, ReachesTheSystemAndEachCallReportsTheRefusal) {
    KynSimReset();
    KynSimUseVirtualClock(1);
    int32_t value = -1;
    uint32_t word = 7;
    EXPECT_EQ(SendKynTextCommand(nullptr, "SA"), KynCommandFailed);
    EXPECT_EQ(SendKynQueryCommand(nullptr, "BX", reply), KynNoReply);
    EXPECT_EQ(GetKynAxisMotorPosition(nullptr, KYN_AXIS_X, &value), KynCommandFailed);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(GetAllKynDoneFlags(nullptr, &word), KynSuccess);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(KillAllKynMotion(nullptr), KynCommandFailed);
    EXPECT_EQ(GetKynDriverVersion(nullptr, reply), 0);
    EXPECT_EQ(CloseKynHandle(nullptr), 0);
}

}  // namespace
