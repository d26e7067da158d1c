// The virtual card's velocity profiles, checked against their equations: a
// table of moves from rest per ramp (distance, velocity, base velocity,
// acceleration -> peak, duration, position at chosen instants), then the
// properties every plan must keep whatever the ramp and the starting motion.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "motion/profile.h"

namespace {

using kynsim::ctrl::MotionLimits;
using kynsim::ctrl::MotionState;
using kynsim::ctrl::Plan;
using kynsim::ctrl::RampKind;
using kynsim::ctrl::RampShape;

constexpr double kPi = std::numbers::pi;

struct Instant {
    double t;
    double position;
};

struct MoveCase {
    const char* name;
    RampShape ramp;
    double distance, velocity, base, acceleration;
    double peak, duration;
    std::vector<Instant> instants;
};

// Expected values worked out by hand from the documented equations:
// ramp time T = (high - low) / (a m), ramp distance T (low + (high - low) F(1)).
const std::vector<MoveCase>& MoveCases() {
    static const std::vector<MoveCase> kCases = {
        // Linear, too short to cruise: peak sqrt(a d), x = a t^2 / 2 on the rise.
        {"linear_triangle",
         {RampKind::Linear, 0},
         1000,
         25000,
         0,
         100000,
         10000,
         0.2,
         {{0.05, 125}, {0.1, 500}, {0.15, 875}, {0.2, 1000}}},
        // Linear trapezoid: 0.25 s ramps of 3125 counts, 3.75 s at 25000.
        {"linear_trapezoid",
         {RampKind::Linear, 0},
         100000,
         25000,
         0,
         100000,
         25000,
         4.25,
         {{0.25, 3125}, {2.0, 46875}, {4.0, 100000 - 3125}}},
        // Base velocity 5000: the axis starts at 5000, ramps take 0.2 s and 3000 counts.
        {"linear_base",
         {RampKind::Linear, 0},
         100000,
         25000,
         5000,
         100000,
         25000,
         4.16,
         {{0.1, 1000}, {0.2, 3000}}},
        // Base above the velocity: no ramp, the move runs at the velocity.
        {"linear_base_above",
         {RampKind::Linear, 0},
         1000,
         25000,
         30000,
         100000,
         25000,
         0.04,
         {{0.02, 500}}},
        // Cosine: T = pi V / (2 a); F(1/2) = (1/2 - 1/pi) / 2.
        {"cosine",
         {RampKind::Cosine, 0},
         100000,
         20000,
         0,
         100000,
         20000,
         2 * 0.1 * kPi + (100000 - 2 * 1000 * kPi) / 20000,
         {{0.05 * kPi, 20000 * 0.1 * kPi * (0.5 - 1 / kPi) / 2}, {0.1 * kPi, 1000 * kPi}}},
        // Parabolic, factor 0: a(t) = A (1 - t / T), m = 1/2, F(1) = 2/3.
        {"parabolic_0",
         {RampKind::Parabolic, 0},
         100000,
         20000,
         0,
         100000,
         20000,
         0.8 + (100000 - 2 * 0.4 * 20000 * 2.0 / 3) / 20000,
         {{0.2, 1e5 * (0.02 - 0.008 / 2.4)}, {0.4, 0.4 * 20000 * 2.0 / 3}}},
        // Parabolic, factor 4: the acceleration falls to a quarter, m = 5/8, F(1) = 0.6.
        {"parabolic_4",
         {RampKind::Parabolic, 4},
         100000,
         20000,
         0,
         100000,
         20000,
         0.64 + (100000 - 2 * 3840) / 20000.0,
         {{0.32, 3840}}},
        // S-curve, factor 10: all jerk, m = 1/2, x = J t^3 / 6 with J = A / (T / 2).
        {"scurve_10",
         {RampKind::SCurve, 10},
         100000,
         20000,
         0,
         100000,
         20000,
         0.8 + (100000 - 8000) / 20000.0,
         {{0.2, 5e5 * 0.008 / 6}, {0.4, 4000}}},
        // S-curve, factor 5: jerk over a quarter at each end, m = 3/4.
        {"scurve_5",
         {RampKind::SCurve, 5},
         100000,
         20000,
         0,
         100000,
         20000,
         2 * 0.8 / 3 + (100000 - 2 * 8000 / 3.0) / 20000,
         {{0.8 / 3, 8000 / 3.0}}},
        // S-curve too short to cruise: peak sqrt(a m d).
        {"scurve_triangle",
         {RampKind::SCurve, 10},
         1000,
         25000,
         0,
         100000,
         std::sqrt(5e7),
         2 * std::sqrt(5e7) / 5e4,
         {{std::sqrt(5e7) / 5e4, 500}}},
    };
    return kCases;
}

class MoveFromRest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveFromRest, MatchesTheEquations) {
    const MoveCase& c = GetParam();
    const MotionLimits limits{c.velocity, c.base, c.acceleration, c.ramp};
    const auto timing = kynsim::ctrl::TimeMoveFromRest(c.distance, limits);
    EXPECT_NEAR(timing.peak, c.peak, 1e-6 * c.peak);
    EXPECT_NEAR(timing.Duration(), c.duration, 1e-9);

