// Limit and home input configuration on the virtual card: the home switch
// state, the limit input polarity, overtravel detection and soft limits. The
// axis is tested first, then the switch, which picks one of two texts.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

// Every export as (axis, switch); the home-switch pair ignores the switch.
using Call = KynResultCode (*)(KynHandle, int32_t axis, int32_t on);

// The home pair drops the switch, since the wanted state is in the export's name; closed ends its
// text in L and open in H, as in "ARHL" and "AWHH".
const Call kHomeClosed = [](KynHandle h, int32_t a, int32_t) {
    return DefineKynHomeAsSwitchClosed(h, a);
};
const Call kHomeOpen = [](KynHandle h, int32_t a, int32_t) {
    return DefineKynHomeAsSwitchOpen(h, a);
};
const Call kOvertravel = [](KynHandle h, int32_t a, int32_t v) {
    return SetKynAxisOvertravelDetect(h, a, v);
};
const Call kLimitInput = [](KynHandle h, int32_t a, int32_t v) {
    return ConfigureKynAxisLimitInput(h, a, v);
};
const Call kSoftLimits = [](KynHandle h, int32_t a, int32_t v) {
    return SetKynSoftLimitsMode(h, a, v);
};

struct Case {
    const char* name;
    Call call;
    int32_t axis;
    int32_t on;
    KynResultCode result;
    const char* text;  // the one text sent; nullptr when nothing may be sent
};

class LimitSettings : public kyntest::SimCard {
protected:
    void Expect(const Case& c) {
        SCOPED_TRACE(std::string(c.name) + "(axis " + std::to_string(c.axis) + ", " +
                     std::to_string(c.on) + ")");
        // Empties what the row before left, so the trace holds this call alone.
        KynSimTraceClear();
        EXPECT_EQ(c.call(handle, c.axis, c.on), c.result);
        kyntest::ExpectOnlySent(c.text);
    }
};

// Each of the three switch exports has a row for 1 and a row for 0, so swapped texts would show:
// the limit input gives LH for 1 and LL for 0. The short-count test takes strlen of the text, so
// it must not be nullptr here.
const Case kSends[] = {
    {"DefineKynHomeAsSwitchClosed", kHomeClosed, KYN_AXIS_R, 0, KynSuccess, "ARHL"},
    {"DefineKynHomeAsSwitchClosed", kHomeClosed, KYN_AXIS_X, 0, KynSuccess, "AXHL"},
    {"DefineKynHomeAsSwitchOpen", kHomeOpen, KYN_AXIS_W, 0, KynSuccess, "AWHH"},
    {"DefineKynHomeAsSwitchOpen", kHomeOpen, KYN_AXIS_Y, 0, KynSuccess, "AYHH"},
    {"SetKynAxisOvertravelDetect", kOvertravel, KYN_AXIS_Z, 1, KynSuccess, "AZLN"},
    {"SetKynAxisOvertravelDetect", kOvertravel, KYN_AXIS_Z, 0, KynSuccess, "AZLF"},
    {"ConfigureKynAxisLimitInput", kLimitInput, KYN_AXIS_V, 1, KynSuccess, "AVLH"},
    {"ConfigureKynAxisLimitInput", kLimitInput, KYN_AXIS_X, 0, KynSuccess, "AXLL"},
    {"SetKynSoftLimitsMode", kSoftLimits, KYN_AXIS_K, 1, KynSuccess, "AKSL"},
    {"SetKynSoftLimitsMode", kSoftLimits, KYN_AXIS_T, 0, KynSuccess, "ATSF"},
};

TEST_F(LimitSettings, SendsItsOwnTextWithTheAxisLetterInPlace) {
    for (const Case& c : kSends) Expect(c);
}

TEST_F(LimitSettings, TheAxisIsTestedBeforeTheSwitch) {
    const int32_t kBadAxes[] = {0, 3, KYN_ALL_AXES, 1024, -1};
    // The switch passed with these is 2, which is refused on a good axis, so KynInvalidAxis proves
    // the order. The home pair does not receive the 2; for it the rows check the axis alone.
    const Call kCalls[] = {kHomeClosed, kHomeOpen, kOvertravel, kLimitInput, kSoftLimits};
    for (const Call call : kCalls)
        for (const int32_t axis : kBadAxes)
            Expect({"limit or home setting", call, axis, 2, KynInvalidAxis, nullptr});
}

TEST_F(LimitSettings, ASwitchOtherThanOneOrZeroIsRefused) {
    // 2 and -1 must be refused, not read as on because they are non-zero.
    const int32_t kBadSwitches[] = {2, -1, INT32_MIN, INT32_MAX};
    // The home pair is absent because its adapters drop the switch, so a bad one could not make it
    // fail.
    const Call kCalls[] = {kOvertravel, kLimitInput, kSoftLimits};
    for (const Call call : kCalls)
        for (const int32_t on : kBadSwitches)
            Expect({"limit setting", call, KYN_AXIS_X, on, KynInvalidParameter, nullptr});
}

TEST_F(LimitSettings, AShortAcceptedCountFailsTheCall) {
    for (const Case& c : kSends) {
        // One below the text length, which is 3 for these four-character texts.
        ASSERT_NE(KynSimCapAcceptedCount(kCard, static_cast<int32_t>(std::strlen(c.text)) - 1), 0);
        // The arguments are those of the good row; the expected result alone changes.
        Expect({c.name, c.call, c.axis, c.on, KynCommandFailed, c.text});
    }
}

}  // namespace
