#include "profile.h"

#include <algorithm>
#include <cmath>

namespace kynsim::ctrl {

namespace {

double Sign(double value) noexcept { return value < 0 ? -1.0 : 1.0; }

bool Falling(const Segment& s) noexcept { return std::abs(s.to) < std::abs(s.from); }

// The speed an axis may jump to: the base speed, never above the velocity.
double BaseSpeed(const MotionLimits& limits) noexcept {
    return std::min(limits.base, limits.velocity);
}

double StopDistance(double speed, const MotionLimits& limits) noexcept {
    const double base = limits.base;
    if (speed <= base) return 0;
    return RampDistance(RampCurve(limits.shape), limits.acceleration, base, speed);
}

// The peak speed of a move over distance that starts at speed start and ends
// at speed end, from d(start, peak) + d(end, peak) = distance with
// d(lo, hi) = (hi - lo)(lo + (hi - lo) F) / (a m):
//   2F p^2 + (1 - 2F)(s + e) p - (1 - F)(s^2 + e^2) - a m distance = 0.
double PeakSpeed(double start, double end, double distance, const MotionLimits& limits) noexcept {
    const RampCurve curve(limits.shape);
    const double f = curve.AreaAtEnd();
    const double qa = 2 * f;
    const double qb = (1 - 2 * f) * (start + end);
    const double qc = -((1 - f) * (start * start + end * end) +
                        limits.acceleration * curve.MeanAcceleration() * distance);
    return (-qb + std::sqrt(qb * qb - 4 * qa * qc)) / (2 * qa);
}

// Rise from start to the peak, cruise, fall to the base speed: distance > 0
// counts in direction (+1 or -1), start never above the velocity nor more than
// the move can shed. An axis already cruising at the velocity keeps it and
// still ramps down to the target; only a base speed at or above the velocity
// runs the whole way without a ramp.
void AppendMove(Plan& plan, double start, double distance, double direction,
                const MotionLimits& limits) {
    const double base = BaseSpeed(limits);
    start = std::max(start, base);
    if (base >= limits.velocity) {
        plan.AppendCruise(direction * limits.velocity, distance / limits.velocity);
        return;
    }
    const RampCurve curve(limits.shape);
    // The quadratic's root never lies below the start speed when the stop fits;
    // the clamp keeps rounding from turning the rise into a fall.
    const double peak =
        std::clamp(PeakSpeed(start, base, distance, limits), start, limits.velocity);
    const double ramps = RampDistance(curve, limits.acceleration, start, peak) +
                         RampDistance(curve, limits.acceleration, base, peak);
    if (peak > start)
        plan.AppendRamp(direction * start, direction * peak, limits.shape, limits.acceleration);
    if (distance > ramps) plan.AppendCruise(direction * peak, (distance - ramps) / peak);
    if (peak > base)
        plan.AppendRamp(direction * peak, direction * base, limits.shape, limits.acceleration);
}

// Continues a stopped plan with a move from rest, or a jog from rest.
Plan Then(const Plan& first, Plan second) noexcept {
    Plan whole = first;
    whole.AppendScaled(second, 1.0);
    whole.SnapEndTo(second.EndPosition());
    return whole;
}

// The time into a segment that starts at start at which it is at position, not before
// lo: each segment is monotone in position (sign +1 rising, -1 falling), so the
// interval is halved until it is below a nanosecond.
double TimeAt(const Segment& segment, double start, double position, double lo,
              double sign) noexcept {
    double hi = segment.duration;
    while (hi - lo > 1e-9) {
        const double mid = (lo + hi) / 2;
        if (sign * (start + segment.Displacement(mid) - position) < 0) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return hi;
}

}  // namespace

double Segment::Displacement(double tau) const noexcept {
    if (from == to || duration == kForever) return from * tau;
    const double u = tau / duration;
    const double area = Falling(*this) ? curve.FallingArea(u) : curve.Area(u);
    return from * tau + (to - from) * duration * area;
}

double Segment::VelocityAt(double tau) const noexcept {
    if (from == to || duration == kForever) return from;
    const double u = tau / duration;
    const double fraction = Falling(*this) ? curve.FallingFraction(u) : curve.Fraction(u);
    return from + (to - from) * fraction;
}

Plan& Plan::operator=(const Plan& other) noexcept {
    if (this == &other) return *this;
    start_ = other.start_;
    start_position_ = other.start_position_;
    end_ = other.end_;
    end_position_ = other.end_position_;
    count_ = other.count_;
    for (size_t i = 0; i < count_; ++i) {
        segments_[i] = other.segments_[i];
        segment_start_[i] = other.segment_start_[i];
        segment_position_[i] = other.segment_position_[i];
        segment_displacement_[i] = other.segment_displacement_[i];
    }
    return *this;
}

Plan Plan::AtRest(double t, double position) noexcept {
    Plan plan;
    plan.start_ = plan.end_ = t;
    plan.start_position_ = plan.end_position_ = position;
    return plan;
}

MotionState Plan::At(double t) const noexcept {
    if (t >= end_) return {end_position_, 0};
    if (t <= start_ || count_ == 0) return {start_position_, count_ != 0 ? segments_[0].from : 0};
    size_t i = count_ - 1;
    while (i > 0 && t < segment_start_[i]) --i;
    const double tau = t - segment_start_[i];
    return {segment_position_[i] + segments_[i].Displacement(tau), segments_[i].VelocityAt(tau)};
}

double Plan::FirstTimeAt(double position, double from, int direction) const noexcept {
    for (size_t i = 0; i < count_; ++i) {
        const Segment& segment = segments_[i];
        const double begin = segment_start_[i];
        if (begin + segment.duration < from) continue;
        if (direction != 0 && direction * (segment.from + segment.to) <= 0) continue;
        const double lo_tau = std::max(0.0, from - begin);
        const double x_lo = segment_position_[i] + segment.Displacement(lo_tau);
        // Whether the instant lies ahead depends on from; the instant itself is found over
        // the whole segment, so that it is the same number from wherever it is asked.
        if (segment.duration == kForever) {
            if (segment.from == 0 || (position - x_lo) / segment.from < 0) return kForever;
            return begin + std::max(lo_tau, (position - segment_position_[i]) / segment.from);
        }
        const double x_hi = segment_position_[i] + segment_displacement_[i];
        if ((position - x_lo) * (position - x_hi) > 0) continue;
        const double sign = x_hi >= x_lo ? 1 : -1;
        return begin + std::max(lo_tau, TimeAt(segment, segment_position_[i], position, 0, sign));
    }
    if (direction == 0 && end_position_ == position) return std::max(from, end_);
    return kForever;
}

double Plan::StartOfMotion(int direction) const noexcept {
    for (size_t i = 0; i < count_; ++i)
        if (direction * (segments_[i].from + segments_[i].to) > 0) return segment_position_[i];
    return end_position_;
}

void Plan::Append(const Segment& segment) noexcept {
    if (count_ == kMaxSegments || end_ == kForever || !(segment.duration > 0)) return;
    Append(segment, segment.Displacement(segment.duration));
}

void Plan::Append(const Segment& segment, double displacement) noexcept {
    if (count_ == kMaxSegments || end_ == kForever || !(segment.duration > 0)) return;
    double position = start_position_;
    if (count_ > 0) position = segment_position_[count_ - 1] + segment_displacement_[count_ - 1];
    segments_[count_] = segment;
    segment_start_[count_] = end_;
    segment_position_[count_] = position;
    segment_displacement_[count_] = displacement;
    ++count_;
    end_ += segment.duration;
    end_position_ = position + displacement;
}

void Plan::AppendSegmentsOf(const Plan& other) noexcept {
    for (size_t i = 0; i < other.count_; ++i)
        Append(other.segments_[i], other.segment_displacement_[i]);
}

void Plan::AppendRamp(double from, double to, RampShape shape, double acceleration) noexcept {
    const RampCurve curve(shape);
    const double low = std::min(std::abs(from), std::abs(to));
    const double high = std::max(std::abs(from), std::abs(to));
    Append({RampTime(curve, acceleration, low, high), from, to, curve});
}

void Plan::AppendCruise(double velocity, double duration) noexcept {
    Append({duration, velocity, velocity, RampCurve()});
}

void Plan::HoldUntil(double t) noexcept {
    if (t > end_) AppendCruise(0, t - end_);
}

void Plan::AppendScaled(const Plan& other, double ratio) noexcept {
    HoldUntil(other.start_);
    for (size_t i = 0; i < other.count_; ++i) {
        Segment segment = other.segments_[i];
        segment.from *= ratio;
        segment.to *= ratio;
        Append(segment);
    }
}

void Plan::Shift(double offset) noexcept {
    start_position_ += offset;
    end_position_ += offset;
    for (size_t i = 0; i < count_; ++i) segment_position_[i] += offset;
}

Plan PlanStop(double t, MotionState from, const MotionLimits& limits) noexcept {
    Plan plan = Plan::AtRest(t, from.position);
    const double speed = std::abs(from.velocity);
    if (speed > limits.base) {
        plan.AppendRamp(from.velocity, Sign(from.velocity) * limits.base, limits.shape,
                        limits.acceleration);
    }
    return plan;
}

// One plan returned from one place, so that it is built where the caller keeps it.
Plan PlanMove(double t, MotionState from, double target, const MotionLimits& limits) noexcept {
    const double distance = target - from.position;
    const double direction = Sign(distance);
    const double speed = std::abs(from.velocity);
    const bool must_stop_first =
        speed > 0 && (Sign(from.velocity) != direction || speed > limits.velocity ||
                      StopDistance(speed, limits) > std::abs(distance));
    Plan plan;
    if (must_stop_first) {
        const Plan stop = PlanStop(t, from, limits);
        plan = Then(stop, PlanMove(stop.EndTime(), {stop.EndPosition(), 0}, target, limits));
        return plan;
    }
    plan.Rest(t, from.position);
    if (distance != 0) AppendMove(plan, speed, std::abs(distance), direction, limits);
    plan.SnapEndTo(target);
    return plan;
}

namespace {

bool SameLimits(const MotionLimits& a, const MotionLimits& b) noexcept {
    return a.velocity == b.velocity && a.base == b.base && a.acceleration == b.acceleration &&
           a.shape == b.shape;
}

}  // namespace

// From rest, a move's segments depend on its distance and limits alone, and each is appended
// with the displacement it was first appended with: the plan is the one PlanMove builds.
Plan MovePlanner::Move(double t, MotionState from, double target,
                       const MotionLimits& limits) noexcept {
    Plan plan;
    MoveInto(plan, t, from, target, limits);
    return plan;
}

void MovePlanner::MoveInto(Plan& plan, double t, MotionState from, double target,
                           const MotionLimits& limits) noexcept {
    if (from.velocity != 0) {
        plan = PlanMove(t, from, target, limits);
        return;
    }
    const double distance = target - from.position;
    Kept& kept = kept_[distance < 0 ? 1 : 0];
    if (!kept.valid || kept.distance != distance || !SameLimits(kept.limits, limits)) {
        kept.shape = PlanMove(0, {0, 0}, distance, limits);
        kept.distance = distance;
        kept.limits = limits;
        kept.valid = true;
    }
    plan.Rest(t, from.position);
    plan.AppendSegmentsOf(kept.shape);
    plan.SnapEndTo(target);
}

Plan PlanJog(double t, MotionState from, double velocity, const MotionLimits& limits) noexcept {
    if (velocity == 0) return PlanStop(t, from, limits);
    if (from.velocity != 0 && Sign(from.velocity) != Sign(velocity)) {
        const Plan stop = PlanStop(t, from, limits);
        return Then(stop, PlanJog(stop.EndTime(), {stop.EndPosition(), 0}, velocity, limits));
    }
    const double direction = Sign(velocity);
    const double target = std::abs(velocity);
    double speed = std::max(std::abs(from.velocity), std::min(limits.base, target));
    Plan plan = Plan::AtRest(t, from.position);
    if (target > speed) {
        plan.AppendRamp(direction * speed, velocity, limits.shape, limits.acceleration);
    } else if (target < speed && speed > limits.base) {
        const double low = std::max(target, limits.base);
        plan.AppendRamp(direction * speed, direction * low, limits.shape, limits.acceleration);
    }
    plan.AppendCruise(velocity, kForever);
    return plan;
}

MoveTiming TimeMoveFromRest(double distance, const MotionLimits& limits) noexcept {
    const RampCurve curve(limits.shape);
    const double base = BaseSpeed(limits);
    distance = std::abs(distance);
    MoveTiming timing;
    if (base >= limits.velocity) {
        timing.peak = limits.velocity;
        timing.cruise_time = distance / limits.velocity;
        return timing;
    }
    timing.peak = std::min(limits.velocity, PeakSpeed(base, base, distance, limits));
    timing.ramp_time = RampTime(curve, limits.acceleration, base, timing.peak);
    const double ramps = 2 * RampDistance(curve, limits.acceleration, base, timing.peak);
    timing.cruise_time = distance > ramps ? (distance - ramps) / timing.peak : 0;
    return timing;
}

}  // namespace kynsim::ctrl
