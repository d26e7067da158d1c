// A move given to an axis already in motion, on the virtual card through the public API: for
// every kind of motion it takes over from (acceleration, cruise, deceleration, a jog at and
// below the set velocity, motion away from the target), the record must show the documented
// profile: the arrival when the equations put it, no speed above the velocity, and no change
// of speed faster than the acceleration, braking included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "kynsim.h"
#include "kynvarlex.h"

namespace {

constexpr char kCard[] = "simtakeover";
constexpr double kVelocity = 25000;       // the defaults
constexpr double kAcceleration = 100000;  // linear ramp

// The documented profile with a linear ramp and no base velocity: from position p at
// velocity v, the seconds until the axis rests on target.
double ExpectedArrival(double p, double v, double target) {
    double distance = target - p;
    const double direction = distance < 0 ? -1 : 1;
    const double speed = std::abs(v);
    double stop_time = 0;
    const bool toward = v == 0 || (v > 0) == (direction > 0);
    if (!toward || speed * speed / (2 * kAcceleration) > std::abs(distance)) {
        // It stops first, then moves from rest.
        stop_time = speed / kAcceleration;
        const double stopped_at = p + (v < 0 ? -1 : 1) * speed * speed / (2 * kAcceleration);
        return stop_time + ExpectedArrival(stopped_at, 0, target);
    }
    distance = std::abs(distance);
    const double peak =
        std::min(kVelocity, std::sqrt(kAcceleration * distance + speed * speed / 2));
    const double ramps =
        (peak * peak - speed * speed) / (2 * kAcceleration) + peak * peak / (2 * kAcceleration);
    return (peak - speed) / kAcceleration + peak / kAcceleration +
           std::max(0.0, distance - ramps) / peak;
}

struct TakeoverCase {
    const char* name;
    std::function<void(KynHandle)> first;  // the motion taken over
    uint32_t after_ms;                     // when the new move comes
    int32_t target;                        // absolute; relative to the position when set below
    bool relative_to_here;
};

const TakeoverCase kCases[] = {
    {"during acceleration", [](KynHandle h) { MoveKynAxisAbs(h, KYN_AXIS_X, 100000); }, 100, 50000,
     false},
    {"during cruise (the reported case)",
     [](KynHandle h) { MoveKynAxisAbs(h, KYN_AXIS_X, 100000); }, 1000, 50000, false},
    {"during deceleration, onward", [](KynHandle h) { MoveKynAxisAbs(h, KYN_AXIS_X, 100000); },
     4100, 120000, false},
    {"during deceleration, shorter than the stop",
     [](KynHandle h) { MoveKynAxisAbs(h, KYN_AXIS_X, 100000); }, 4100, 98900, false},
    {"a jog at the set velocity", [](KynHandle h) { MoveKynAxisIndefinite(h, KYN_AXIS_X, 25000); },
     1000, 30000, true},
    {"a jog below the set velocity",
     [](KynHandle h) { MoveKynAxisIndefinite(h, KYN_AXIS_X, 10000); }, 1000, 30000, true},
    {"cruising, reversing to a target behind",
     [](KynHandle h) { MoveKynAxisAbs(h, KYN_AXIS_X, 100000); }, 1000, 0, false},
    {"cruising, a target closer than the stop",
     [](KynHandle h) { MoveKynAxisAbs(h, KYN_AXIS_X, 100000); }, 1000, 1000, true},
};

void PrintTo(const TakeoverCase& c, std::ostream* os) { *os << c.name; }

class Takeover : public ::testing::TestWithParam<TakeoverCase> {
protected:
    void SetUp() override {
        KynSimReset();
        KynSimUseVirtualClock(1);
        handle = GetKynHandle(kCard);
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override {
        CloseKynHandle(handle);
        KynSimReset();
    }
    KynHandle handle = nullptr;
};

TEST_P(Takeover, FollowsTheProfileEquationsAndNeverBrakesHarderThanTheAcceleration) {
    const TakeoverCase& c = GetParam();
    const uint64_t start = KynSimClockMicros();
    ASSERT_TRUE(KynSimRecordStart(kCard, 1000, 100000, KYN_AXIS_X));
    c.first(handle);
    ASSERT_EQ(KynWait(c.after_ms), KynSuccess);
    KynSimSample before{};
    ASSERT_TRUE(KynSimRecordSample(kCard, KynSimRecordLength(kCard) - 1, &before));
    ASSERT_EQ(before.time_us, start + uint64_t{1000} * c.after_ms) << "a sample at the takeover";
    const int32_t target = c.relative_to_here ? before.motor[0] + c.target : c.target;
    ASSERT_EQ(MoveKynAxisAbsWait(handle, KYN_AXIS_X, target, 60000), KynSuccess);
    KynWait(20);

    const double expected =
        ExpectedArrival(before.motor[0], before.velocity[0], target) * 1e6 + 1e3 * c.after_ms;
    std::vector<KynSimSample> samples(KynSimRecordLength(kCard));
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_TRUE(KynSimRecordSample(kCard, i, &samples[i]));
    double arrival = -1;
    double fastest_change = 0;
    double fastest = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const KynSimSample& s = samples[i];
        fastest_change =
            std::max(fastest_change,
                     std::abs(static_cast<double>(s.velocity[0] - samples[i - 1].velocity[0])));
        fastest = std::max(fastest, std::abs(static_cast<double>(s.velocity[0])));
        if (arrival < 0 && s.motor[0] == target && s.velocity[0] == 0)
            arrival = static_cast<double>(s.time_us - start);
    }
    ASSERT_GE(arrival, 0) << "never came to rest on the target";
    EXPECT_NEAR(arrival, expected, 1000.0) << "to the millisecond of the equations";
    // The speed changes by at most a * 1 ms per sample (one count of rounding).
    EXPECT_LE(fastest_change, kAcceleration * 1e-3 + 1);
    EXPECT_LE(fastest, kVelocity + 1);
    // And one sample before the target the axis is nearly at rest, not at full speed.
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].motor[0] == target && samples[i].velocity[0] == 0) {
            EXPECT_LE(std::abs(samples[i - 1].velocity[0]), kAcceleration * 1e-3 + 1);
            EXPECT_NEAR(samples[i - 1].motor[0], target, 1);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Takeover, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TakeoverCase>& param_info) {
                             std::string name;
                             for (const char* c = param_info.param.name; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
