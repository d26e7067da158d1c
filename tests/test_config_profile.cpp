// Motion profile settings on the virtual card: position preset, velocities,
// acceleration and the four ramp selectors. Each call sends one text or, when
// a check fails, nothing at all; the trace shows which.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/sim_fixture.h"

namespace {

// Every export of the family as (axis, value); the ramps without a factor
// ignore the value.
using Call = KynResultCode (*)(KynHandle, int32_t axis, int32_t value);

// These adapters bring the exports to one signature, so a row can name the export to call and a
// test can loop over several. They add no check of their own: a refusal seen by a test comes from
// the export.
const Call kPosition = [](KynHandle h, int32_t a, int32_t v) {
    return SetKynAxisPosition(h, a, v);
};
const Call kBaseVelocity = [](KynHandle h, int32_t a, int32_t v) {
    return SetKynAxisBaseVelocity(h, a, v);
};
const Call kVelocity = [](KynHandle h, int32_t a, int32_t v) {
    return SetKynAxisVelocity(h, a, v);
};
const Call kAcceleration = [](KynHandle h, int32_t a, int32_t v) {
    return SetKynAxisAcceleration(h, a, v);
};
// The value is dropped here and on the next line, so a row for cosine or linear can carry any
// number without changing the call.
const Call kCosine = [](KynHandle h, int32_t a, int32_t) { return SelectKynCosineRamp(h, a); };
const Call kLinear = [](KynHandle h, int32_t a, int32_t) { return SelectKynLinearRamp(h, a); };
const Call kParabolic = [](KynHandle h, int32_t a, int32_t v) {
    return SelectKynParabolicRamp(h, a, v);
};
const Call kSCurve = [](KynHandle h, int32_t a, int32_t v) { return SelectKynSCurveRamp(h, a, v); };

struct Case {
    const char* name;
    Call call;
    int32_t axis;
    int32_t value;
    KynResultCode result;
    const char* text;  // the one text sent; nullptr when nothing may be sent
};

std::string Describe(const Case& c) {
    return std::string(c.name) + "(axis " + std::to_string(c.axis) + ", " +
           std::to_string(c.value) + ")";
}

class ProfileSettings : public kyntest::SimCard {
protected:
    // The result, and the whole trace: one send of the text and no pause, or
    // nothing at all.
    void Expect(const Case& c) {
        // Names the row in failures from this scope, the helper's included; a failure inside a
        // loop would otherwise not say which row it was.
        SCOPED_TRACE(Describe(c));
        // Without this, texts of earlier rows would still be in the trace, and a refused call
        // would seem to have sent something.
        KynSimTraceClear();
        EXPECT_EQ(c.call(handle, c.axis, c.value), c.result);
        kyntest::ExpectOnlySent(c.text);
    }
};

// The rows reach both ends of the accepted ranges: position plus and minus 2147483646, base
// velocity 0 to 4000000, velocity 1 to 4000000, acceleration 1 to 8000000, S-curve factor 1 to 10.
// The parabolic factor has a gap: 0, or 3 to 10. With KYN_ALL_AXES the command itself changes and
// carries no axis letter, "PN4;" where one axis gets "AKPR3;". The text must not be nullptr, as
// the short-count test measures it.
const Case kSends[] = {
    {"SetKynAxisPosition", kPosition, KYN_AXIS_K, -100, KynSuccess, "AKLP-100;"},
    {"SetKynAxisPosition", kPosition, KYN_AXIS_X, 2147483646, KynSuccess, "AXLP2147483646;"},
    {"SetKynAxisPosition", kPosition, KYN_AXIS_Y, -2147483646, KynSuccess, "AYLP-2147483646;"},
    {"SetKynAxisPosition", kPosition, KYN_AXIS_Z, 0, KynSuccess, "AZLP0;"},
    {"SetKynAxisBaseVelocity", kBaseVelocity, KYN_AXIS_X, 0, KynSuccess, "AXVB0;"},
    {"SetKynAxisBaseVelocity", kBaseVelocity, KYN_AXIS_W, 4000000, KynSuccess, "AWVB4000000;"},
    {"SetKynAxisVelocity", kVelocity, KYN_AXIS_Y, 25000, KynSuccess, "AYVL25000;"},
    {"SetKynAxisVelocity", kVelocity, KYN_AXIS_T, 1, KynSuccess, "ATVL1;"},
    {"SetKynAxisVelocity", kVelocity, KYN_AXIS_S, 4000000, KynSuccess, "ASVL4000000;"},
    {"SetKynAxisAcceleration", kAcceleration, KYN_AXIS_U, 1, KynSuccess, "AUAC1;"},
    {"SetKynAxisAcceleration", kAcceleration, KYN_AXIS_V, 8000000, KynSuccess, "AVAC8000000;"},
    {"SelectKynCosineRamp", kCosine, KYN_AXIS_R, 0, KynSuccess, "ARSC"},
    {"SelectKynCosineRamp", kCosine, KYN_ALL_AXES, 0, KynSuccess, "CN"},
    {"SelectKynLinearRamp", kLinear, KYN_AXIS_W, 0, KynSuccess, "AWLA"},
    {"SelectKynLinearRamp", kLinear, KYN_ALL_AXES, 0, KynSuccess, "PF"},
    {"SelectKynParabolicRamp", kParabolic, KYN_AXIS_Z, 0, KynSuccess, "AZPR0;"},
    {"SelectKynParabolicRamp", kParabolic, KYN_AXIS_K, 3, KynSuccess, "AKPR3;"},
    {"SelectKynParabolicRamp", kParabolic, KYN_AXIS_X, 10, KynSuccess, "AXPR10;"},
    // The whole-controller form of factor 0 has no semicolon.
    {"SelectKynParabolicRamp", kParabolic, KYN_ALL_AXES, 0, KynSuccess, "PN"},
    {"SelectKynParabolicRamp", kParabolic, KYN_ALL_AXES, 4, KynSuccess, "PN4;"},
    {"SelectKynParabolicRamp", kParabolic, KYN_ALL_AXES, 10, KynSuccess, "PN10;"},
    {"SelectKynSCurveRamp", kSCurve, KYN_AXIS_Y, 1, KynSuccess, "AYSS1;"},
    {"SelectKynSCurveRamp", kSCurve, KYN_AXIS_S, 10, KynSuccess, "ASSS10;"},
};

TEST_F(ProfileSettings, SendsItsOwnTextWithTheAxisLetterInPlace) {
    for (const Case& c : kSends) Expect(c);
}

TEST_F(ProfileSettings, EveryAxisBitGetsItsOwnLetter) {
    // The numbers are written out instead of the KYN_AXIS_ names, so the test ties the bit values
    // themselves to the letters. Their order is X, Y, Z, T, U, V, R, S, W, K, which is not
    // alphabetical: bit 64 is R and bit 256 is W.
    const struct {
        int32_t axis;
        const char* text;
    } kAxes[] = {{1, "AXLP7;"},  {2, "AYLP7;"},  {4, "AZLP7;"},   {8, "ATLP7;"},   {16, "AULP7;"},
                 {32, "AVLP7;"}, {64, "ARLP7;"}, {128, "ASLP7;"}, {256, "AWLP7;"}, {512, "AKLP7;"}};
    for (const auto& a : kAxes)
        Expect({"SetKynAxisPosition", kPosition, a.axis, 7, KynSuccess, a.text});
}

// In all eight the value comes first: a bad value with a bad axis gives 5,
// and only a good value lets the bad axis give 3.
TEST_F(ProfileSettings, ValueIsTestedBeforeTheAxis) {
    // One good and one bad value for each export that takes a value. The parabolic ramp's bad
    // value is 2, which falls in the gap between 0 and 3.
    const struct {
        const char* name;
        Call call;
        int32_t good;
        int32_t bad;
    } kExports[] = {
        {"SetKynAxisPosition", kPosition, 1, 2147483647},
        {"SetKynAxisBaseVelocity", kBaseVelocity, 0, -1},
        {"SetKynAxisVelocity", kVelocity, 1, 0},
        {"SetKynAxisAcceleration", kAcceleration, 1, 0},
        {"SelectKynParabolicRamp", kParabolic, 5, 2},
        {"SelectKynSCurveRamp", kSCurve, 5, 0},
    };
    // 1023 cannot stand here: the parabolic ramp accepts it, so its call with a good value would
    // succeed. 1022 has nine axis bits, 1024 is the first bit past the axes, and INT32_MIN is the
    // sign bit alone.
    const int32_t kBadAxes[] = {0, 3, 1022, 1024, -1, INT32_MIN};
    for (const auto& e : kExports) {
        for (const int32_t axis : kBadAxes) {
            // Both calls use the same bad axis; the value alone changes, and the result with it,
            // which shows which check ran first.
            Expect({e.name, e.call, axis, e.bad, KynInvalidParameter, nullptr});
            Expect({e.name, e.call, axis, e.good, KynInvalidAxis, nullptr});
        }
    }
}

TEST_F(ProfileSettings, ValuesOutsideTheirRangesAreRefusedWithNothingSent) {
    // The axis is one the export accepts, so the value is the one cause of refusal. Position
    // refuses 2147483647, -2147483647 and INT32_MIN, which keeps its range symmetric around 0. The
    // KYN_ALL_AXES rows show that the parabolic factor is checked in that form too.
    const Case kRefusals[] = {
        {"SetKynAxisPosition", kPosition, KYN_AXIS_X, 2147483647, KynInvalidParameter, nullptr},
        {"SetKynAxisPosition", kPosition, KYN_AXIS_X, -2147483647, KynInvalidParameter, nullptr},
        {"SetKynAxisPosition", kPosition, KYN_AXIS_X, INT32_MIN, KynInvalidParameter, nullptr},
        {"SetKynAxisBaseVelocity", kBaseVelocity, KYN_AXIS_X, -1, KynInvalidParameter, nullptr},
        {"SetKynAxisBaseVelocity", kBaseVelocity, KYN_AXIS_X, 4000001, KynInvalidParameter,
         nullptr},
        {"SetKynAxisVelocity", kVelocity, KYN_AXIS_X, 0, KynInvalidParameter, nullptr},
        {"SetKynAxisVelocity", kVelocity, KYN_AXIS_X, 4000001, KynInvalidParameter, nullptr},
        {"SetKynAxisVelocity", kVelocity, KYN_AXIS_X, -25000, KynInvalidParameter, nullptr},
        {"SetKynAxisAcceleration", kAcceleration, KYN_AXIS_X, 0, KynInvalidParameter, nullptr},
        {"SetKynAxisAcceleration", kAcceleration, KYN_AXIS_X, 8000001, KynInvalidParameter,
         nullptr},
        {"SelectKynParabolicRamp", kParabolic, KYN_AXIS_X, 1, KynInvalidParameter, nullptr},
        {"SelectKynParabolicRamp", kParabolic, KYN_AXIS_X, 2, KynInvalidParameter, nullptr},
        {"SelectKynParabolicRamp", kParabolic, KYN_AXIS_X, 11, KynInvalidParameter, nullptr},
        {"SelectKynParabolicRamp", kParabolic, KYN_AXIS_X, -1, KynInvalidParameter, nullptr},
        {"SelectKynParabolicRamp", kParabolic, KYN_ALL_AXES, 2, KynInvalidParameter, nullptr},
        {"SelectKynParabolicRamp", kParabolic, KYN_ALL_AXES, 11, KynInvalidParameter, nullptr},
        {"SelectKynSCurveRamp", kSCurve, KYN_AXIS_X, 0, KynInvalidParameter, nullptr},
        {"SelectKynSCurveRamp", kSCurve, KYN_AXIS_X, 11, KynInvalidParameter, nullptr},
    };
    for (const Case& c : kRefusals) Expect(c);
}

// 1023 is the one all-axes value, and only for cosine, linear and parabolic:
// any other multi-bit value, even one holding all ten bits, is no axis.
TEST_F(ProfileSettings, AllAxesValueIsComparedForEquality) {
    // 2047, 1023 | INT32_MIN and -1 hold all ten axis bits plus others, so a test by mask, (axis &
    // 1023) == 1023, would let them through; 1022 lacks just the lowest bit.
    const int32_t kNotAllAxes[] = {1022, 2047, 1023 | INT32_MIN, -1};
    const Call kWithAllAxesForm[] = {kCosine, kLinear, kParabolic};
    for (const Call call : kWithAllAxesForm)
        for (const int32_t axis : kNotAllAxes)
            Expect({"ramp selector with an all-axes form", call, axis, 5, KynInvalidAxis, nullptr});
    // 5 is a good value for all five exports. As the value is tested first, a bad one would give
    // KynInvalidParameter and hide the axis check.
    const Case kWithout[] = {
        {"SelectKynSCurveRamp", kSCurve, KYN_ALL_AXES, 5, KynInvalidAxis, nullptr},
        {"SetKynAxisPosition", kPosition, KYN_ALL_AXES, 5, KynInvalidAxis, nullptr},
        {"SetKynAxisBaseVelocity", kBaseVelocity, KYN_ALL_AXES, 5, KynInvalidAxis, nullptr},
        {"SetKynAxisVelocity", kVelocity, KYN_ALL_AXES, 5, KynInvalidAxis, nullptr},
        {"SetKynAxisAcceleration", kAcceleration, KYN_ALL_AXES, 5, KynInvalidAxis, nullptr},
    };
    for (const Case& c : kWithout) Expect(c);
}

// The result is the send's: a driver that takes one character less fails the
// call, and the text is not sent again.
TEST_F(ProfileSettings, AShortAcceptedCountFailsTheCall) {
    for (const Case& c : kSends) {
        // The cap follows the row's text, 1 for "CN" and 8 for "AKLP-100;", because the lengths
        // differ from row to row.
        ASSERT_NE(KynSimCapAcceptedCount(kCard, static_cast<int32_t>(std::strlen(c.text)) - 1), 0);
        Expect({c.name, c.call, c.axis, c.value, KynCommandFailed, c.text});
    }
}

TEST_F(ProfileSettings, ARefusedRequestFailsTheCall) {
    // The count of 1 limits the failure to one request, so the order of the two calls below
    // matters: the first uses it up.
    ASSERT_NE(KynSimFailRequests(kCard, KYN_IOCTL_SEND_COMMAND, 1), 0);
    Expect({"SetKynAxisVelocity", kVelocity, KYN_AXIS_Y, 25000, KynCommandFailed, "AYVL25000;"});
    // The same call now succeeds, so the failure did not last. The clear inside Expect keeps the
    // first call's text out of this check.
    Expect({"SetKynAxisVelocity", kVelocity, KYN_AXIS_Y, 25000, KynSuccess, "AYVL25000;"});
}

}  // namespace
