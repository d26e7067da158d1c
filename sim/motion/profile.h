// An axis's motion as data: a start time and position and a short list of
// segments, each a ramp between two velocities or a cruise at one. Position
// and velocity at any instant are evaluated in closed form from the ramp
// curves, so a long wait costs nothing. The planners build these lists from an
// axis's state and settings; time is an argument, in seconds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "ramp.h"

namespace kynsim::ctrl {

inline constexpr double kForever = std::numeric_limits<double>::infinity();

// What shapes a motion: speeds in counts per second, acceleration (the ramp's
// peak) in counts per second squared.
struct MotionLimits {
    double velocity = 0;
    double base = 0;  // the speed an axis may start and stop at without a ramp
    double acceleration = 1;
    RampShape shape;
};

struct MotionState {
    double position = 0;
    double velocity = 0;
};

// One ramp or cruise. Velocities are signed; a ramp never changes sign.
struct Segment {
    double duration = 0;
    double from = 0;
    double to = 0;
    RampCurve curve;

    // Displacement tau seconds into the segment.
    double Displacement(double tau) const noexcept;
    double VelocityAt(double tau) const noexcept;
};

class Plan {
public:
    static constexpr size_t kMaxSegments = 8;

    Plan() noexcept = default;
    Plan(const Plan&) noexcept = default;
    // Copies the segments in use only: a plan is copied at every start of a motion, and
    // what lies past its count is never read.
    Plan& operator=(const Plan& other) noexcept;
    Plan(Plan&&) noexcept = default;
    Plan& operator=(Plan&& other) noexcept { return *this = other; }
    ~Plan() = default;

    // An axis at rest at position from time t on.
    static Plan AtRest(double t, double position) noexcept;
    // The same plan made of this one in place, without building a new one.
    void Rest(double t, double position) noexcept {
        start_ = end_ = t;
        start_position_ = end_position_ = position;
        count_ = 0;
    }

    double StartTime() const noexcept { return start_; }
    double EndTime() const noexcept { return end_; }
    bool Ends() const noexcept { return end_ != kForever; }
    // Where the motion comes to rest (a move's exact target).
    double EndPosition() const noexcept { return end_position_; }
    size_t SegmentCount() const noexcept { return count_; }
    const Segment& SegmentAt(size_t i) const noexcept { return segments_[i]; }

    MotionState At(double t) const noexcept;
    // The first instant at or after from at which the motion is at position
    // (a switch or an index passed), or kForever if it never gets there. With
    // a direction (+1 or -1) only motion that way counts, so a switch crossed
    // while braking the other way is not taken for one reached.
    double FirstTimeAt(double position, double from, int direction = 0) const noexcept;

    // Where the first motion in direction (+1 or -1) begins: after a stop
    // from the other way, where that stop ends.
    double StartOfMotion(int direction) const noexcept;

    // Builders. Each appended piece starts where the plan ends.
    void AppendRamp(double from, double to, RampShape shape, double acceleration) noexcept;
    void AppendCruise(double velocity, double duration) noexcept;
    void HoldUntil(double t) noexcept;
    // Appends every segment of other with its velocities times ratio.
    void AppendScaled(const Plan& other, double ratio) noexcept;
    // Sets the rest position exactly, rounding away what the sums lost.
    void SnapEndTo(double position) noexcept { end_position_ = position; }
    // Moves the whole motion by offset counts (a position preset in motion).
    void Shift(double offset) noexcept;
    // Appends every segment of other as it is.
    void AppendSegmentsOf(const Plan& other) noexcept;

private:
    void Append(const Segment& segment) noexcept;
    // The segment and its whole displacement, computed once where it was first appended.
    void Append(const Segment& segment, double displacement) noexcept;

    double start_ = 0;
    double start_position_ = 0;
    double end_ = 0;
    double end_position_ = 0;
    uint32_t count_ = 0;
    std::array<Segment, kMaxSegments> segments_{};
    std::array<double, kMaxSegments> segment_start_{};
    std::array<double, kMaxSegments> segment_position_{};
    std::array<double, kMaxSegments> segment_displacement_{};
};

// Plans one axis's moves, remembering its last move from rest each way: a move from rest over
// the same distance with the same limits is the same list of segments, laid from its start.
class MovePlanner {
public:
    Plan Move(double t, MotionState from, double target, const MotionLimits& limits) noexcept;
    // The same, written over plan (whatever it held), so that no plan is built anew.
    void MoveInto(Plan& plan, double t, MotionState from, double target,
                  const MotionLimits& limits) noexcept;

private:
    struct Kept {
        bool valid = false;
        double distance = 0;
        MotionLimits limits;
        Plan shape;  // the move planned from rest at 0
    };
    std::array<Kept, 2> kept_{};  // forward, backward
};

// Comes to rest with the ramp from the current speed down to the base speed.
Plan PlanStop(double t, MotionState from, const MotionLimits& limits) noexcept;
// Ends at rest on target. From motion toward the target that can still stop
// in time it ramps on; otherwise it stops first and then moves.
Plan PlanMove(double t, MotionState from, double target, const MotionLimits& limits) noexcept;
// Reaches velocity and runs on at it without end (0: a decelerating stop).
Plan PlanJog(double t, MotionState from, double velocity, const MotionLimits& limits) noexcept;

// The shape of a move from rest, for the documentation's equations and tests.
struct MoveTiming {
    double peak = 0;         // highest speed reached
    double ramp_time = 0;    // each of the two ramps
    double cruise_time = 0;  // at the peak
    double Duration() const noexcept { return 2 * ramp_time + cruise_time; }
};
MoveTiming TimeMoveFromRest(double distance, const MotionLimits& limits) noexcept;

}  // namespace kynsim::ctrl
