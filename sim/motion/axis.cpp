/*
 * Changes an axis's motion by replacing or shifting its plan, and raises revision_ with each
 * change so that values derived from the plan can be refreshed. Start leaves the axis unsettled
 * until Settle puts it at rest; Halt settles it at once, so a later Settle returns false.
 */
#include "axis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kynsim::ctrl {

int AxisIndexOf(char letter) noexcept {
    // strchr also matches the terminator, which would give index 10, one past the last axis.
    if (letter == '\0') return -1;
    const char* found = std::strchr(kAxisLetters, letter);
    return found == nullptr ? -1 : static_cast<int>(found - kAxisLetters);
}

MotionLimits Axis::Limits(double max_velocity) const noexcept {
    return {std::min(static_cast<double>(settings.velocity), max_velocity),
            std::min(static_cast<double>(settings.base_velocity), max_velocity),
            static_cast<double>(settings.acceleration), settings.ramp};
}

double Axis::MoveBase(double t) const noexcept {
    if (kind_ == MotionKind::Move && InMotion(t)) return plan_.EndPosition();
    return StateAt(t).position;
}

void Axis::Start(const Plan& plan, MotionKind kind) noexcept {
    // Hold corrects only at rest: its steps stay as they are while the axis moves.
    correction_.Rest(plan.StartTime(), CorrectionAt(plan.StartTime()));
    plan_ = plan;
    kind_ = kind;
    settled_ = false;
    cut_short = false;
    ++revision_;
    // The direction the plan ends up going: a reversal reports its new way.
    for (size_t i = plan.SegmentCount(); i-- > 0;) {
        // The sum keeps its sign for a ramp to or from zero, and is 0 for a hold, which is
        // skipped.
        const double v = plan.SegmentAt(i).from + plan.SegmentAt(i).to;
        if (v != 0) {
            direction_ = v < 0 ? -1 : 1;
            break;
        }
    }
}

void Axis::Halt(double t) noexcept {
    plan_.Rest(t, std::round(StateAt(t).position));
    kind_ = MotionKind::Rest;
    settled_ = true;
    notify_on_rest = false;
    ++revision_;
}

void Axis::Preset(double t, double position) noexcept {
    // Counter and frame offset move oppositely: presetting 100 to 0 adds 100 to the offset, so
    // their sum stays.
    const double shift = position - StateAt(t).position;
    plan_.Shift(shift);
    frame_offset_ -= shift;
    ++revision_;
}

void Axis::WrapCounter(double t) noexcept {
    constexpr double kSpan = 4294967296.0;
    const double here = StateAt(t).position;
    // At 2147483648 the floor gives 1, so the counter becomes -2147483648.
    if (here >= kSpan / 2 || here < -kSpan / 2)
        Preset(t, here - kSpan * std::floor((here + kSpan / 2) / kSpan));
}

void Axis::SetMotionText(std::string_view text) noexcept {
    text_length_ = std::min(text.size(), motion_text_.size());
    std::copy_n(text.begin(), text_length_, motion_text_.begin());
}

bool Axis::Settle() noexcept {
    if (settled_) return false;
    // The end time is kept, so RestTime stays the same; whether it has been reached is the
    // caller's check.
    plan_.Rest(plan_.EndTime(), std::round(plan_.EndPosition()));
    kind_ = MotionKind::Rest;
    settled_ = true;
    ++revision_;
    return true;
}

}  // namespace kynsim::ctrl
