// Encoder and closed-loop settings on the virtual card: slip detection and
// tolerance, the encoder ratio, and position hold under its two names with its
// dead band, gain and velocity. The trace is the witness of what was sent.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

using kyntest::Steps;
using Strings = std::vector<std::string>;

// Every export as (axis, first value, second value); exports with fewer
// values ignore the rest.
using Call = KynResultCode (*)(KynHandle, int32_t axis, int32_t first, int32_t second);

// The lambdas capture nothing, so they convert to the plain function pointer Call, and exports
// that take different numbers of arguments can share one table column. An unnamed parameter is
// dropped: what a row gives for it appears in the failure message but does not reach the export.
const Call kSlipDetection = [](KynHandle h, int32_t a, int32_t, int32_t) {
    return EnableKynSlipDetection(h, a);
};
const Call kPidEnable = [](KynHandle h, int32_t a, int32_t v, int32_t) {
    return SetKynAxisPidEnable(h, a, v);
};
const Call kHoldMode = [](KynHandle h, int32_t a, int32_t v, int32_t) {
    return SetKynEncoderHoldMode(h, a, v);
};
// Both values are passed on and their order shows in the text: first 3 and second 7 must come out
// as "ATER3,7;".
const Call kRatio = [](KynHandle h, int32_t a, int32_t v, int32_t w) {
    return SetKynEncoderRatio(h, a, v, w);
};
const Call kDeadBand = [](KynHandle h, int32_t a, int32_t v, int32_t) {
    return SetKynHoldDeadBand(h, a, v);
};
const Call kTolerance = [](KynHandle h, int32_t a, int32_t v, int32_t) {
    return SetKynEncoderSlipTolerance(h, a, v);
};
const Call kGain = [](KynHandle h, int32_t a, int32_t v, int32_t) {
    return SetKynHoldGain(h, a, v);
};
const Call kHoldVelocity = [](KynHandle h, int32_t a, int32_t v, int32_t) {
    return SetKynHoldVelocity(h, a, v);
};

struct Case {
    const char* name;
    Call call;
    int32_t axis;
    int32_t first;
    int32_t second;
    KynResultCode result;
    const char* text;  // the one text sent; nullptr when nothing may be sent
};

std::string Describe(const Case& c) {
    return std::string(c.name) + "(axis " + std::to_string(c.axis) + ", " +
           std::to_string(c.first) + ", " + std::to_string(c.second) + ")";
}

// Checks one row at a time against the card; handle comes from the SimCard base.
class EncoderSettings : public kyntest::SimCard {
protected:
    void Expect(const Case& c) {
        // Many rows share the same checking lines, so this names the row in failures reported
        // until the scope ends, those from inside ExpectOnlySent included.
        SCOPED_TRACE(Describe(c));
        // Must come before the call: texts left by the row before would otherwise count as this
        // row's.
        KynSimTraceClear();
        // EXPECT, not ASSERT, so the trace is still checked after a wrong result and the remaining
        // rows still run.
        EXPECT_EQ(c.call(handle, c.axis, c.first, c.second), c.result);
        kyntest::ExpectOnlySent(c.text);
    }
};