    const double start = 7.5;  // any start time
    const Plan plan = kynsim::ctrl::PlanMove(start, {0, 0}, c.distance, limits);
    EXPECT_NEAR(plan.EndTime() - start, c.duration, 1e-9);
    for (const Instant& at : c.instants) {
        EXPECT_NEAR(plan.At(start + at.t).position, at.position, 0.5) << "at " << at.t << " s";
        // Reversed, the move mirrors.
        const Plan back = kynsim::ctrl::PlanMove(start, {0, 0}, -c.distance, limits);
        EXPECT_NEAR(back.At(start + at.t).position, -at.position, 0.5);
    }
    EXPECT_EQ(plan.At(plan.EndTime()).position, c.distance);
    EXPECT_EQ(plan.At(plan.EndTime()).velocity, 0);
}

INSTANTIATE_TEST_SUITE_P(Ramps, MoveFromRest, ::testing::ValuesIn(MoveCases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Walks a plan in small steps and checks what every profile must keep.
struct Walk {
    double max_speed = 0;
    double max_acceleration = 0;
    double max_speed_jump = 0;  // outside the jumps to and from the base speed
    bool reversed = false;
};

Walk WalkPlan(const Plan& plan, double step, double base) {
    Walk walk;
    MotionState last = plan.At(plan.StartTime());
    const double sign = plan.EndPosition() >= last.position ? 1 : -1;
    double previous_direction = 0;
    // Counted in whole steps, so rounding does not add up along a long plan.
    for (int64_t i = 1; plan.StartTime() + static_cast<double>(i) * step < plan.EndTime(); ++i) {
        const MotionState now = plan.At(plan.StartTime() + static_cast<double>(i) * step);
        walk.max_speed = std::max(walk.max_speed, std::abs(now.velocity));
        const double jump = std::abs(now.velocity - last.velocity);
        if (jump > base + 1e-9) walk.max_speed_jump = std::max(walk.max_speed_jump, jump);
        walk.max_acceleration = std::max(walk.max_acceleration, jump / step);
        const double direction = now.position - last.position;
        if (direction * previous_direction < 0) walk.reversed = true;
        if (direction != 0) previous_direction = direction;
        (void)sign;
        last = now;
    }
    return walk;
}

const RampShape kRamps[] = {{RampKind::Linear, 0},    {RampKind::Cosine, 0},
                            {RampKind::Parabolic, 0}, {RampKind::Parabolic, 3},
                            {RampKind::SCurve, 1},    {RampKind::SCurve, 10}};

TEST(Profile, EveryRampKeepsTheVelocityAndTheAccelerationAsPeak) {
    for (const RampShape ramp : kRamps) {
        for (const double distance : {1.0, 37.0, 5000.0, 250000.0}) {
            const MotionLimits limits{20000, 0, 200000, ramp};
            const Plan plan = kynsim::ctrl::PlanMove(0, {0, 0}, distance, limits);
            const Walk walk = WalkPlan(plan, (plan.EndTime() - plan.StartTime()) / 20000, 0);
            EXPECT_LE(walk.max_speed, 20000 * (1 + 1e-9));
            EXPECT_LE(walk.max_acceleration, 200000 * 1.001) << distance;
            EXPECT_FALSE(walk.reversed);
            EXPECT_EQ(plan.EndPosition(), distance);
        }
    }
}

TEST(Profile, AMoveTakenOverInMotionEndsOnItsTargetWithoutAJump) {
    for (const RampShape ramp : kRamps) {
        const MotionLimits limits{20000, 0, 100000, ramp};
        const Plan first = kynsim::ctrl::PlanMove(0, {0, 0}, 100000, limits);
        const MotionState mid = first.At(1.0);
        ASSERT_GT(mid.velocity, 0);
        // Onward to a farther target, then back behind the axis.
        for (const double target : {200000.0, mid.position + 10.0, -5000.0}) {
            const Plan next = kynsim::ctrl::PlanMove(1.0, mid, target, limits);
            EXPECT_NEAR(next.At(1.0).position, mid.position, 1e-6);
            EXPECT_NEAR(next.At(1.0 + 1e-7).velocity, mid.velocity, 1.0);
            EXPECT_EQ(next.At(next.EndTime()).position, target);
            const Walk walk = WalkPlan(next, (next.EndTime() - next.StartTime()) / 20000, 0);
            EXPECT_LE(walk.max_acceleration, 100000 * 1.001);
        }
    }
}

TEST(Profile, AStopShedsTheSpeedOverTheRampDistance) {
    // Linear: v^2 / (2 a) from 10000 at 100000 is 500 counts in 0.1 s.
    const MotionLimits limits{20000, 0, 100000, {RampKind::Linear, 0}};
    const Plan stop = kynsim::ctrl::PlanStop(2.0, {1000, 10000}, limits);
    EXPECT_NEAR(stop.EndTime(), 2.1, 1e-12);
    EXPECT_NEAR(stop.EndPosition(), 1500, 1e-9);
    // At or below the base speed it stops dead.
    const MotionLimits based{20000, 12000, 100000, {RampKind::Linear, 0}};
    EXPECT_EQ(kynsim::ctrl::PlanStop(2.0, {1000, 10000}, based).EndTime(), 2.0);
}

TEST(Profile, AJogReachesItsVelocityAndRunsOnReversingThroughRest) {
    const MotionLimits limits{20000, 0, 100000, {RampKind::Linear, 0}};
    const Plan jog = kynsim::ctrl::PlanJog(0, {0, 0}, 5000, limits);
    EXPECT_FALSE(jog.Ends());
    EXPECT_NEAR(jog.At(0.05).velocity, 5000, 1e-9);
    EXPECT_NEAR(jog.At(10.05).position, 125 + 5000 * 10.0, 1e-6);
    // From 5000 forward to 3000 in reverse: down to rest in 0.05 s, then up.
    const Plan back = kynsim::ctrl::PlanJog(1.0, jog.At(1.0), -3000, limits);
    EXPECT_NEAR(back.At(1.05).velocity, 0, 1e-6);
    EXPECT_NEAR(back.At(1.08).velocity, -3000, 1e-6);
    EXPECT_EQ(kynsim::ctrl::PlanJog(1.0, jog.At(1.0), 0, limits).EndTime(), 1.05);
}

TEST(Profile, AScaledPlanKeepsTheTimesAndScalesTheWay) {
    const MotionLimits limits{20000, 0, 100000, {RampKind::Cosine, 0}};
    const Plan lead = kynsim::ctrl::PlanMove(1.0, {0, 0}, 10000, limits);
    Plan follower = Plan::AtRest(0.5, 300);
    follower.AppendScaled(lead, -0.25);
    EXPECT_EQ(follower.EndTime(), lead.EndTime());
    for (const double t : {0.7, 1.2, 1.4, lead.EndTime()})
        EXPECT_NEAR(follower.At(t).position, 300 - 0.25 * lead.At(t).position, 1e-6);
}

}  // namespace

namespace {

TEST(Profile, FindsTheInstantAPlanPassesAPosition) {
    for (const RampShape ramp : kRamps) {
        const MotionLimits limits{20000, 500, 100000, ramp};
        const Plan move = kynsim::ctrl::PlanMove(2.0, {100, 0}, -40000, limits);
        for (const double position : {100.0, 0.0, -123.0, -20000.0, -39999.5, -40000.0}) {
            const double t = move.FirstTimeAt(position, 0);
            ASSERT_LT(t, kynsim::ctrl::kForever) << position;
            EXPECT_NEAR(move.At(t).position, position, 1e-3) << position;
            EXPECT_GT(move.At(t - 1e-6).position, position - 1e-3);
        }
        EXPECT_EQ(move.FirstTimeAt(200, 0), kynsim::ctrl::kForever);
        EXPECT_EQ(move.FirstTimeAt(-20000, move.EndTime()), kynsim::ctrl::kForever);
    }
    const MotionLimits limits{20000, 0, 100000, {RampKind::Linear, 0}};
    const Plan jog = kynsim::ctrl::PlanJog(0, {0, 0}, 5000, limits);
    EXPECT_NEAR(jog.FirstTimeAt(125 + 5000 * 10.0, 0), 10.05, 1e-9);
    EXPECT_EQ(jog.FirstTimeAt(-1, 0), kynsim::ctrl::kForever);
}

// The planner's moves from rest are PlanMove's, to the last bit, however often it reuses a
// kept move: every segment, every instant and every position, for moves both ways, of kept
// and changed distances and limits, from starts at any time and place.
TEST(MovePlanner, PlansWhatPlanMovePlans) {
    const MotionLimits limits[] = {{25000, 0, 100000, {}},
                                   {25000, 500, 100000, {RampKind::SCurve, 4}},
                                   {90000, 0, 3000000, {RampKind::Parabolic, 5}},
                                   {400, 0, 1000000, {RampKind::Cosine, 0}}};
    const double distances[] = {20000, -20000, 20000, -3.5, 0, 123456.75, -123456.75};
    kynsim::ctrl::MovePlanner planner;
    double t = 0.125;
    double position = -7.25;
    for (int round = 0; round < 3; ++round) {
        for (const double distance : distances) {
            for (int kept_or_new = 0; kept_or_new < 2 * static_cast<int>(std::size(limits));
                 ++kept_or_new) {
                const MotionLimits& limit = limits[kept_or_new / 2];  // each twice in a row
                const double target = position + distance;
                const Plan kept = planner.Move(t, {position, 0}, target, limit);
                const Plan made = kynsim::ctrl::PlanMove(t, {position, 0}, target, limit);
                ASSERT_EQ(kept.SegmentCount(), made.SegmentCount());
                for (size_t i = 0; i < made.SegmentCount(); ++i) {
                    EXPECT_EQ(kept.SegmentAt(i).duration, made.SegmentAt(i).duration);
                    EXPECT_EQ(kept.SegmentAt(i).from, made.SegmentAt(i).from);
                    EXPECT_EQ(kept.SegmentAt(i).to, made.SegmentAt(i).to);
                }
                EXPECT_EQ(kept.EndTime(), made.EndTime());
                EXPECT_EQ(kept.EndPosition(), made.EndPosition());
                for (int step = 0; step <= 64; ++step) {
                    const double at = t + step / 64.0 * (made.EndTime() - t);
                    EXPECT_EQ(kept.At(at).position, made.At(at).position) << at;
                    EXPECT_EQ(kept.At(at).velocity, made.At(at).velocity) << at;
                }
                EXPECT_EQ(kept.FirstTimeAt(position + distance / 3, t),
                          made.FirstTimeAt(position + distance / 3, t));
                t = made.EndTime() + 0.0625;
                position = target;
            }
        }
    }
}

}  // namespace
