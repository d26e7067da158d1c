/*
 * Carries an axis's motion as a plan that is evaluated at whatever time is asked for. Start
 * installs a plan, and Settle or Halt replaces it with rest on a whole count.
 */
#include "axis.h"

#include <cmath>
#include <cstring>

namespace kynsim::ctrl {

int AxisIndexOf(char letter) noexcept {
    // strchr also finds the terminator, which would give index 10.
    if (letter == '\0') return -1;
    const char* found = std::strchr(kAxisLetters, letter);
    return found == nullptr ? -1 : static_cast<int>(found - kAxisLetters);
}

MotionLimits Axis::Limits() const noexcept {
    return {static_cast<double>(settings.velocity), static_cast<double>(settings.base_velocity),
            static_cast<double>(settings.acceleration), settings.ramp};
}

double Axis::MoveBase(double t) const noexcept {
    // Relative moves given during a move thus add up from its target.
    if (kind_ == MotionKind::Move && InMotion(t)) return plan_.EndPosition();
    return StateAt(t).position;
}

void Axis::Start(const Plan& plan, MotionKind kind) noexcept {
    plan_ = plan;
    kind_ = kind;
    settled_ = false;
    // The direction the plan ends up going: a reversal reports its new way.
    for (size_t i = plan.SegmentCount(); i-- > 0;) {
        const double v = plan.SegmentAt(i).from + plan.SegmentAt(i).to;
        if (v != 0) {
            direction_ = v < 0 ? -1 : 1;
            break;
        }
    }
}

void Axis::Halt(double t) noexcept {
    // The position is read from the old plan before that plan is replaced.
    plan_ = Plan::AtRest(t, std::round(StateAt(t).position));
    kind_ = MotionKind::Rest;
    settled_ = true;
    notify_on_rest = false;
}

void Axis::Preset(double t, double position) noexcept {
    // Shifts the whole plan, so a running move's target shifts by the same amount.
    plan_.Shift(position - StateAt(t).position);
}

bool Axis::Settle() noexcept {
    if (settled_) return false;
    plan_ = Plan::AtRest(plan_.EndTime(), std::round(plan_.EndPosition()));
    kind_ = MotionKind::Rest;
    settled_ = true;
    return true;
}

}  // namespace kynsim::ctrl