// Two tests walk this table, and the short-count test takes strlen of the text, so a row with
// nullptr must not go here. The numeric rows cover both accepted ends: ratio terms 1 and 32000,
// dead band and tolerance 0 and 32000, gain 1 and 32000, hold velocity 1 and 4000000.
const Case kSends[] = {
    {"EnableKynSlipDetection", kSlipDetection, KYN_AXIS_X, 0, 0, KynSuccess, "AXIS"},
    {"EnableKynSlipDetection", kSlipDetection, KYN_AXIS_K, 0, 0, KynSuccess, "AKIS"},
    {"SetKynAxisPidEnable", kPidEnable, KYN_AXIS_U, 1, 0, KynSuccess, "AUHN"},
    {"SetKynAxisPidEnable", kPidEnable, KYN_AXIS_U, 0, 0, KynSuccess, "AUHF"},
    {"SetKynEncoderHoldMode", kHoldMode, KYN_AXIS_W, 1, 0, KynSuccess, "AWHN"},
    {"SetKynEncoderHoldMode", kHoldMode, KYN_AXIS_W, 0, 0, KynSuccess, "AWHF"},
    {"SetKynEncoderRatio", kRatio, KYN_AXIS_T, 3, 7, KynSuccess, "ATER3,7;"},
    {"SetKynEncoderRatio", kRatio, KYN_AXIS_X, 1, 1, KynSuccess, "AXER1,1;"},
    {"SetKynEncoderRatio", kRatio, KYN_AXIS_S, 32000, 1, KynSuccess, "ASER32000,1;"},
    {"SetKynEncoderRatio", kRatio, KYN_AXIS_R, 1, 32000, KynSuccess, "ARER1,32000;"},
    {"SetKynHoldDeadBand", kDeadBand, KYN_AXIS_Y, 0, 0, KynSuccess, "AYHD0;"},
    {"SetKynHoldDeadBand", kDeadBand, KYN_AXIS_Y, 32000, 0, KynSuccess, "AYHD32000;"},
    {"SetKynEncoderSlipTolerance", kTolerance, KYN_AXIS_Z, 0, 0, KynSuccess, "AZES0;"},
    {"SetKynEncoderSlipTolerance", kTolerance, KYN_AXIS_Z, 32000, 0, KynSuccess, "AZES32000;"},
    {"SetKynHoldGain", kGain, KYN_AXIS_V, 1, 0, KynSuccess, "AVHG1;"},
    {"SetKynHoldGain", kGain, KYN_AXIS_V, 32000, 0, KynSuccess, "AVHG32000;"},
    {"SetKynHoldVelocity", kHoldVelocity, KYN_AXIS_K, 1, 0, KynSuccess, "AKHV1;"},
    {"SetKynHoldVelocity", kHoldVelocity, KYN_AXIS_X, 4000000, 0, KynSuccess, "AXHV4000000;"},
};

TEST_F(EncoderSettings, SendsItsOwnTextWithTheAxisLetterInPlace) {
    for (const Case& c : kSends) Expect(c);
}

// The axis is tested first in all but SetKynHoldVelocity, which tests its
// value first: a bad axis with a bad value gives 3 in the one group and 5 in
// the other.
TEST_F(EncoderSettings, AxisFirstEverywhereButTheHoldVelocity) {
    // Several ways not to be a single axis: no bit, two bits, the all-axes value, one bit above
    // the ten axes, and a negative number with all bits set.
    const int32_t kBadAxes[] = {0, 3, KYN_ALL_AXES, 1024, -1};
    for (const int32_t axis : kBadAxes) {
        // Built inside the loop because the axis is part of the row. A bad value beside the bad
        // axis makes the result tell which check came first: hold velocity with 0 reports the
        // parameter, and with the good value 1 it reports the axis.
        const Case kCases[] = {
            {"EnableKynSlipDetection", kSlipDetection, axis, 0, 0, KynInvalidAxis, nullptr},
            {"SetKynAxisPidEnable", kPidEnable, axis, 2, 0, KynInvalidAxis, nullptr},
            {"SetKynEncoderHoldMode", kHoldMode, axis, 2, 0, KynInvalidAxis, nullptr},
            {"SetKynEncoderRatio", kRatio, axis, 0, 0, KynInvalidAxis, nullptr},
            {"SetKynHoldDeadBand", kDeadBand, axis, -1, 0, KynInvalidAxis, nullptr},
            {"SetKynEncoderSlipTolerance", kTolerance, axis, 32001, 0, KynInvalidAxis, nullptr},
            {"SetKynHoldGain", kGain, axis, 0, 0, KynInvalidAxis, nullptr},
            {"SetKynHoldVelocity", kHoldVelocity, axis, 0, 0, KynInvalidParameter, nullptr},
            {"SetKynHoldVelocity", kHoldVelocity, axis, 1, 0, KynInvalidAxis, nullptr},
        };
        for (const Case& c : kCases) Expect(c);
    }
}

TEST_F(EncoderSettings, ValuesOutsideTheirRangesAreRefusedWithNothingSent) {
    // The axis is good throughout, so the value alone causes the refusal. The ratio rows spoil one
    // term at a time, such as 32000 with 32001 and 0 with 1, which shows that both terms are
    // tested.
    const Case kRefusals[] = {
        {"SetKynAxisPidEnable", kPidEnable, KYN_AXIS_X, 2, 0, KynInvalidParameter, nullptr},
        {"SetKynAxisPidEnable", kPidEnable, KYN_AXIS_X, -1, 0, KynInvalidParameter, nullptr},
        {"SetKynEncoderHoldMode", kHoldMode, KYN_AXIS_X, 2, 0, KynInvalidParameter, nullptr},
        {"SetKynEncoderRatio", kRatio, KYN_AXIS_X, 32000, 32001, KynInvalidParameter, nullptr},
        {"SetKynEncoderRatio", kRatio, KYN_AXIS_X, 0, 1, KynInvalidParameter, nullptr},
        {"SetKynEncoderRatio", kRatio, KYN_AXIS_X, 1, 0, KynInvalidParameter, nullptr},
        {"SetKynEncoderRatio", kRatio, KYN_AXIS_X, 32001, 5, KynInvalidParameter, nullptr},
        {"SetKynHoldDeadBand", kDeadBand, KYN_AXIS_X, -1, 0, KynInvalidParameter, nullptr},
        {"SetKynHoldDeadBand", kDeadBand, KYN_AXIS_X, 32001, 0, KynInvalidParameter, nullptr},
        {"SetKynEncoderSlipTolerance", kTolerance, KYN_AXIS_X, -1, 0, KynInvalidParameter, nullptr},
        {"SetKynEncoderSlipTolerance", kTolerance, KYN_AXIS_X, 32001, 0, KynInvalidParameter,
         nullptr},
        {"SetKynHoldGain", kGain, KYN_AXIS_X, 0, 0, KynInvalidParameter, nullptr},
        {"SetKynHoldGain", kGain, KYN_AXIS_X, 32001, 0, KynInvalidParameter, nullptr},
        {"SetKynHoldVelocity", kHoldVelocity, KYN_AXIS_X, 0, 0, KynInvalidParameter, nullptr},
        {"SetKynHoldVelocity", kHoldVelocity, KYN_AXIS_X, 4000001, 0, KynInvalidParameter, nullptr},
    };
    for (const Case& c : kRefusals) Expect(c);
}

// The hold switch's two names are one behaviour: for every pair of arguments
// the same result and the same trace.
TEST_F(EncoderSettings, PidEnableAndHoldModeSendTheSameTexts) {
    const int32_t kAxes[] = {KYN_AXIS_X, KYN_AXIS_U, KYN_AXIS_K, 0, 3, KYN_ALL_AXES, -1};
    // Two valid switches and three bad ones; with the seven axes that makes 35 pairs, including
    // those where both arguments are bad and the order of the checks decides.
    const int32_t kSwitches[] = {1, 0, 2, -1, INT32_MIN};
    for (const int32_t axis : kAxes) {
        for (const int32_t on : kSwitches) {
            SCOPED_TRACE("axis " + std::to_string(axis) + ", switch " + std::to_string(on));
            KynSimTraceClear();
            const KynResultCode pid = SetKynAxisPidEnable(handle, axis, on);
            // The steps have to be taken before the second clear, which empties the trace for the
            // other name's call.
            const Strings pid_steps = Steps();
            KynSimTraceClear();
            const KynResultCode hold = SetKynEncoderHoldMode(handle, axis, on);
            // The calls are compared with each other, not with a fixed text; kSends pins the texts
            // themselves, such as "AUHN" and "AWHF".
            EXPECT_EQ(pid, hold);
            EXPECT_EQ(pid_steps, Steps());
        }
    }
}

TEST_F(EncoderSettings, AShortAcceptedCountFailsTheCall) {
    for (const Case& c : kSends) {
        // The cap is one below this row's text length, 3 for "AXIS" and 7 for "ATER3,7;", so it is
        // set anew for each row. ASSERT ends the test if setting it returns 0, as the rows would
        // then prove nothing.
        ASSERT_NE(KynSimCapAcceptedCount(kCard, static_cast<int32_t>(std::strlen(c.text)) - 1), 0);
        // Same arguments, other result. The text is still expected, because the request does go
        // out before the short count fails the call.
        Expect({c.name, c.call, c.axis, c.first, c.second, KynCommandFailed, c.text});
    }
}

}  // namespace
